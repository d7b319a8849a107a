// Save, versions, revert and leaving. The flows run on the main thread behind the progress
// overlay, each step 0.01 s after the overlay went up; any failure stops its flow with the overlay
// closed and the shot file, the kept original, the versions and the record as they were.
#include "editor/EditorView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "editor/kernels/Adjustments.h"
#include "kit/ScreenDirectory.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageRef.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

namespace editor {

using core::persistence::DBImage;

namespace {

// Dereferences the shared X without a test, so X must exist by the time this is called. stopFlow
// checks core::X::shared() before it comes here.
core::X& xs() { return *core::X::shared(); }
std::string text(char const* english) { return foundation::localizedString(english); }

// Slot 0 holds the oldest version and the highest slot in use the newest. The files are bare
// pixels without a header, so a version can be read back only together with its entry in
// m_backupSizes.
std::string versionPath(int slot)
{
    return foundation::AppPaths::shared().temporaryDirectory() + "version" + std::to_string(slot) + ".dat";
}
// A single fixed file, used by saveImage to park the picture while borders 15 to 17 are made from
// a blurred copy.
std::string spillPath() { return foundation::AppPaths::shared().temporaryDirectory() + "bytes.dat"; }

// Gives null instead of throwing when memory runs out, so the result has to be tested before use.
// The bytes start out undefined.
PixelBuffer allocate(std::size_t bytes) { return PixelBuffer(new (std::nothrow) std::uint8_t[bytes]); }

// The sides are widened before they are multiplied: 30000 x 30000 x 4 is 3,600,000,000, which a
// 32-bit int cannot hold.
std::size_t pixelBytes(int w, int h) { return std::size_t(w) * std::size_t(h) * 4; }

// A picture over the buffer's pixels, keeping the buffer alive.
std::shared_ptr<graphics::Image> pictureOver(PixelBuffer const& bytes, int w, int h)
{
    // Rows are read w * 4 bytes apart, so `w` must be the current width of the picture, which
    // after a crop is smaller than the width the buffer was allocated for.
    return graphics::Image::wrap(bytes, bytes.get(), w, h, std::size_t(w) * 4, graphics::PixelLayout::RGBAStraight);
}

// The full-resolution picture of a record, upright: pixels and size. Any thread: the turn is drawn
// on the main thread.
struct Decoded {
    PixelBuffer bytes;
    int width = 0, height = 0;
};
// Tells failure by an empty optional and changes neither the record nor the editor, so the
// preparation thread and loadOriginalImageFixed can share it.
std::optional<Decoded> decodeFullResolution(DBImage const& record)
{
    auto& x = xs();
    auto picture = x.getOriginalImageWithDBImage(record);
    if (!picture) {
        foundation::log("editor: the shot file cannot be decoded; nothing is saved");
        return std::nullopt;
    }
    // A value of 1 means that the pixels in the file are already upright, as storeJpeg records
    // after writing an edited picture. With another value the picture is turned here, using the
    // position and size of the record, so these have to match the file.
    if (record.imgFixedOrientation() != 1) {
        picture = x.zoomImageOnMainThread(picture, 1.0, record.imgPosition(),
            { double(record.imgWidth()), double(record.imgHeight()) }, true, true);
        if (!picture) {
            foundation::log("editor: the shot cannot be turned upright; nothing is saved");
            return std::nullopt;
        }
    }
    Decoded d;
    d.width = picture->width();
    d.height = picture->height();
    // The allocation is larger than the packed picture. Later steps take rows as width * 4 bytes
    // and measure with pixelBytes, so the spare bytes reach neither the versions nor the JPEG.
    d.bytes = allocate((std::size_t(d.width) * 4 + 28) * std::size_t(d.height));
    if (!d.bytes || d.width <= 0 || d.height <= 0) {
        foundation::log("editor: no memory for the full-resolution picture");
        return std::nullopt;
    }
    std::memset(d.bytes.get(), 0, pixelBytes(d.width, d.height));
    x.getRawBytes(*picture, d.bytes.get());
    return d;
}

} // namespace

// -- Background preparation. ----------------------------------------------------------------------

void EditorView::startBackgroundPreparation()
{
    // The record and the opening number are copied on the main thread, so the worker never reads
    // the members of the view while they may change.
    auto record = m_dbImage;
    std::uint64_t const opening = m_opening;
    // Without a record the preparation still has to be reported as finished, or the flows queued
    // for it would never run.
    if (!record) {
        preparationFinished(opening, nullptr, 0, 0, false);
        return;
    }
    std::weak_ptr<View> weak = weak_from_this();
    // The worker holds the view only weakly and hands the pointer on unlocked. It is locked on the
    // main thread, so the worker can never become the last owner and destroy a view off the main
    // thread.
    foundation::startThread("editor-prepare", 0.5, [weak, record, opening] {
        auto& x = xs();
        // Old versions go before the first Save can add one: m_prepared is not set until this
        // thread has reported back. The original is backed up before the decoding, so a picture
        // that cannot be decoded does not prevent the backup.
        x.removeVersions();
        x.backupOriginalImage(*record);
        auto decoded = decodeFullResolution(*record);
        foundation::RunLoop::main().post([weak, opening, decoded = std::move(decoded)] {
            if (auto self = std::static_pointer_cast<EditorView>(weak.lock())) {
                if (decoded)
                    self->preparationFinished(opening, decoded->bytes, decoded->width, decoded->height, true);
                else
                    self->preparationFinished(opening, nullptr, 0, 0, false);
            }
        });
    }).detach();
}

// Runs on the main thread and publishes the result of the worker in the members used by Save.
// Failure counts as finished too: the size becomes 0 x 0, and the waiting flows run and find no
// pixels.
void EditorView::preparationFinished(std::uint64_t opening, PixelBuffer bytes, int width, int height, bool ok)
{
    // The editor may have been opened again while the worker ran. A result for an earlier opening
    // is dropped, or it would put the pixels of another picture under the current record.
    if (opening != m_opening)
        return;
    // The worker removed the version files, so their sizes are cleared to match and
    // versionsCount() starts from 0.
    m_backupSizes.fill({});
    // An image that could not be decoded is left absent; Save then tries again and stops.
    m_bytesToSave = ok ? std::move(bytes) : nullptr;
    m_originalW = ok ? width : 0;
    m_originalH = ok ? height : 0;
    m_prepared = true;
    // The list is moved out before it is run, so a callback that queues more work does not alter
    // the vector being walked. The clear() gives the moved-from member a defined, empty state.
    auto waiting = std::move(m_waitingForPreparation);
    m_waitingForPreparation.clear();
    for (auto& next : waiting)
        next();
}

// The synchronous way to the full picture, used when the preparation gave none and again after a
// revert has replaced the shot file. On failure the members keep their values, so the revert flows
// drop the old pixels themselves.
bool EditorView::loadOriginalImageFixed()
{
    if (!m_dbImage)
        return false;
    auto decoded = decodeFullResolution(*m_dbImage);
    if (!decoded)
        return false;
    m_bytesToSave = decoded->bytes;
    m_originalW = decoded->width;
    m_originalH = decoded->height;
    return true;
}

// -- Change questions. --------------------------------------------------------------------------

bool EditorView::cropDone() const
{
    auto size = editorImageView()->image().size();
    return m_edit.cropFrame != geometry::Rect { 0, 0, size.width, size.height };
}

bool EditorView::transformDone() const { return !m_edit.transformations.isIdentity(); }

bool EditorView::changesDone() const
{
    // Neutral is 0 for the two-sided settings but -1 for shadows, highlights and unsharp, and -1
    // also stands for no effect and no border. The effect slider is left out, as it has no
    // influence without an effect. A new setting has to be added here, or Save will answer that
    // nothing was changed.
    auto const& e = m_edit;
    bool const neutral = !cropDone() && e.brightness == 0 && e.contrast == 0 && e.exposure == 0 && e.temperature == 0
        && e.tint == 0 && e.saturation == 0 && e.shadows == -1 && e.highlights == -1 && e.unsharp == -1 && e.effect == -1
        && e.border == -1 && !transformDone();
    return !neutral;
}

// -- Versions. ------------------------------------------------------------------------------

int EditorView::versionsCount() const
{
    int n = 0;
    // Versions fill the slots from 0 without gaps, so the first empty size ends the count. With
    // sizes in slots 0 and 1 the result is 2, the newest version is in slot 1 and slot 2 is the
    // next free one.
    while (n < kVersionSlots && m_backupSizes[std::size_t(n)].width > 0 && m_backupSizes[std::size_t(n)].height > 0)
        ++n;
    return n;
}

// Writes the pixels in memory, as they are before the coming render, into the next free slot. On
// success versionsCount() is at least 1 and its last slot holds this picture, which the flows rely
// on when they restore after a failed render.
bool EditorView::backupVersion()
{
    // There is nothing to keep without pixels, so the callers load the picture first.
    if (!m_bytesToSave)
        return false;
    int slot = versionsCount();
    if (slot == kVersionSlots) {
        // The oldest goes, so that Undo still takes the newest first.
        std::remove(versionPath(0).c_str());
        // The files move down in rising order, so each target name is already free: version1 takes
        // the place of the removed version0, then version2 that of version1. The other direction
        // would run into files still in use.
        for (int k = 1; k < kVersionSlots; ++k) {
            if (std::rename(versionPath(k).c_str(), versionPath(k - 1).c_str()) != 0) {
                foundation::log("editor: cannot make room for a version; the oldest ones are dropped");
                std::copy(m_backupSizes.begin() + 1, m_backupSizes.begin() + k, m_backupSizes.begin());
                std::fill(m_backupSizes.begin() + (k - 1), m_backupSizes.end(), geometry::Size {});
                return false;
            }
        }
        // The sizes move down with the files. If they fell out of step, readVersion would compare
        // a file with the length of another picture and refuse it.
        std::copy(m_backupSizes.begin() + 1, m_backupSizes.end(), m_backupSizes.begin());
        m_backupSizes[kVersionSlots - 1] = {};
        slot = kVersionSlots - 1;
    }
    // The length comes from the current size and not from the allocation. A picture of 4000 x 3000
    // gives a file of 48,000,000 bytes.
    auto written = foundation::writeFileAtomically(versionPath(slot),
        std::string_view(reinterpret_cast<char const*>(m_bytesToSave.get()), pixelBytes(m_originalW, m_originalH)));
    if (!written.has_value()) {
        foundation::log("editor: cannot keep the version before saving: " + written.error().message);
        return false;
    }
    // The size is entered only after the write has succeeded, so a failed write does not count as
    // a version.
    m_backupSizes[std::size_t(slot)] = { double(m_originalW), double(m_originalH) };
    return true;
}

namespace {

// The pixels of a version file, exactly width x height x 4 bytes; none when shorter or longer.
PixelBuffer readVersion(int slot, geometry::Size size)
{
    int const w = int(size.width), h = int(size.height);
    auto bytes = foundation::readFile(versionPath(slot));
    // The length is the one check on the content. A 100 x 50 version must have 20,000 bytes, and a
    // wrong length is refused before the copy below could read or write past an end.
    if (!bytes.has_value() || bytes.value().size() != pixelBytes(w, h)) {
        foundation::log("editor: version " + std::to_string(slot) + " is missing or cut short; nothing is changed");
        return nullptr;
    }
    // Allocated with the same spare room as in decodeFullResolution, so the buffer can take the
    // place of m_bytesToSave. It is null when memory runs out, which callers treat like an
    // unreadable version.
    auto buffer = allocate((std::size_t(w) * 4 + 28) * std::size_t(h));
    if (buffer)
        std::memcpy(buffer.get(), bytes.value().data(), bytes.value().size());
    return buffer;
}

} // namespace

// -- Save. ----------------------------------------------------------------------------------

void EditorView::stopFlow(std::string const& why)
{
    foundation::log("editor: " + why);
    if (core::X::shared()) {
        xs().setSetting(false, "crashed");
        xs().stopSpinner();
    }
}

void EditorView::saveAction()
{
    if (!m_buttonsEnabled)
        return;
    // With all settings neutral a Save would only use up a version slot, so the user is told and
    // the flow ends before the overlay goes up.
    if (!changesDone()) {
        ui::AlertView::create("", text("You did not make any change to the image."), "OK")->show();
        return;
    }
    xs().startSpinnerWithText(text("Saving image..."), true);
    // Returning to the run loop first gives the overlay a chance to be drawn. The rendering that
    // follows keeps the main thread busy.
    later(0.01, "saveAction2", [](EditorView& self) { self.saveAction2(); });
}

// Save renders into memory alone: the shot file is not written before the editor is left. The next
// Save therefore starts from the result of this one, and m_saved remembers that the file is
// behind.
void EditorView::saveAction2()
{
    // The callback may run later, when the preparation ends, so it holds the view weakly and does
    // nothing if the editor has gone by then.
    whenPrepared([weak = std::weak_ptr<View>(weak_from_this())] {
        auto self = std::static_pointer_cast<EditorView>(weak.lock());
        if (!self)
            return;
        if (!self->m_bytesToSave && !self->loadOriginalImageFixed())
            return self->stopFlow("the full-resolution picture cannot be read; nothing is saved");
        // The version must be kept before the render, because saveImage crops inside m_bytesToSave
        // and then uses the same buffer as working space. Without it a failed render could not be
        // undone.
        if (!self->backupVersion())
            return self->stopFlow("no version could be kept; nothing is saved");
        if (!self->saveImage()) {
            // The render may have changed the picture in place: it comes back from its version.
            int const slot = self->versionsCount() - 1;
            // backupVersion has just filled this slot. After the restore the slot is emptied
            // again, so a failed Save does not leave an extra step for Undo.
            auto size = self->m_backupSizes[std::size_t(slot)];
            if (auto restored = readVersion(slot, size)) {
                self->m_bytesToSave = restored;
                self->m_originalW = int(size.width);
                self->m_originalH = int(size.height);
                std::remove(versionPath(slot).c_str());
                self->m_backupSizes[std::size_t(slot)] = {};
            }
            return self->stopFlow("the picture could not be rendered; nothing is saved");
        }
        // The editor is shown anew from the rendered picture, after the images made for the old
        // one have been released.
        self->freeEditorImages();
        self->showSpacerPictures();
        self->prepareToShow(self->m_dbImage);
        xs().stopSpinner();
    });
}

// Renders the edits in a fixed order: crop, turn, blur, adjustments, effect, border. `full` and
// `work` pass the picture back and forth, and the result ends in `full`, which is m_bytesToSave. A
// failure after the crop leaves that buffer half changed, so the caller must hold a version.
bool EditorView::saveImage()
{
    auto& x = xs();
    x.clearSquareImageCache();
    // The mark is true while the render runs, and each return below sets it back to false. A new
    // early return has to do the same.
    x.setSetting(true, "crashed");
    if (!m_bytesToSave && !loadOriginalImageFixed()) {
        x.setSetting(false, "crashed");
        return false;
    }
    int W = m_originalW, H = m_originalH;
    // One buffer of the uncropped size serves all steps: a crop can only make the picture smaller,
    // and a quarter turn swaps the sides but keeps the byte count.
    auto work = allocate(pixelBytes(W, H));
    if (!work) {
        x.setSetting(false, "crashed");
        foundation::log("editor: no memory to render the picture");
        return false;
    }
    std::uint8_t* const full = m_bytesToSave.get();

    // Crop, in place at the start of the buffer.
    if (cropDone()) {
        geometry::Rect r;
        // The crop tool gives the frame in full-resolution pixels when its hook is set. Otherwise
        // the frame is scaled up from the shown picture.
        if (m_hooks.getCropFrameWithSize) {
            r = m_hooks.getCropFrameWithSize({ double(W), double(H) });
        } else {
            auto shown = m_editorImage ? m_editorImage->size() : editorImageView()->image().size();
            // With a shown width of 1000 and a full width of 4000, sx is 4, and a frame starting
            // at 50 starts at pixel 200. A shown side of 0 falls back to a factor of 1 instead of
            // a division by zero.
            double const sx = shown.width > 0 ? W / shown.width : 1, sy = shown.height > 0 ? H / shown.height : 1;
            r = { m_edit.cropFrame.x() * sx, m_edit.cropFrame.y() * sy, m_edit.cropFrame.width() * sx,
                m_edit.cropFrame.height() * sy };
        }
        double cx = std::max(0.0, r.x()), cy = std::max(0.0, r.y()), cw = r.width(), ch = r.height();
        // A crop reaching the edge keeps the last column and row.
        if (cx + cw >= W)
            cw = W - cx;
        if (cy + ch >= H)
            ch = H - cy;
        // Both edges are cut to whole pixels, not the width: a start of 400.6 and a width of 200.5
        // give columns 400 up to but not including 601, which is 201 columns.
        int const x0 = int(cx), x1 = int(cx + cw), y0 = int(cy), y1 = int(cy + ch);
        // Catches a crop that shrinks to nothing, such as one 0.4 wide starting at 10.2, where
        // both edges become 10. It also keeps the copy below inside the buffer. No pixel has been
        // moved yet at this point.
        if (x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0 || x1 > W || y1 > H) {
            x.setSetting(false, "crashed");
            foundation::log("editor: the crop holds no pixels");
            return false;
        }
        int const nw = x1 - x0;
        // Rows are packed from the top down. A row never lands behind its source, so no row still
        // to be read is overwritten, and memmove allows for overlap within a row. With W = 10, x0
        // = 3, y0 = 2 and nw = 4, pixel 23 goes to 0 and pixel 33 to 4.
        for (int y = y0; y < y1; ++y)
            std::memmove(full + std::size_t(y - y0) * std::size_t(nw) * 4,
                full + (std::size_t(y) * std::size_t(W) + std::size_t(x0)) * 4, std::size_t(nw) * 4);
        W = nw;
        H = y1 - y0;
    }

    // Orientation.
    if (transformDone() && m_hooks.remapOrientation) {
        // The hook returns the new size, since 400 x 300 becomes 300 x 400 after a quarter turn.
        // All later steps use W and H, not the members, which still hold the old size.
        auto size = m_hooks.remapOrientation(full, W, H, work.get());
        W = int(size.width);
        H = int(size.height);
    } else {
        // Without a turn the pixels are copied all the same, because the next steps expect the
        // picture in `work`.
        std::memcpy(work.get(), full, pixelBytes(W, H));
    }

    // Improve: the blurred copy goes into the full buffer, which is free now.
    std::uint8_t* auxiliary = work.get();
    if (m_edit.unsharp > -1 && m_hooks.makeBlurredImage) {
        // Reads `work` and writes `full`, so the sharp picture stays intact beside its blurred
        // copy. The kernel gets both, and without a blur `auxiliary` is simply the picture itself.
        if (!m_hooks.makeBlurredImage(work.get(), W, H, full)) {
            x.setSetting(false, "crashed");
            foundation::log("editor: the picture could not be blurred");
            return false;
        }
        auxiliary = full;
    }

    auto const& e = m_edit;
    // The adjustments run even when all of them are neutral, for example for a Save that has only
    // a crop. The result replaces the picture in `work`.
    auto adjusted = kernels::applyAdjustments(kernels::wholeImage(work.get(), auxiliary, work.get(), W, H), 0, e.brightness,
        e.contrast, e.exposure, e.temperature, e.tint, e.saturation, e.shadows, e.highlights, e.unsharp);
    if (!adjusted.has_value()) {
        x.setSetting(false, "crashed");
        return false;
    }
    // From here `full` holds the adjusted picture without the effect, which is needed below to mix
    // the effect in by its strength.
    std::memcpy(full, work.get(), pixelBytes(W, H));

    // Effect, with its strength.
    if (e.effect >= 0 && m_hooks.applyEffect) {
        // The effect writes into `work` and leaves its input in `full`. The state for noise
        // reduction is released right after, whichever effect ran.
        m_hooks.applyEffect(kernels::wholeImage(full, auxiliary, work.get(), W, H), e.effect);
        if (m_hooks.freeNoiseReductionState)
            m_hooks.freeNoiseReductionState();
        if (e.effectSlider < 1) {
            // Maps the slider from -1 ... 1 to a weight of 0 ... 255: -1 gives 0, which is no
            // effect, and 0 gives 127, about half. At 1 the loop is skipped, since `work` already
            // holds the effect at full strength.
            int const m = int((double(e.effectSlider) + 1) * 255 * 0.5);
            std::uint8_t* w = work.get();
            std::size_t const n = std::size_t(W) * std::size_t(H);
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c) {
                    std::size_t const k = i * 4 + std::size_t(c);
                    // With m = 127, a pixel value of 100 before and 200 after the effect gives
                    // (128 * 100 + 127 * 200) / 255 = 149. The loop covers the three colours and
                    // leaves the alpha of `work` alone.
                    w[k] = std::uint8_t(std::min(255, ((255 - m) * full[k] + m * w[k]) / 255));
                }
        }
    }

