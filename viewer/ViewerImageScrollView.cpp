/*
 * Keeps one picture zoomed, centred and responsive to taps inside a scroll view that is its own
 * delegate. displayImage() installs the picture, setDefaultScale() derives the zoom limits from
 * it, and updateDeleted() hands those limits to the scroll view. The original's width, the trash
 * flag and any playback view feed that calculation, so they have to be set before displayImage().
 * The end of the first zoom swaps in the original file. Taps pass through delayed run loop
 * requests, and the touch flags decide whether the timer or the lifting finger toggles the
 * toolbars.
 */
#include "viewer/ViewerImageScrollView.h"

#include <cmath>

#include "core/X.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "viewer/ViewerView.h"

namespace viewer {

using geometry::Point;
using geometry::Rect;
using geometry::Size;
namespace A = ui::Autoresizing;

namespace {

// Serves both as the stretch cap of the shadow image and as the margin by which the shadow sticks
// out around the picture, so the two change together.
constexpr double kShadowCap = 32;
constexpr double kPlayButtonSize = 76;

bool finiteSize(Size s) { return std::isfinite(s.width) && std::isfinite(s.height); }

} // namespace

// Built in two steps because weak_from_this(), which build() needs, is empty until a shared_ptr
// owns the object; the constructor would be too early.
std::shared_ptr<ViewerImageScrollView> ViewerImageScrollView::create(Rect frame)
{
    auto page = adopt(new ViewerImageScrollView(frame));
    page->build();
    return page;
}

ViewerImageScrollView::ViewerImageScrollView(Rect frame)
    : ScrollView(frame)
{
}

// Delayed taps are registered under this object's address, so they are dropped before the address
// can be reused. The main loop may not be installed at this point, hence the check.
ViewerImageScrollView::~ViewerImageScrollView()
{
    if (auto* loop = foundation::RunLoop::mainIfInstalled())
        loop->cancelPreviousPerformRequests(this);
}

// Creates the views that last as long as the page. The picture view is not among them:
// displayImage() makes a new one each time.
void ViewerImageScrollView::build()
{
    setShowsVerticalScrollIndicator(false);
    setShowsHorizontalScrollIndicator(false);
    setBouncesZoom(true);
    setDecelerationRate(kDecelerationRateFast);
    setDelegate(this);
    setBackgroundColor(graphics::Color::clear());
    setOpaque(false);
    auto b = bounds();

    // Added first so that it lies lowest. In the trash state the picture turns partly transparent
    // and this black shows through, which is what dims it.
    m_bgView = ui::View::create({});
    m_bgView->setBackgroundColor(graphics::Color::black());
    m_bgView->setHidden(true);
    addSubview(m_bgView);

    m_thrashImageView = ui::ImageView::createWithImage(ui::ImageRef::named("StuTrash.png"));
    auto trash = m_thrashImageView->frame().size;
    m_thrashImageView->setFrame({ (b.width() - trash.width) / 2, (b.height() - trash.height) / 2, trash.width, trash.height });
    m_thrashImageView->setAutoresizingMask(A::FlexibleMargins);
    m_thrashImageView->setHidden(true);
    addSubview(m_thrashImageView);

    // Not added to the page here: displayImage() makes it a child of the current picture view, so
    // it moves and scales with the picture.
    m_shadowImageView = ui::ImageView::create({});
    m_shadowImageView->setImage(ui::ImageRef::named("StuShadow.png").stretchable(kShadowCap, kShadowCap));
    m_shadowImageView->setAlpha(0.3);

    m_playVideoButton = ui::Button::create(ui::ButtonType::Custom);
    m_playVideoButton->setFrame(
        { b.width() / 2 - kPlayButtonSize / 2, b.height() / 2 - kPlayButtonSize / 2, kPlayButtonSize, kPlayButtonSize });
    m_playVideoButton->setImage(ui::ImageRef::named("StuVideoPlay.png"), ui::ControlState::Normal);
    // The page owns the button and the button owns this handler, so a strong pointer would form a
    // cycle and the page would never be freed.
    std::weak_ptr<View> weak = weak_from_this();
    m_playVideoButton->addTarget(
        this, "playVideoAction",
        [weak](ui::Control&, ui::Event const*) {
            if (auto self = std::static_pointer_cast<ViewerImageScrollView>(weak.lock()))
                self->playVideoAction();
        },
        ui::ControlEvent::TouchUpInside);
    m_playVideoButton->setHidden(true);
    addSubview(m_playVideoButton);
}

// -- The picture and its scale. -------------------------------------------------------------------

void ViewerImageScrollView::displayImage(std::shared_ptr<graphics::Image> const& image)
{
    // The shadow view is reused, so it is detached from the old picture view before that view is
    // dropped.
    if (m_imageView) {
        m_shadowImageView->removeFromSuperview();
        removeOriginalImageView();
    }
    // The new view's frame is given in unscaled image points, so the zoom goes back to 1 first.
    setZoomScale(1.0);
    Size size = image ? image->size() : Size {};
    m_imageView = ui::ImageView::create({ 0, 0, size.width, size.height });
    m_imageView->setImage(image);
    insertSubviewAbove(m_imageView, m_bgView.get());
    // A 100 x 80 picture gets a shadow frame of (-32, -32, 164, 144) in the picture's coordinates.
    m_shadowImageView->setFrame({ -kShadowCap, -kShadowCap, size.width + 2 * kShadowCap, size.height + 2 * kShadowCap });
    m_imageView->addSubview(m_shadowImageView);
    // Must be stored before the next call, which reads this field and ignores its argument.
    m_imageSize = size;
    configureForImageSize(size);
    // A swipe at the default scale moves the viewer's pages.
    setScrollEnabled(false);
}

// The content size comes first because setDefaultScale() reads it to centre the picture. The zoom
// it settles on, whether fit, fill or 1, is then recorded as the one that double taps and
// zoomToDefault() return to.
void ViewerImageScrollView::configureForImageSize(Size)
{
    setContentSize(m_imageSize);
    setDefaultScale(bounds().size);
    m_defaultZoom = zoomScale();
}

// Computes the limits and picks the starting zoom. A 300 x 400 picture on a 320 x 480 page has
// scales 1.067 and 1.2; their ratio is 1.125, so it starts filled at 1.2, 360 points wide. A 400 x
// 300 picture there has 0.8 and 1.6, ratio 2, and starts fitted at 0.8.
void ViewerImageScrollView::setDefaultScale(Size size)
{
    double w = m_imageSize.width, h = m_imageSize.height;
    // The comparisons are negated as a whole so that NaN, which fails every comparison, also ends
    // up here.
    if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h)) || !(size.width > 0 && size.height > 0)) {
        // Nothing to scale: the page stays at 1 and does not zoom.
        m_minScale = m_maxScale = 1;
        updateDeleted();
        setMinimumZoomScale(1);
        setMaximumZoomScale(1);
        setZoomScale(1);
        return;
    }
    double xScale = size.width / w, yScale = size.height / h;
    double fit = std::min(xScale, yScale), fill = std::max(xScale, yScale);
    m_minScale = fit;
    double screenScale = ui::Screen::main().scale();
    if (!(screenScale > 0))
        screenScale = 1;
    // At most one pixel of the original per device pixel, and never less than fitting or filling.
    m_maxScale = (1 / screenScale) * (double(m_origWidth) / w);
    // Also catches NaN, and the 0 that results while the original's width is not set.
    if (!(m_maxScale >= m_minScale))
        m_maxScale = m_minScale;
    // The starting zoom may be the fill scale, so the maximum must not lie below it.
    if (fill > m_maxScale)
        m_maxScale = fill;
    // Puts the new limits in force before a zoom inside them is chosen. A page in the trash gets
    // its zoom there as well, so the choice below is skipped for it.
    updateDeleted();
    if (!m_deleted) {
        // fill is never smaller than fit, so the ratio is at least 1 and the 1.15 bound decides:
        // filling is accepted while it enlarges the picture by less than 15 percent over fitting.
        // With a playback view the picture is always fitted.
        double ratio = fill / fit;
        if (std::isfinite(ratio))
            setZoomScale(ratio > 0.8 && ratio < 1.15 && !m_videoPlaybackView ? fill : fit);
    }
    // Centres a picture wider than the page: 360 points on a 320 point page start at offset 20.
    if (size.width < contentSize().width)
        setContentOffset({ std::round((contentSize().width - size.width) * 0.5), 0 });
    if (m_videoPlaybackView && m_imageView)
        m_videoPlaybackView->setFrame(core::X::centerFrameInBounds(m_imageView->frame(), size));
}

