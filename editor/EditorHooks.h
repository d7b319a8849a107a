// What the later tools fill in: the crop, the turn, the Improve blur, the effects, the borders and
// their thumbnail grids. Until a tool exists its hook is empty and the editor does the least that
// works: the crop scales the working-picture rectangle, the turn copies, the others do nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "editor/kernels/KernelParams.h"
#include "platform/geometry/Geometry.h"

namespace editor {

struct EditorHooks {
    // Crop tool: the crop in full-resolution pixels of a width x height image.
    std::function<geometry::Rect(geometry::Size)> getCropFrameWithSize;
    // Whether the crop changed since the tool was opened; cropApply renders it.
    std::function<bool()> cropChanged;
    std::function<void()> cropApply;
    std::function<void()> createCropControls, showCropControls, hideCropControls, updateCropControlsLocation,
        updateCropFrameForRatioAnimation;
    std::function<void(int)> cropRotationWillStart, cropRotationDidEnd;
    // Rotate tool: remaps width x height pixels of `source` into `destination` (4 bytes each) and
    // gives the new size; quarter turns swap the sides.
    std::function<geometry::Size(std::uint8_t const* source, int width, int height, std::uint8_t* destination)> remapOrientation;
    // Adjust tool: a blurred copy of `source` (width x height RGBA) into `destination`.
    std::function<bool(std::uint8_t const* source, int width, int height, std::uint8_t* destination)> makeBlurredImage;
    // Effects and borders: the dispatchers over the argument block.
    std::function<void(kernels::KernelParams, int)> applyEffect, applyBorder;
    std::function<void()> freeNoiseReductionState;
    std::function<bool()> effectChanged;
    std::function<void()> showEffectThumbnails, hideEffectThumbnails, hideEffectThumbnailsImmediately, showEffectsImageView,
        hideEffectsImageView, showBorderThumbnails, hideBorderThumbnails, hideBorderThumbnailsImmediately, showBordersImageView,
        hideBordersImageView, resetOldEffectGroup, resetOldBorderGroup, placeEffectResetAndSlider;
    // The item handlers of the rows, by tag (100 x tool + index).
    std::function<void(int tag)> itemAction;
    // A thumbnail cell tapped (0 ... 8) while the Effects or the Borders tool is open.
    std::function<void(int cell)> effectButtonAction, borderButtonAction;
    // The slider panel's reset for the Adjust, Effects and Borders tools.
    std::function<void(int tool)> sliderReset;
};

} // namespace editor