    // Border, laid over the picture by its own alpha.
    if (e.border >= 0 && m_hooks.applyBorder) {
        needUpdateVignetteBlur = false;
        // These three borders are drawn from a blurred picture. The blur is made in place in
        // `work` while `full` takes the border, so neither buffer can keep the sharp picture and
        // it waits on disk.
        if (e.border >= 15 && e.border <= 17) {
            auto spilled = foundation::writeFileAtomically(spillPath(),
                std::string_view(reinterpret_cast<char const*>(work.get()), pixelBytes(W, H)));
            if (!spilled.has_value()) {
                x.setSetting(false, "crashed");
                foundation::log("editor: cannot park the picture in bytes.dat: " + spilled.error().message);
                return false;
            }
            if (m_hooks.makeBlurredImage && !m_hooks.makeBlurredImage(work.get(), W, H, work.get())) {
                x.setSetting(false, "crashed");
                return false;
            }
            // The border goes into `full` with its alpha. This overwrites the adjusted picture,
            // which is no longer needed once the effect has been mixed in.
            m_hooks.applyBorder(kernels::wholeImage(work.get(), work.get(), full, W, H), e.border);
            auto back = foundation::readFile(spillPath());
            // A short file would leave part of the blurred picture in the result, and a longer one
            // would overrun `work`, so the length must match exactly.
            if (!back.has_value() || back.value().size() != pixelBytes(W, H)) {
                x.setSetting(false, "crashed");
                foundation::log("editor: bytes.dat came back short");
                return false;
            }
            std::memcpy(work.get(), back.value().data(), back.value().size());
        } else {
            m_hooks.applyBorder(kernels::wholeImage(work.get(), work.get(), full, W, H), e.border);
        }
        std::uint8_t* w = work.get();
        std::size_t const n = std::size_t(W) * std::size_t(H);
        for (std::size_t i = 0; i < n; ++i) {
            // The alpha of the border is the weight: 0 keeps the picture and 255 shows the border
            // alone. With a = 64, a picture value of 200 and a border value of 40, the result is
            // (191 * 200 + 64 * 40) / 255 = 159.
            int const a = full[i * 4 + 3];
            for (int c = 0; c < 3; ++c) {
                std::size_t const k = i * 4 + std::size_t(c);
                w[k] = std::uint8_t(std::min(255, ((255 - a) * w[k] + a * full[k]) / 255));
            }
        }
    }