// Applies m_deleted to the views and the zoom limits. setDeleted() only stores the flag, so this
// has to run afterwards for the change to show.
void ViewerImageScrollView::updateDeleted()
{
    auto* x = core::X::shared();
    if (m_deleted) {
        m_bgView->setHidden(false);
        if (m_imageView)
            m_imageView->setAlpha(0.4);
        // The sign appears only if the shared settings exist and "trash" is on; the dimming does
        // not depend on it.
        m_thrashImageView->setHidden(!(x && x->getSetting("trash").boolValue()));
        bringSubviewToFront(m_thrashImageView.get());
        // Equal limits make zoomIsFixed() true, which also keeps the original from being loaded.
        setMinimumZoomScale(m_minScale);
        setMaximumZoomScale(m_minScale);
        setZoomScale(m_minScale);
        return;
    }
    m_bgView->setHidden(true);
    if (m_imageView)
        m_imageView->setAlpha(1);
    m_thrashImageView->setHidden(true);
    setMaximumZoomScale(m_maxScale);
    setMinimumZoomScale(std::isnan(m_minScale) ? 1 : m_minScale);
}

// Centres the picture again after the base class has laid out, and gives the black backing the
// same frame so that it stays exactly behind the picture.
void ViewerImageScrollView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    if (!m_imageView || !finiteSize(bounds().size))
        return;
    auto frame = core::X::centerFrameInBounds(m_imageView->frame(), bounds().size);
    m_imageView->setFrame(frame);
    m_bgView->setFrame(frame);
}

