// The renderer: a view tree drawn into an image with cairo, for screenshots and tests, at the
// main screen's scale unless told otherwise (a retina profile gives 640 x 960 pixels for 320 x 480
// points). It runs the layout pass first, then draws every view back to front in its superview's
// coordinates: shadow, background (rounded by the layer's corner radius), layer contents, the
// view's own content (images with their stretch caps, button backgrounds, label text, indicator,
// segment tints, custom drawRect), free-standing sublayers, subviews, and the border on top; a
// slider's track and thumb lie among its subviews where its last layout pass put them. A
// view's alpha and a layer's opacity apply to the view and everything in it, at their effective
// (animated) values on the clock. Hidden views, and views with a missing bundle image drawn as a
// neutral placeholder, never stop a render.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Result.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Forward.h"

namespace ui {

struct RenderOptions {
    std::optional<double> scale;                                          // pixels per point; the main screen's when not given
    std::optional<graphics::Color> background = graphics::Color::black(); // under the tree
};

class Renderer {
public:
    using Options = RenderOptions;

    // The root's bounds at the scale, as BGRA premultiplied pixels; null when no surface that
    // large can be made.
    static std::shared_ptr<graphics::Image> render(View& root, Options const& = {});
    static std::shared_ptr<graphics::Image> render(View& root, double scale) { return render(root, Options { scale }); }
    // Renders and writes a PNG (atomically).
    static foundation::Result<void> renderToPNG(View& root, std::string const& path, Options const& = {});

    // The placeholder drawn for a missing image: a mid grey.
    static graphics::Color placeholderColor() { return graphics::Color::white(0.6, 1); }
};

} // namespace ui