    // Brings the result back into m_bytesToSave, where the preview, the next Save and
    // finalizeSaving look for it. It also replaces the border left in `full`.
    std::memcpy(full, work.get(), pixelBytes(W, H));
    // The second full-size buffer is released before the preview is made, to lower the peak of
    // memory.
    work.reset();
    if (auto name = m_dbImage ? m_dbImage->imgName() : std::nullopt)
        x.generatePreviewForEdit(*pictureOver(m_bytesToSave, W, H), *name);
    // The record's size and orientation are written with the file, when the editor is left.
    m_originalW = W;
    // The members take the new size only after all steps have succeeded. From now on they, not the
    // record, describe the pixels in memory.
    m_originalH = H;
    x.logMemory();
    // Tells the leaving flow that memory holds a picture which the shot file does not have yet.
    m_saved = true;
    x.setSetting(false, "crashed");
    return true;
}

std::string EditorView::shotPath() const
{
    return m_dbImage ? xs().getPathToOriginalImageWithDBImage(*m_dbImage) : std::string();
}

// Gives an empty string when the record, its folder or the folder's name is absent. storeJpeg
// takes that as a reason to refuse.
std::string EditorView::folderName() const
{
    auto folder = m_dbImage ? m_dbImage->imgFolder() : nullptr;
    return folder ? folder->folName().value_or("") : std::string();
}