// Leaves the zoom limits as they are; after a video they are set again by updateDeleted(), which
// displayImage() reaches.
void ViewerImageScrollView::updateForPhoto()
{
    m_videoMode = false;
    m_playVideoButton->setHidden(true);
    setBouncesZoom(true);
}

// Call this after displayImage(), which sets the zoom limits anew and would undo the fixing done
// here.
void ViewerImageScrollView::updateForVideo()
{
    m_videoMode = true;
    m_playVideoButton->setHidden(false);
    // A video never zooms.
    setMaximumZoomScale(zoomScale());
    setMinimumZoomScale(zoomScale());
    setBouncesZoom(false);
    // The button lies in the scrolled content, so the offset is added to keep it in the middle of
    // the visible part: at offset 20 on a 320 point wide page its x is 20 + 160 - 38 = 142.
    auto offset = contentOffset();
    auto b = bounds();
    m_playVideoButton->setFrame({ offset.x + b.width() / 2 - kPlayButtonSize / 2, offset.y + b.height() / 2 - kPlayButtonSize / 2,
        kPlayButtonSize, kPlayButtonSize });
    bringSubviewToFront(m_playVideoButton.get());
}

// -- Zoom and the original on demand. -------------------------------------------------------------

bool ViewerImageScrollView::zoomIsFixed() const { return zoomScale() == minimumZoomScale() && zoomScale() == maximumZoomScale(); }

ui::View* ViewerImageScrollView::viewForZoomingInScrollView(ui::ScrollView&) { return m_imageView.get(); }