// The one place here that replaces the shot file with an edited picture, shared by leaving and
// Undo. It returns false before the record is touched, so after a failure the record still has its
// old size and orientation.
bool EditorView::storeJpeg(std::vector<std::uint8_t> const& jpeg, int width, int height, int fixedOrientation)
{
    auto& x = xs();
    auto const name = m_dbImage ? m_dbImage->imgName() : std::nullopt;
    std::string const path = shotPath(), folder = folderName();
    // A record without a name, path or folder is refused here. As `name` is empty without a
    // record, m_dbImage is known to be set for the rest of the method.
    if (!name || path.empty() || folder.empty()) {
        foundation::log("editor: the shot has no file to write");
        return false;
    }
    // The old file is read before it is replaced, because geotagImage takes its bytes along with
    // the new JPEG and the loaded metadata. If it cannot be read, nothing is written.
    auto current = foundation::readFile(path);
    if (!current.has_value()) {
        foundation::log("editor: the shot file cannot be read; it is not replaced: " + current.error().message);
        return false;
    }
    auto metadata = x.loadMetadata(*name);
    auto stamped = x.geotagImage(&jpeg, &current.value(), false, true, { double(width), double(height) }, &metadata, false,
        m_dbImage->imgWB());
    // An empty result is refused like a missing one, or the shot would be replaced by a file
    // without a picture.
    if (!stamped || stamped->empty()) {
        foundation::log("editor: the new picture could not be stamped; the shot file is kept");
        return false;
    }
    if (!x.saveImage(*stamped, x.getImagesFolder(), folder, *name))
        return false;
    // The record follows the file it describes.
    m_dbImage->setImgWidth(width);
    m_dbImage->setImgHeight(height);
    m_dbImage->setImgFixedOrientation(fixedOrientation);
    m_dbImage->save();
    return true;
}

// Writes the picture rendered by earlier Saves to the shot file, as the editor is being left. It
// does not release or change the pixels, so after a failure the user can try again.
bool EditorView::finalizeSaving()
{
    if (!m_bytesToSave)
        return false;
    auto picture = pictureOver(m_bytesToSave, m_originalW, m_originalH);
    auto jpeg = graphics::JpegCodec::encode(*picture, 1.0);
    if (!jpeg.has_value() || jpeg.value().empty()) {
        foundation::log("editor: the picture could not be encoded; the shot file is kept");
        return false;
    }
    // The orientation is stored as 1 because the pixels were turned upright when decoded. With
    // another value the next opening would turn them a second time.
    if (!storeJpeg(jpeg.value(), m_originalW, m_originalH, 1))
        return false;
    // Thumbnails are made after the file has been stored, so a failed write leaves the old ones
    // beside the old file.
    xs().generateThumbnailsAndPreviewsOnMainThread(picture, m_dbImage->imgName(), folderName());
    return true;
}

// -- Back. ------------------------------------------------------------------------------------

void EditorView::backToStudioAction()
{
    // Refused while thumbnail work runs, before anything is freed.
    if (!m_buttonsEnabled)
        return;
    // Open changes lead to a question, and the answer arrives in actionSheetClickedButtonAtIndex,
    // where m_sheetDisplayed = 1 tells this sheet from the revert sheet.
    if (changesDone()) {
        m_sheetDisplayed = 1;
        m_actionSheet = ui::ActionSheet::create(
            text("You made some changes to the image. Are you sure you want to exit Photo Editor?"),
            std::static_pointer_cast<EditorView>(shared_from_this()), text("Cancel"), text("Exit without saving"),
            { text("Save and exit") });
        m_actionSheet->showInView(this);
        return;
    }
    // The overlay is needed only after a Save, since leaving then has to encode and write the
    // JPEG.
    if (m_saved)
        xs().startSpinnerWithText(text("Please wait..."), true);
    later(0.01, "backToStudioAction2", [](EditorView& self) { self.backToStudioAction2(); });
}