// Cancels the pending hiding of the toolbars for the length of the gesture; the matching end
// callback starts it again. A page without a viewer does nothing.
void ViewerImageScrollView::scrollViewWillBeginZooming(ui::ScrollView&, ui::View*)
{
    if (m_viewerView) {
        m_viewerView->hidePopovers();
        m_viewerView->cancelHideToolbarsDelayed();
        m_viewerView->checkAndFinishSlideshow();
    }
}

void ViewerImageScrollView::scrollViewWillBeginDragging(ui::ScrollView& view) { scrollViewWillBeginZooming(view, nullptr); }

// Cancelling first leaves a single pending request, with its delay counted from the end of this
// gesture.
void ViewerImageScrollView::scrollViewDidEndDraggingWillDecelerate(ui::ScrollView&, bool)
{
    if (m_viewerView) {
        m_viewerView->cancelHideToolbarsDelayed();
        m_viewerView->hideToolbarsDelayed();
    }
}

// Loads the original only where zooming is possible, so videos and trashed shots keep the preview.
// From here on scrolling is enabled and a drag pans inside the page, until zoomToDefault() or
// displayImage() turns it off.
void ViewerImageScrollView::scrollViewDidEndZooming(ui::ScrollView& view, ui::View*, double)
{
    scrollViewDidEndDraggingWillDecelerate(view, false);
    if (!m_originalLoaded && !zoomIsFixed() && m_imageView)
        loadOriginal();
    setScrollEnabled(true);
}

// Expects a picture view; the caller checks for it.
void ViewerImageScrollView::loadOriginal()
{
    // One attempt per filling: an unreadable original keeps the preview on the page.
    m_originalLoaded = true;
    auto original = graphics::Image::fromFile(m_pathToOriginalImage);
    // Two failures are told apart in the log: an error from reading, and a success that carries no
    // picture.
    if (!original.has_value() || !original.value()) {
        foundation::log("viewer: cannot read the original \"" + m_pathToOriginalImage
            + "\": " + (original.has_value() ? std::string("no picture") : original.error().message));
        return;
    }
    // Drawn at the preview's geometry, with more detail.
    m_imageView->setImage(original.value());
}

void ViewerImageScrollView::zoomToDefault()
{
    setZoomScale(m_defaultZoom);
    setScrollEnabled(false);
}

// Removes the picture view whether it holds the preview or the original, and clears the flag so
// that the next picture can load its own original.
void ViewerImageScrollView::removeOriginalImageView()
{
    if (m_imageView) {
        m_imageView->removeFromSuperview();
        m_imageView.reset();
    }
    m_originalLoaded = false;
}

// The picture is hidden during rotation only if a playback view is there; rotationDidEnd() shows
// it again in either case, but the button only in video mode.
void ViewerImageScrollView::rotationWillStart(int)
{
    m_playVideoButton->setHidden(true);
    if (m_videoPlaybackView && m_imageView)
        m_imageView->setHidden(true);
}

void ViewerImageScrollView::rotationDidEnd(int)
{
    if (m_videoMode)
        m_playVideoButton->setHidden(false);
    if (m_imageView)
        m_imageView->setHidden(false);
}

// -- Taps. ----------------------------------------------------------------------------------------