// Renders the open changes like Save and then goes on to the normal way out. saveImage sets
// m_saved, and that makes backToStudioAction2 write the file.
void EditorView::backToStudioWithSave()
{
    xs().startSpinnerWithText(text("Saving image..."), true);
    later(0.01, "saveImage", [](EditorView& me) {
        me.whenPrepared([weak = std::weak_ptr<View>(me.weak_from_this())] {
            auto self = std::static_pointer_cast<EditorView>(weak.lock());
            if (!self)
                return;
            if (!self->m_bytesToSave && !self->loadOriginalImageFixed())
                return self->stopFlow("the full-resolution picture cannot be read; nothing is saved");
            // The picture of an earlier Save lives only in memory: kept first, as Save keeps it.
            if (!self->backupVersion())
                return self->stopFlow("no version could be kept; nothing is saved");
            // If the render fails, the pixels come back from the newest version and the editor
            // stays open, with the result of an earlier Save again in memory.
            if (!self->saveImage()) {
                int const slot = self->versionsCount() - 1;
                auto size = self->m_backupSizes[std::size_t(slot)];
                if (auto restored = readVersion(slot, size)) {
                    self->m_bytesToSave = restored;
                    self->m_originalW = int(size.width);
                    self->m_originalH = int(size.height);
                }
                return self->stopFlow("the picture could not be rendered; nothing is saved");
            }
            self->later(0.01, "backToStudioAction2", [](EditorView& again) { again.backToStudioAction2(); });
        });
    });
}

// The last step of each way out. "Exit without saving" comes here too: it drops the open changes,
// but a picture from an earlier Save is still written because m_saved is set.
void EditorView::backToStudioAction2()
{
    whenPrepared([weak = std::weak_ptr<View>(weak_from_this())] {
        auto self = std::static_pointer_cast<EditorView>(weak.lock());
        if (!self)
            return;
        auto& x = xs();
        if (self->m_saved) {
            // The file is written before the versions and pixels are let go. If that fails, the
            // flow stops here with both still in place.
            if (!self->finalizeSaving())
                return self->stopFlow("the shot file could not be written; the editor stays open");
        } else if (self->m_dbImage) {
            x.removeBackupOfOriginalImage(*self->m_dbImage);
        }
        x.removeVersions();
        // The sizes are cleared along with the version files, so versionsCount() cannot point to
        // files that have been removed.
        self->m_backupSizes.fill({});
        self->m_bytesToSave.reset();
        x.stopSpinner();
        self->showSpacerPictures();
        self->freeEditorImages();
        if (self->m_buttonsEnabled)
            self->returnToOpener();
    });
}

void EditorView::returnToOpener()
{
    // Removing the view from its parent may drop the last other owner, so this reference keeps the
    // object alive until the method returns.
    auto keep = shared_from_this();
    removeFromSuperview();
    setHidden(true);
    auto& x = xs();
    auto* rootController = x.getRootViewController();
    ui::View* root = rootController ? rootController->view().get() : nullptr;
    int const o = x.getOrientation();
    if (m_openedFromViewer) {
        if (root)
            root->setHidden(false);
        // A failed cast gives null and the viewer steps are skipped, so the return works only as
        // far as the screens offer the expected interfaces.
        auto* studios = dynamic_cast<kit::StudioScreens*>(x.getStudioView());
        ui::View* viewerView = studios ? studios->viewerView() : nullptr;
        if (auto* viewer = dynamic_cast<kit::ViewerScreen*>(viewerView)) {
            viewer->updateSubviews();
            viewer->fixButtonsInToolbars();
            // The viewer is given the present orientation, since the device may have been turned
            // while the editor covered it.
            viewer->rotationWillStart(o);
            viewer->rotationDidEnd(o);
            viewer->prepareToShow(false);
            viewer->updateSubviews();
            viewer->hideInfoPopoverAnimationDidStop();
            viewer->hideActionsPopoverAnimationDidStop();
            viewerView->setHidden(false);
            viewer->showToolbars();
            if (root)
                root->addSubview(std::static_pointer_cast<View>(viewerView->shared_from_this()));
        }
        return;
    }
    ui::View* studioView = x.getStudioView();
    if (!studioView)
        return;
    auto* studio = dynamic_cast<kit::StudioScreen*>(studioView);
    if (studio)
        studio->disableSelectModeFast();
    // The studio takes over the frame the editor had, before it is shown.
    studioView->setFrame(frame());
    studioView->setHidden(false);
    if (studio) {
        // The buttons stay disabled while the views are added again and are enabled below once
        // that is finished.
        studio->disableButtons();
        studio->updateFoldersButton();
    }
    if (root)
        root->addSubview(std::static_pointer_cast<View>(studioView->shared_from_this()));
    if (studio) {
        studio->fixButtonsInToolbars();
        studio->readdAllViews(false);
        studio->enableButtons();
        studio->updateAddButton(false);
    }
}

// -- Revert and Undo. -------------------------------------------------------------------------

void EditorView::revertToOriginalAction()
{
    if (!m_buttonsEnabled || !m_dbImage)
        return;
    auto& x = xs();
    int const n = versionsCount();
    if (!x.backupOfOriginalExist(*m_dbImage, false))
        return;
    // When the second lookup finds no backup, the sheet appears only if this opening has something
    // to go back from: a Save or a kept version.
    if (!x.backupOfOriginalExist(*m_dbImage, true) && !m_saved && n < 1)
        return;
    std::vector<std::string> others;
    if (n >= 2)
        others.push_back(foundation::localizedFormat("Undo", "Undo (%d)", { foundation::Value(n + 1) }));
    m_sheetDisplayed = 2;
    m_actionSheet = ui::ActionSheet::create(
        text("After you revert to original image, all changes made in 'Photo Editor' will be lost."),
        std::static_pointer_cast<EditorView>(shared_from_this()), text("Cancel"), text("Revert to original"), others);
    m_actionSheet->showInView(this);
}

// Index 0 is the red button of either sheet and the following indexes are the extra buttons, so
// the order in which the sheets are created matters here. Each choice is started through later(),
// which lets this handler finish and release the sheet first.
void EditorView::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index)
{
    bool const cancel = index == sheet.cancelButtonIndex();
    if (m_sheetDisplayed == 1 && !cancel) {
        if (index == 0) {
            if (m_saved)
                xs().startSpinnerWithText(text("Please wait..."), true);
            later(0.01, "backToStudioAction2", [](EditorView& self) { self.backToStudioAction2(); });
        } else if (index == 1) {
            later(0.01, "backToStudioWithSave", [](EditorView& self) { self.backToStudioWithSave(); });
        }
    } else if (m_sheetDisplayed == 2 && !cancel) {
        if (index == 0)
            later(0.01, "revertToOriginalAction2", [](EditorView& self) { self.revertToOriginalAction2(); });
        else
            later(0.01, "revertToPreviousAction", [](EditorView& self) { self.revertToPreviousAction(); });
    }
    // Cleared for Cancel as well, so a late call cannot be taken for an answer to a sheet that has
    // gone.
    m_sheetDisplayed = 0;
    m_actionSheet.reset();
}