void ViewerImageScrollView::touchesBegan(ui::TouchSet const& touches, ui::Event const& event)
{
    if (m_viewerView)
        m_viewerView->checkAndFinishSlideshow();
    // Clears what an earlier tap left behind, since touchesEnded() does not reset this flag.
    m_singleTap = false;
    m_touching = true;
    // Counts calls of this method rather than fingers: two fingers landing in one event add 1.
    ++m_fingersTouching;
    if (touches.size() == 1) {
        auto const& touch = touches.front();
        // Measured in the picture's own coordinates, which handleDoubleTap() passes on to
        // zoomToRect(); without a picture the page's are used.
        Point point = touch->locationInView(m_imageView ? m_imageView.get() : static_cast<View*>(this));
        auto& loop = foundation::RunLoop::main();
        std::weak_ptr<View> weak = weak_from_this();
        foundation::Value argument(
            foundation::Value::Dictionary { { "x", foundation::Value(point.x) }, { "y", foundation::Value(point.y) } });
        if (touch->tapCount() == 1) {
            // The wait leaves time for a second tap, which cancels this request before it fires.
            loop.performAfterDelay(kSingleTapDelay,
                [weak, point] {
                    if (auto self = std::static_pointer_cast<ViewerImageScrollView>(weak.lock()))
                        self->handleSingleTap(point);
                },
                { this, "handleSingleTap:", argument });
        } else if (touch->tapCount() == 2) {
            // Drops the single tap still waiting from the first touch, so a double tap does not
            // toggle the toolbars as well.
            loop.cancelPreviousPerformRequests(this);
            loop.performAfterDelay(kDoubleTapDelay,
                [weak, point] {
                    if (auto self = std::static_pointer_cast<ViewerImageScrollView>(weak.lock()))
                        self->handleDoubleTap(point);
                },
                { this, "handleDoubleTap:", argument });
        }
    }
    ScrollView::touchesBegan(touches, event);
}

// The argument matters only when the toolbars are being hidden; showing them leaves popovers
// alone. A pending delayed hide is cancelled because the hiding happens at once.
void ViewerImageScrollView::toggleToolbars(bool hidePopovers)
{
    if (!m_viewerView)
        return;
    if (m_viewerView->areToolbarsVisible()) {
        if (hidePopovers)
            m_viewerView->hidePopovers();
        m_viewerView->cancelHideToolbarsDelayed();
        m_viewerView->hideToolbars();
    } else {
        m_viewerView->showToolbars();
    }
}

// Runs 0.3 s after the touch began. If the finger lifted at 0.1 s, the toggle happens here; if it
// is still down, the flag stays set and touchesEnded() toggles on lifting.
void ViewerImageScrollView::handleSingleTap(Point)
{
    m_singleTap = true;
    // The toggle waits for the finger to lift.
    if (m_touching)
        return;
    toggleToolbars(true);
    m_singleTap = false;
}

void ViewerImageScrollView::touchesEnded(ui::TouchSet const& touches, ui::Event const& event)
{
    m_touching = false;
    // True only for a press held past the single tap delay; after a shorter one the timer has not
    // set the flag yet. Popovers are left open on this path.
    if (m_singleTap && m_fingersTouching == 1)
        toggleToolbars(false);
    m_fingersTouching = 0;
    ScrollView::touchesEnded(touches, event);
}

void ViewerImageScrollView::touchesCancelled(ui::TouchSet const& touches, ui::Event const& event)
{
    // The paging view took the touch for a swipe: it is no tap.
    foundation::RunLoop::main().cancelPreviousPerformRequests(this, "handleSingleTap:");
    // Resetting all three keeps a cancelled touch from counting towards the next one.
    m_touching = false;
    m_singleTap = false;
    m_fingersTouching = 0;
    ScrollView::touchesCancelled(touches, event);
}

void ViewerImageScrollView::handleDoubleTap(Point point)
{
    // Keeps the lifting of the second tap from toggling the toolbars in touchesEnded().
    m_singleTap = false;
    if (m_viewerView) {
        m_viewerView->hidePopovers();
        m_viewerView->cancelHideToolbarsDelayed();
        m_viewerView->hideToolbarsDelayed();
    }
    if (zoomIsFixed() || m_deleted)
        return;
    // The 5 percent margin lets a zoom slightly above the default still count as default: with
    // 0.8, anything up to 0.84 zooms in. A tap at (100, 50) then asks for the rectangle (95, 45,
    // 10, 10), centred on the point.
    if (zoomScale() <= 1.05 * m_defaultZoom)
        zoomToRect({ point.x - 5, point.y - 5, 10, 10 }, true);
    else
        setZoomScale(m_defaultZoom, true);
}

} // namespace viewer