void EditorView::revertToOriginalAction2()
{
    xs().startSpinnerWithText(text("Reverting to original image..."), true);
    later(0.01, "revertToOriginalAction3", [](EditorView& self) { self.revertToOriginalAction3(); });
}

// Puts the kept original back as the shot file, then rebuilds what depends on it: thumbnails,
// previews, the record and the pixels in memory.
void EditorView::revertToOriginalAction3()
{
    whenPrepared([weak = std::weak_ptr<View>(weak_from_this())] {
        auto self = std::static_pointer_cast<EditorView>(weak.lock());
        if (!self || !self->m_dbImage)
            return;
        auto& x = xs();
        // This comes first because a failure here must leave the thumbnails, the record and the
        // pixels untouched.
        if (!x.revertToOriginalImage(*self->m_dbImage))
            return self->stopFlow("the kept original could not be brought back; nothing is changed");
        auto picture = x.getOriginalImageWithDBImage(*self->m_dbImage);
        if (!picture)
            return self->stopFlow("the kept original cannot be decoded");
        auto const name = self->m_dbImage->imgName().value_or("");
        x.generateThumbnailsAndPreviewsOnMainThread(picture, name, self->folderName());
        // The edit preview is made from the preview, so it has to follow the call above that
        // generates that one from the restored picture.
        if (auto preview = x.getPreview(name))
            x.generatePreviewForEdit(*preview, name);
        x.clearSquareImageCache();
        self->showSpacerPictures();
        self->freeEditorImages();
        self->m_dbImage->setImgWidth(int(picture->size().width));
        self->m_dbImage->setImgHeight(int(picture->size().height));
        // The original is not turned upright, unlike an edited file. Size and orientation must be
        // set before loadOriginalImageFixed below, which reads them to decide on the turn.
        self->m_dbImage->setImgFixedOrientation(0);
        self->m_dbImage->save();
        // If the restored file cannot be decoded, the edited pixels are dropped instead of staying
        // under the record of the original. The next Save then tries to load them again.
        if (!self->loadOriginalImageFixed())
            self->m_bytesToSave.reset();
        // The file and the memory now agree, so leaving has nothing to write.
        self->m_saved = false;
        self->prepareToShow(self->m_dbImage);
        x.stopSpinner();
    });
}

void EditorView::revertToPreviousAction()
{
    xs().startSpinnerWithText(text("Please wait..."), true);
    later(0.01, "revertToPreviousAction2", [](EditorView& self) { self.revertToPreviousAction2(); });
}

// Takes the newest version, writes it over the shot file and then loads the editor again from that
// file, so memory holds what was stored and not the raw version.
void EditorView::revertToPreviousAction2()
{
    whenPrepared([weak = std::weak_ptr<View>(weak_from_this())] {
        auto self = std::static_pointer_cast<EditorView>(weak.lock());
        if (!self || !self->m_dbImage)
            return;
        auto& x = xs();
        int const n = self->versionsCount();
        if (n < 1)
            return self->stopFlow("no version to go back to");
        // With n = 3 versions the newest is in slot 2. Clearing that last slot later keeps the
        // slots free of gaps, so the next Undo finds slot 1.
        auto const size = self->m_backupSizes[std::size_t(n - 1)];
        int const w = int(size.width), h = int(size.height);
        auto pixels = readVersion(n - 1, size);
        if (!pixels)
            return self->stopFlow("the version cannot be read back");
        auto jpeg = graphics::JpegCodec::encode(*pictureOver(pixels, w, h), 0.9);
        if (!jpeg.has_value() || jpeg.value().empty())
            return self->stopFlow("the version could not be encoded");
        // Versions hold upright pixels, hence the orientation 1. On success storeJpeg has also
        // updated and saved the record.
        if (!self->storeJpeg(jpeg.value(), w, h, 1))
            return self->stopFlow("the shot file could not be written; the version is kept");
        // Only now that the file holds it does the version go.
        std::remove(versionPath(n - 1).c_str());
        self->m_backupSizes[std::size_t(n - 1)] = {};
        // Releases the full-size pixels before the file is decoded again, so that the two do not
        // take up memory together.
        pixels.reset();

        auto picture = x.getOriginalImageWithDBImage(*self->m_dbImage);
        auto const name = self->m_dbImage->imgName().value_or("");
        if (picture)
            x.generateThumbnailsAndPreviewsOnMainThread(picture, name, self->folderName());
        if (auto preview = x.getPreview(name))
            x.generatePreviewForEdit(*preview, name);
        x.clearSquareImageCache();
        self->showSpacerPictures();
        self->freeEditorImages();
        if (picture) {
            self->m_dbImage->setImgWidth(int(picture->size().width));
            self->m_dbImage->setImgHeight(int(picture->size().height));
        }
        self->m_dbImage->setImgFixedOrientation(1);
        self->m_dbImage->save();
        // Loading also sets the size members to those of the version, which can differ from the
        // undone picture after a crop or a turn.
        if (!self->loadOriginalImageFixed())
            self->m_bytesToSave.reset();
        // The shot file already holds this version, so the picture does not have to be written
        // again on leaving.
        self->m_saved = false;
        self->prepareToShow(self->m_dbImage);
        x.stopSpinner();
    });
}

} // namespace editor
