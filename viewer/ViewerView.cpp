/*
 * Loads the ready shots into m_images and shows the one at m_visibleImageIndex, which nearly every
 * step reads. prepareToShow loads the list; once an index is set, updateSubviews sizes the view
 * for the orientation, scrolls to the shot and refills the pages. After that, scroll events reach
 * tilePages, which moves the index and lets updateImages load the page that came into range. A
 * rotation is a pair of calls that holds m_isRotating, so that layout changes are not taken for
 * page turns. Leaving drops the page contents, takes the view out of the tree and hands over to
 * the studio or, in delayed steps, to the camera.
 */
#include "viewer/ViewerView.h"

#include <algorithm>
#include <cmath>

#include "core/X.h"
#include "core/persistence/DBImage.h"
#include "kit/PFTintedButton.h"
#include "kit/ScreenDirectory.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "viewer/ViewerImageScrollView.h"

namespace viewer {

using core::persistence::DBImage;
using foundation::Value;
using geometry::Rect;
using geometry::Size;
namespace A = ui::Autoresizing;

namespace {

// A shot counts as a video only above this duration, so a stored 0 or a tiny rounding remainder
// still means a photo.
constexpr double kVideoThreshold = 0.01;

core::X& xs() { return *core::X::shared(); }

// Null when there is no root controller or it has no view, so callers test the result. The pointer
// is not owning.
ui::View* rootView()
{
    auto* root = xs().getRootViewController();
    return root ? root->view().get() : nullptr;
}

ui::Window* appWindow()
{
    auto* directory = kit::screenDirectory();
    return directory ? directory->window() : nullptr;
}

// The cast gives null both when there is no studio view and when the view does not implement
// StudioScreen, so one test covers both cases. cameraScreen works the same way.
kit::StudioScreen* studioScreen() { return dynamic_cast<kit::StudioScreen*>(xs().getStudioView()); }

kit::CameraScreen* cameraScreen() { return dynamic_cast<kit::CameraScreen*>(xs().getCamInterfaceView()); }

bool isVideo(DBImage const& image) { return image.imgVideoDuration() > kVideoThreshold; }

// The sign of imgWB carries the mark: a negative value means HDR, zero and above do not.
bool isHdr(DBImage const& image) { return image.imgWB() < 0; }

} // namespace

// -- The paging scroll view. ----------------------------------------------------------------------

std::shared_ptr<ViewerPagingScrollView> ViewerPagingScrollView::create(Rect frame)
{
    return adopt(new ViewerPagingScrollView(frame));
}

ViewerPagingScrollView::ViewerPagingScrollView(Rect frame)
    : ScrollView(frame)
{
}

// -- Building the screen. -------------------------------------------------------------------------

std::shared_ptr<ViewerView> ViewerView::create()
{
    // Built in two steps because build() makes buttons whose callbacks use weak_from_this(), which
    // is empty until a shared_ptr owns the object. Called from the constructor, it would give
    // buttons that never reach their handler.
    auto view = adopt(new ViewerView);
    view->build();
    return view;
}

ViewerView::ViewerView()
    : View({})
{
}

ViewerView::~ViewerView()
{
    // The scroll view is shared and may outlive this object, so its pointer back here is cleared
    // first.
    if (m_pagingScrollView)
        m_pagingScrollView->setDelegate(nullptr);
    // Uses mainIfInstalled() because the view may be destroyed when no main loop exists; main() is
    // for code that needs one.
    if (auto* loop = foundation::RunLoop::mainIfInstalled())
        loop->cancelPreviousPerformRequests(this);
}

// Runs a member function after a delay without keeping the view alive: the callback holds a weak
// reference and does nothing once the view is gone. The request is tagged with this and the
// selector, and the destructor cancels by the same this.
void ViewerView::later(double delay, char const* selector, void (ViewerView::*step)())
{
    std::weak_ptr<View> weak = weak_from_this();
    foundation::RunLoop::main().performAfterDelay(delay,
        [weak, step] {
            if (auto self = std::static_pointer_cast<ViewerView>(weak.lock()))
                ((*self).*step)();
        },
        { this, selector, {} });
}

// The title is a localization key and the image a file name; a null for either leaves that part
// out of the button. The callback holds the view weakly, since the view owns the button and a
// strong reference would form a cycle, and it skips a null handler.
std::shared_ptr<kit::PFTintedButton> ViewerView::makeTinted(char const* title, char const* image, graphics::Color tint,
    std::string action, void (ViewerView::*handler)(), Rect frame, ui::View* parent)
{
    std::weak_ptr<View> weak = weak_from_this();
    core::X::ButtonAction call { action, [weak, handler](ui::Control&, ui::Event const*) {
                                    if (auto self = std::static_pointer_cast<ViewerView>(weak.lock()); self && handler)
                                        ((*self).*handler)();
                                } };
    std::optional<std::string> titleText = title ? std::optional<std::string>(foundation::localizedString(title)) : std::nullopt;
    std::optional<std::string> imageName = image ? std::optional<std::string>(image) : std::nullopt;
    return xs().createTintedButton(titleText, imageName, tint, this, std::move(call), std::nullopt, 1, frame, parent);
}

// Unlike makeTinted, always places the button directly in this view and needs both pictures, as a
// null char pointer cannot become a std::string.
std::shared_ptr<ui::Button> ViewerView::makeImageButton(char const* image, char const* pressed, std::string action,
    void (ViewerView::*handler)(), Rect frame)
{
    std::weak_ptr<View> weak = weak_from_this();
    core::X::ButtonAction call { action, [weak, handler](ui::Control&, ui::Event const*) {
                                    if (auto self = std::static_pointer_cast<ViewerView>(weak.lock()); self && handler)
                                        ((*self).*handler)();
                                } };
    auto button = xs().createButton(std::string(image), std::string(pressed), std::nullopt, this, std::move(call), std::nullopt,
        1, frame, this);
    button->setAlpha(0.85);
    return button;
}

// The order matters: the frame is set before anything calls frameForPagingScrollView, which reads
// bounds(), and the toolbars and buttons are added after the paging view so that they lie above
// it.
void ViewerView::build()
{
    auto& x = xs();
    W = x.deviceW();
    H = x.deviceH();
    setClipsToBounds(true);
    setBackgroundColor(graphics::Color::black());
    setFrame({ 0, 0, double(W), double(H) });
    setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight);
    m_purgeImageIndex = m_changeFolderImageIndex = -1;
    m_buttonsEnabled = true;
    m_videoPlaying = m_videoSliderDragging = false;
    m_visibleImageIndex = kNoIndex;

    // A square with the screen's height as its side, centred across the width. At 320 x 480 it
    // starts at x = -80 and runs to 400, and the clipping set above cuts off both sides.
    m_backgroundImageView = ui::ImageView::create({ (W - H) / 2.0, 0, double(H), double(H) });
    m_backgroundImageView->setImage(ui::ImageRef::named("StuPattern.png"));
    m_backgroundImageView->setAutoresizingMask(A::FlexibleMargins);
    addSubview(m_backgroundImageView);

    auto pagingFrame = frameForPagingScrollView();
    m_pagingScrollView = ViewerPagingScrollView::create(pagingFrame);
    m_pagingScrollView->setPagingEnabled(true);
    m_pagingScrollView->setBackgroundColor(graphics::Color::clear());
    m_pagingScrollView->setOpaque(false);
    m_pagingScrollView->setShowsVerticalScrollIndicator(true);
    m_pagingScrollView->setShowsHorizontalScrollIndicator(true);
    m_pagingScrollView->setDelaysContentTouches(false);
    m_pagingScrollView->setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight);
    m_pagingScrollView->setDelegate(this);
    addSubview(m_pagingScrollView);
    // Page k and badge k form a pair: updateImages uses slot i % 3 for both. The pages start with
    // kNoShot so that none is taken for one already holding a shot.
    for (int k = 0; k < 3; ++k) {
        auto page = ViewerImageScrollView::create(pagingFrame);
        page->setViewerView(this);
        page->setIndex(ViewerImageScrollView::kNoShot);
        page->setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight);
        m_pagingScrollView->addSubview(page);
        m_imageScrollViews[std::size_t(k)] = page;
        auto badge = ui::ImageView::createWithImage(ui::ImageRef::named("StuViewerHDR.png"));
        badge->setHidden(true);
        m_pagingScrollView->addSubview(badge);
        m_hdrImageView[std::size_t(k)] = badge;
    }

    int t = m_toolbarHeight = kToolbarHeight;
    m_bottomToolbar = ui::Toolbar::create({ 0, double(H - t), double(W), double(t) });
    m_bottomToolbar->setBarStyle(ui::BarStyle::Black);
    m_bottomToolbar->setAlpha(0.6);
    m_bottomToolbar->setAutoresizingMask(A::FlexibleWidth | A::FlexibleTopMargin);
    addSubview(m_bottomToolbar);
    m_topToolbar = ui::Toolbar::create({ 0, 0, double(W), double(t) });
    m_topToolbar->setBarStyle(ui::BarStyle::Black);
    m_topToolbar->setAlpha(0.6);
    m_topToolbar->setAutoresizingMask(A::FlexibleWidth | A::FlexibleBottomMargin);
    addSubview(m_topToolbar);

    auto grey = graphics::Color::white(0.1);
    // Integer division throughout: with t = 42 and H = 480 this gives topY 4, bottomY 480 - 21 -
    // 15 = 444 and playY 480 - 21 - 37 = 422. fixButtonsInToolbars sets the final y values at the
    // end of build.
    double topY = (t - 34) / 2; // whole points, as the integer toolbar height gives them
    double bottomY = H - t / 2 - 15;
    double playY = H - t / 2 - 37;
    m_backButton = makeTinted("Gallery", nullptr, grey, "backToStudioAction", &ViewerView::backToStudioAction,
        { 5, topY, 50, 34 }, this);
    m_backButton->setAutoresizingMask(A::FlexibleRightMargin | A::FlexibleWidth);
    // Cancel takes the very frame of Back, and Trim below that of Actions. Both start hidden, so
    // each pair shows one button.
    m_videoCancelButton = makeTinted("Cancel", nullptr, grey, "videoCancelAction", &ViewerView::videoCancelAction,
        m_backButton->frame(), this);
    m_videoCancelButton->setHidden(true);
    m_videoCancelButton->setAutoresizingMask(A::FlexibleRightMargin | A::FlexibleWidth);
    m_actionButton = makeTinted(nullptr, "StuAction.png", grey, "showActionsAction", &ViewerView::showActionsAction,
        { W - 55.0, topY, 50, 34 }, this);
    m_actionButton->setAutoresizingMask(A::FlexibleLeftMargin);
    m_videoSaveButton = makeTinted("Trim", nullptr, graphics::Color::rgb(0, 0.55, 0), "videoSaveAction",
        &ViewerView::videoSaveAction, m_actionButton->frame(), this);
    m_videoSaveButton->setHidden(true);
    m_videoSaveButton->setAutoresizingMask(A::FlexibleLeftMargin);
    m_infoButton = makeTinted(nullptr, "StuInfo.png", grey, "showInfoAction", &ViewerView::showInfoAction,
        { W - 110.0, topY, 50, 34 }, this);
    m_infoButton->setAutoresizingMask(A::FlexibleLeftMargin);
    // The three buttons are 50 wide with gaps of 5. At W = 320, Previous covers 80 to 130, Play
    // 135 to 185 and Next 190 to 240.
    m_playButton = makeImageButton("StuPlay.png", "StuPlayPressed.png", "playAction", &ViewerView::playAction,
        { W / 2.0 - 25, playY, 50, 75 });
    m_prevButton = makeImageButton("StuPlayPrev.png", "StuPlayPrevPressed.png", "prevAction", &ViewerView::prevAction,
        { W / 2.0 - 80, playY, 50, 75 });
    m_nextButton = makeImageButton("StuPlayNext.png", "StuPlayNextPressed.png", "nextAction", &ViewerView::nextAction,
        { W / 2.0 + 30, playY, 50, 75 });
    for (auto const& b : { m_playButton, m_prevButton, m_nextButton })
        b->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin | A::FlexibleTopMargin);
    m_deleteButton = makeTinted("Delete", nullptr, graphics::Color::rgb(0.8, 0, 0), "deleteAction", &ViewerView::deleteAction,
        { W - 70.0, bottomY, 65, 34 }, this);
    m_deleteButton->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleTopMargin);
    // Without a camera m_openCameraButton stays null, so code that walks over the buttons has to
    // allow for it.
    if (x.hasCamera()) {
        m_openCameraButton = makeTinted("Camera", "StuOpenCamera.png", graphics::Color::white(0.7), "openCameraAction",
            &ViewerView::openCameraAction, { 5, bottomY, 50, 34 }, this);
        m_openCameraButton->setAutoresizingMask(A::FlexibleRightMargin | A::FlexibleTopMargin);
    }

    // At W = 320 the label covers x 63 to 203, which fits between Back, ending at 55, and Info,
    // starting at 210. Longer text shrinks, down to size 12.
    m_viewerLabel = ui::Label::create({ (W - 54) / 2.0 - 70, 0, 140, 40 });
    m_viewerLabel->setText(std::string());
    m_viewerLabel->setFont("TrebuchetMS-Bold", 20);
    m_viewerLabel->setAdjustsFontSizeToFitWidth(true);
    m_viewerLabel->setMinimumFontSize(12);
    m_viewerLabel->setTextColor(graphics::Color::white(1, 0.9));
    m_viewerLabel->setShadowColor(graphics::Color::black());
    m_viewerLabel->setShadowOffset({ 0, -1 });
    m_viewerLabel->setTextAlignment(graphics::TextAlignment::Center);
    m_viewerLabel->setBackgroundColor(std::nullopt);
    m_viewerLabel->setOpaque(false);
    m_viewerLabel->setAutoresizingMask(A::FlexibleLeftMargin | A::FlexibleRightMargin);
    addSubview(m_viewerLabel);

    // Has to come after all the buttons and the label exist, since it reads the frames of
    // Previous, Play, Next and the label without a null test.
    fixButtonsInToolbars();
    setHidden(true);
}

// -- The list. ------------------------------------------------------------------------------------

void ViewerView::loadImages()
{
    // Cleared before the query, so a failed load leaves an empty list and not the shots of another
    // folder.
    m_images.clear();
    int folder = xs().getSetting("currentFolder").intValue();
    // All four placeholders receive this same value, so the IN list matches a single status.
    auto const ready = Value(int(core::persistence::kImageStatusReady));
    // Folder 0 stands for every folder; any other number is matched by its key, for example 7 as
    // "DBFolder-7". Ordering by pk fixes the page order, which the indexes rely on.
    auto found = folder == 0
        ? DBImage::queryByCriteria(" WHERE img_status IN (?,?,?,?) ORDER BY pk", { ready, ready, ready, ready })
        : DBImage::queryByCriteria("WHERE img_status IN (?,?,?,?) AND img_folder = ? ORDER BY pk",
            { ready, ready, ready, ready, Value("DBFolder-" + std::to_string(folder)) });
    if (found.has_value())
        m_images = std::move(found.value());
    else
        foundation::log("viewer: cannot load the shots: " + found.error().message);
    // The content width follows the number of shots, so it is set on each load, also after a
    // failed one, when it becomes 0.
    m_pagingScrollView->setContentSize(contentSizeForPagingScrollView());
    clampVisibleIndex();
}

// The list may have changed since the index was set (the editor's return keeps it).
void ViewerView::clampVisibleIndex()
{
    // Index 5 in a list that has shrunk to 3 shots becomes 2, and an empty list gives 0. kNoIndex
    // is kept, so "nothing chosen yet" survives a reload.
    int n = int(m_images.size());
    if (m_visibleImageIndex == kNoIndex)
        return;
    m_visibleImageIndex = n == 0 ? 0 : std::clamp(m_visibleImageIndex, 0, n - 1);
}

// Searches the loaded list, so loadImages has to run first. An unknown pk selects the first shot.
// Only the index changes: scrolling and filling the pages are left to the caller.
void ViewerView::setVisibleImageWithPk(int pk)
{
    m_visibleImageIndex = 0;
    for (std::size_t i = 0; i < m_images.size(); ++i)
        if (m_images[i]->pk() == pk) {
            m_visibleImageIndex = int(i);
            break;
        }
}

std::optional<std::string> ViewerView::imageNameAtIndex(unsigned index) const
{
    if (index >= m_images.size())
        return std::nullopt;
    return m_images[index]->imgName();
}

// Looks at the loaded list only, so with a folder open, deleted shots of other folders do not
// count.
bool ViewerView::isTrashFilled() const
{
    return std::any_of(m_images.begin(), m_images.end(), [](auto const& image) { return image->imgDeleted() > 0; });
}

// -- Paging geometry. -----------------------------------------------------------------------------

Rect ViewerView::frameForPagingScrollView() const
{
    // Half a gap wider than the view on each side: a width of 320 gives x = -10 and width 340.
    // Paging moves by this width, so each shot comes to rest filling the screen while the gap of
    // 20 lies outside it.
    auto b = bounds();
    return { b.x() - kPageGap / 2, b.y(), b.width() + kPageGap, b.height() };
}

// In the paging view's content coordinates. With a slot of 340, index 2 starts at 680 + 10 = 690
// and is 320 wide, the view's own width.
Rect ViewerView::frameForPageAtIndex(int index) const
{
    auto paging = frameForPagingScrollView();
    double slot = paging.width();
    return { slot * index + kPageGap / 2, paging.y(), slot - kPageGap, paging.height() };
}

Size ViewerView::contentSizeForPagingScrollView() const
{
    auto paging = frameForPagingScrollView();
    return { paging.width() * double(m_images.size()), paging.height() };
}

// The page is widened by half a gap on each side to its whole slot, 680 to 1020 for index 2, so
// that the scroll stops exactly on a page boundary. Does nothing for an empty list or while no
// index is set.
void ViewerView::scrollToVisibleImage(bool animated)
{
    if (m_images.empty() || m_visibleImageIndex < 0)
        return;
    auto page = frameForPageAtIndex(m_visibleImageIndex);
    m_pagingScrollView->scrollRectToVisible(page.insetBy(-kPageGap / 2, 0), animated);
}

// Fills the pages for the visible shot and its two neighbours. Three consecutive indexes always
// differ in i % 3, so they never compete for a slot. Going from shot 4 to 5 changes the range from
// 3, 4, 5 to 4, 5, 6, and only slot 0 is reloaded, from shot 3 to 6.
void ViewerView::updateImages(bool force)
{
    int n = int(m_images.size());
    // Without force, a page whose index matches is left as it is. After a new list or a new size
    // that match proves nothing, so force empties the pages first and every one in range is filled
    // again.
    if (force || n == 0) {
        // Emptied pages show nothing of an earlier list.
        for (int k = 0; k < 3; ++k) {
            page(k).setIndex(ViewerImageScrollView::kNoShot);
            page(k).setFrame({});
            page(k).removeOriginalImageView();
            page(k).setDeleted(false);
            page(k).updateDeleted();
            hdrImageView(k).setHidden(true);
        }
    }
    if (n == 0 || m_visibleImageIndex < 0) {
        updatePrevNext();
        return;
    }
    int v = std::clamp(m_visibleImageIndex, 0, n - 1);
    int o = xs().getOrientation();
    // The range is cut at both ends of the list, so at the first or last shot one slot is not
    // visited and keeps what it held.
    for (int i = std::max(v - 1, 0); i <= std::min(v + 1, n - 1); ++i) {
        auto& p = page(i % 3);
        auto const& image = m_images[std::size_t(i)];
        p.pausePlayback();
        // The page already holds this shot. A neighbour goes back to its default zoom for when it
        // is reached again, while the visible page keeps the user's zoom.
        if (p.index() == i) {
            if (i != v)
                p.zoomToDefault();
            continue;
        }
        p.setAlpha(1);
        p.setOrigWidth(image->imgWidth());
        p.setOrigHeight(image->imgHeight());
        p.setPathToOriginalImage(xs().getPathToOriginalImageWithDBImage(*image));
        p.setIndex(i);
        p.setFrame(frameForPageAtIndex(i));
        p.setDeleted(image->imgDeleted() > 0);
        // A shot without a name has no preview to look up; the page is then given a null image,
        // which replaces that of its previous shot.
        auto name = image->imgName();
        p.displayImage(name ? xs().getPreview(*name) : nullptr);
        // A reused page may still hold the player and timeline of its former shot, so both are
        // dropped before the page is set up as video or photo.
        p.releaseVideoPlayback();
        p.releaseVideoTimeline();
        auto& badge = hdrImageView(i % 3);
        if (isHdr(*image)) {
            auto f = p.frame();
            // The badge is a sibling of the page, not its child, so it is placed in content
            // coordinates: 80 wide and centred, at 690 + 160 - 40 = 810 for index 2 upright. It
            // sits 10 points higher when the screen is on its side.
            badge.setFrame({ f.x() + f.width() / 2 - 40, (o == 3 || o == 4) ? 40.0 : 50.0, 80, 37 });
            badge.setHidden(false);
        } else {
            badge.setHidden(true);
        }
        if (isVideo(*image))
            p.updateForVideo();
        else
            p.updateForPhoto();
        updateDeleteButton();
    }
    if (isVideo(*m_images[std::size_t(v)])) {
        updateVideoTimeline(1.0, v);
        createVideoSlider();
    } else {
        hideVideoSlider();
    }
    updateViewerLabel();
    updatePrevNext();
}

// Runs on each scroll event and moves the index by at most one per call; after a long jump the
// following events catch up. The flag keeps a small wobble round a boundary from turning the page.
void ViewerView::tilePages()
{
    // Resizing during a turn moves the bounds, which would otherwise be read as a page turn.
    if (m_isRotating)
        return;
    int n = int(m_images.size());
    auto b = m_pagingScrollView->bounds();
    // Guards the division below; written as a negation, it also rejects a NaN width.
    if (n == 0 || !(b.width() > 0))
        return;
    // The position in pages: with a width of 340, an offset of 680 gives 2.0.
    double at = b.x() / b.width();
    int v = m_visibleImageIndex;
    int candidate = int(std::floor(at));
    candidate = std::clamp(candidate, v - 1, v + 1);
    candidate = std::max(candidate, 0);
    if (candidate >= n)
        candidate = n - 1;
    // From shot 2, a change is allowed past 2.9 forwards or 1.1 backwards. Because of the floor,
    // the forward turn happens only at 3.0, but the backward one as soon as 1.1 is passed. The
    // flag stays set until a turn uses it up.
    if (std::abs(at - v) > 0.9)
        m_visibleImageIndexAllowChange = true;
    if (candidate != v && m_visibleImageIndexAllowChange) {
        m_visibleImageIndex = candidate;
        updateImages(false);
        m_visibleImageIndexAllowChange = false;
    }
}

// Null when the index lies outside the list, and also while no page has been filled for it yet, so
// callers test the result.
ViewerImageScrollView* ViewerView::getVisibleScrollView() const
{
    if (m_visibleImageIndex < 0 || m_visibleImageIndex >= int(m_images.size()))
        return nullptr;
    ViewerImageScrollView* found = nullptr;
    for (auto const& p : m_imageScrollViews)
        if (p->index() == m_visibleImageIndex)
            found = p.get();
    return found;
}

void ViewerView::scrollViewDidScroll(ui::ScrollView& view)
{
    if (&view == m_pagingScrollView.get())
        tilePages();
}

void ViewerView::scrollViewDidEndScrollingAnimation(ui::ScrollView&)
{
    later(0.1, "scrollViewDidEndScrollingAnimation2", &ViewerView::scrollViewDidEndScrollingAnimation2);
}

// -- Label and buttons. ---------------------------------------------------------------------------

void ViewerView::updateViewerLabel()
{
    int n = int(m_images.size());
    // The index counts from 0 and the label from 1, so index 0 of 12 reads "1 of 12".
    if (n > 0)
        m_viewerLabel->setText(
            foundation::localizedFormat("ViewerLabel", "%d of %d", { Value(m_visibleImageIndex + 1), Value(n) }));
    else
        m_viewerLabel->setText(foundation::localizedString("Empty"));
    // No trim rectangle is shown.
    m_showVideoTime = false;
}

// With 12 shots, Previous is off at index 0 and Next at 11. At index 0 both are off for a single
// shot and for an empty list.
void ViewerView::updatePrevNext()
{
    int n = int(m_images.size());
    m_prevButton->setEnabled(m_visibleImageIndex > 0);
    m_nextButton->setEnabled(m_visibleImageIndex < n - 1);
}

// -- Layout and rotation. -------------------------------------------------------------------------

bool ViewerView::isUpright() const
{
    // Orientations 1 and 2 are the upright ones; any other value gets the layout for the side.
    int o = xs().getOrientation();
    return o == 1 || o == 2;
}

// The frame comes first, because the bars, the paging frame and the page frames all derive from
// bounds(). W and H keep the upright size and are only swapped here, 480 x 320 on the side.
// Buttons are not moved, so fixButtonsInToolbars has to follow, as in rotationDidEnd.
void ViewerView::updateSubviews()
{
    if (isUpright()) {
        setFrame({ 0, 0, double(W), double(H) });
        m_toolbarHeight = kToolbarHeight;
    } else {
        setFrame({ 0, 0, double(H), double(W) });
        m_toolbarHeight = kLandscapeToolbarHeight;
    }
    // The bars follow the height just chosen, also on a first opening on the side.
    fixToolbars();
    m_pagingScrollView->setFrame(frameForPagingScrollView());
    m_pagingScrollView->setContentSize(contentSizeForPagingScrollView());
    scrollToVisibleImage(false);
    updateImages(true);
    // Cleared only after the pages are in place, so that tilePages ignores the scroll events the
    // steps above may cause during a rotation.
    m_isRotating = false;
    updateViewerLabel();
}

void ViewerView::fixToolbars()
{
    auto b = bounds();
    double t = m_toolbarHeight;
    m_topToolbar->setFrame({ 0, 0, b.width(), t });
    m_bottomToolbar->setFrame({ 0, b.height() - t, b.width(), t });
}

// Upright, the centre line is 21 above the bottom edge and y = 480 - 21 - 17 + 1 = 443. On the
// side, with height 25 and a bar of 28, 320 - 14 - 12.5 = 293.5 rounds to 294, which keeps the
// button on whole points. x and width are untouched.
void ViewerView::fixButtonInToolbar(ui::View* button)
{
    if (!button)
        return;
    auto f = button->frame();
    double h = isUpright() ? 34 : 25;
    int c = m_toolbarHeight / 2;
    double bottom = bounds().height();
    double y = isUpright() ? bottom - c - h / 2 + 1 : std::round(bottom - c - h / 2);
    button->setFrame({ f.x(), y, f.width(), h });
}

// The same for the top bar: 21 - 17 = 4 upright, and 14 - 12.5 = 1.5, rounded to 2, on the side.
void ViewerView::fixButtonInTopToolbar(ui::View* button)
{
    if (!button)
        return;
    auto f = button->frame();
    double h = isUpright() ? 34 : 25;
    int c = m_toolbarHeight / 2;
    double y = isUpright() ? c - h / 2 : std::round(c - h / 2);
    button->setFrame({ f.x(), y, f.width(), h });
}

void ViewerView::fixButtonsInToolbars()
{
    if (xs().hasCamera())
        fixButtonInToolbar(m_openCameraButton.get());
    fixButtonInToolbar(m_deleteButton.get());
    fixButtonInTopToolbar(m_backButton.get());
    fixButtonInTopToolbar(m_actionButton.get());
    fixButtonInTopToolbar(m_infoButton.get());
    // Previous, Play and Next stay centred on the bottom bar, and the label on the top one, at
    // either bar height.
    double t = m_toolbarHeight;
    // 422 upright and 269 on the side. The buttons are 75 high, so this puts their middle on that
    // of the bar, and they stand out above and below it.
    double playY = bounds().height() - m_toolbarHeight / 2 - 37;
    for (auto const& button : { m_prevButton, m_playButton, m_nextButton }) {
        auto f = button->frame();
        button->setFrame({ f.x(), playY, f.width(), f.height() });
    }
    auto label = m_viewerLabel->frame();
    m_viewerLabel->setFrame({ label.x(), 0, label.width(), t - 2 });
}

// Pairs with rotationDidEnd, which clears the flag set here on every path. The flag goes first
// because pauseAllVideos reads it and then leaves the pages' play buttons alone.
void ViewerView::rotationWillStart(int o)
{
    m_isRotating = true;
    pauseAllVideos();
    hidePopovers();
    hideVideoSlider();
    if (m_images.empty() || isHidden())
        return;
    auto* visible = getVisibleScrollView();
    for (auto const& p : m_imageScrollViews) {
        if (p.get() != visible)
            p->setHidden(true);
        p->rotationWillStart(o);
    }
    // Faded and not hidden, because the hidden state already says whether the shot is HDR. The
    // value 0.01 serves as a mark by which rotationDidEnd finds the badges to restore.
    for (auto const& badge : m_hdrImageView)
        if (badge->alpha() > 0.001)
            badge->setAlpha(0.01);
    bool side = o == 3 || o == 4;
    // The size the screen will have after the turn, given to the pages as the basis of their
    // default scale.
    Size screen = side ? Size { double(H), double(W) } : Size { double(W), double(H) };
    int last = int(m_images.size()) - 1;
    // Only for the last shot when turning to the side: the pages slide left by W / 2, 160 points
    // at W = 320. The shift is temporary, as updateSubviews sets the page frames anew.
    bool shift = side && m_visibleImageIndex == last;
    // The block captures locals by reference, so it may run only during this call and must not be
    // kept.
    ui::ViewAnimation::animateWithDuration(0.3, 0, ui::AnimationCurve::Linear, [&] {
        for (auto const& p : m_imageScrollViews) {
            p->setDefaultScale(screen);
            if (shift)
                p->setFrame(p->frame().offsetBy(-double(W / 2), 0));
        }
    });
}

void ViewerView::rotationDidEnd(int o)
{
    if (!isHidden() && !m_images.empty()) {
        for (auto const& p : m_imageScrollViews) {
            p->setHidden(false);
            p->rotationDidEnd(o);
        }
        for (auto const& badge : m_hdrImageView)
            if (badge->alpha() > 0.0099 && badge->alpha() < 0.011)
                badge->setAlpha(1);
        // Chooses the toolbar height for the new orientation, so it has to run before the bars and
        // buttons are placed.
        updateSubviews();
        fixToolbars();
        fixButtonsInToolbars();
    }
    // Also reached when the view is hidden or the list empty, where updateSubviews did not run;
    // otherwise tilePages would stay switched off.
    m_isRotating = false;
}

// -- Playback hooks. ------------------------------------------------------------------------------

void ViewerView::videoPlaybackStarted()
{
    m_playButton->setImage(ui::ImageRef::named("StuPause.png"), ui::ControlState::Normal);
    m_playButton->setImage(ui::ImageRef::named("StuPausePressed.png"), ui::ControlState::Highlighted);
    cancelHideToolbarsDelayed();
    hideToolbars();
    // There may be no visible page, so the view keeps its own playing flag, which is set either
    // way.
    if (auto* visible = getVisibleScrollView())
        visible->setVideoPlaying(true);
    m_videoPlaying = true;
    m_showVideoTime = true;
}

void ViewerView::videoPlaybackStopped()
{
    m_playButton->setImage(ui::ImageRef::named("StuPlay.png"), ui::ControlState::Normal);
    m_playButton->setImage(ui::ImageRef::named("StuPlayPressed.png"), ui::ControlState::Highlighted);
    hideToolbarsDelayed();
    if (auto* visible = getVisibleScrollView())
        visible->setVideoPlaying(false);
    m_videoPlaying = false;
    // Brings back the position text and also clears m_showVideoTime, which videoPlaybackStarted
    // had set.
    updateViewerLabel();
}

void ViewerView::pauseAllVideos()
{
    // May be called when nothing plays: it simply puts all pages and the main button into the
    // stopped state.
    for (auto const& p : m_imageScrollViews) {
        p->justPauseVideo();
        if (!m_isRotating)
            p->showPlayVideoButton();
    }
    videoPlaybackStopped();
    // videoPlaybackStopped clears the flag of the visible page only, so the neighbours are cleared
    // here.
    for (auto const& p : m_imageScrollViews)
        p->setVideoPlaying(false);
}

// -- Toolbars. ------------------------------------------------------------------------------------

bool ViewerView::areToolbarsVisible() const { return !m_topToolbar->isHidden(); }

// Must list the same views as hideToolbars, or a view would stay hidden or shown alone.
// areToolbarsVisible asks only the top bar and relies on them changing together. Cancel and Trim
// are left out, so they do not appear with the rest. The null test is for the camera button.
void ViewerView::showToolbars()
{
    for (auto* view : std::initializer_list<ui::View*> { m_topToolbar.get(), m_bottomToolbar.get(), m_backButton.get(),
             m_actionButton.get(), m_infoButton.get(), m_deleteButton.get(), m_openCameraButton.get(), m_playButton.get(),
             m_prevButton.get(), m_nextButton.get(), m_viewerLabel.get() })
        if (view)
            view->setHidden(false);
}

void ViewerView::hideToolbars()
{
    for (auto* view : std::initializer_list<ui::View*> { m_topToolbar.get(), m_bottomToolbar.get(), m_backButton.get(),
             m_actionButton.get(), m_infoButton.get(), m_deleteButton.get(), m_openCameraButton.get(), m_playButton.get(),
             m_prevButton.get(), m_nextButton.get(), m_viewerLabel.get() })
        if (view)
            view->setHidden(true);
}

// -- Entry. ---------------------------------------------------------------------------------------

void ViewerView::prepareToShow(bool trim)
{
    // When opened for trimming, Back and Camera ignore taps, since both check m_buttonsEnabled,
    // and paging is off. Each later call without trim turns all of this on again.
    m_showVideoEditAfterLoading = trim;
    m_buttonsEnabled = !trim;
    m_pagingScrollView->setScrollEnabled(!trim);
    hideVideoSlider();
    hideVideoEditRect();
    // Reloads the list and clamps the index but fills no page; that waits for updateSubviews or
    // updateImages.
    loadImages();
    m_changesDone = false;
    advanceReviewCounter();
}

// The frame may be smaller than the screen here, so the bars are scaled by the same factors. A
// frame of 80 x 120 on 320 x 480 gives 0.25 for both: bars 80 wide and 10.5 high, the lower one at
// y = 0.25 * 438 = 109.5.
void ViewerView::prepareToOpeningAnimation()
{
    auto f = frame();
    double a = f.width() / W, b = f.height() / H;
    double t = m_toolbarHeight;
    m_topToolbar->setFrame({ 0, 0, a * W, b * t });
    m_bottomToolbar->setFrame({ 0, b * (H - t), a * W, b * t });
    fixButtonsInToolbars();
    if (auto* studio = studioScreen())
        studio->setNeedsTableScrollToBottom(true);
    // backToStudioAction passes this on to the studio's readdAllViews, so it stays true after such
    // an opening until it is reset.
    m_changesDone = true;
}

// -- Leaving. -------------------------------------------------------------------------------------

void ViewerView::releasePages()
{
    // Drops pictures and video but resets no page index here, so a later showing has to go through
    // updateImages(true), as updateSubviews does, to fill the pages again.
    for (auto const& p : m_imageScrollViews) {
        p->removeOriginalImageView();
        p->releaseVideoPlayback();
        p->releaseVideoTimeline();
    }
}

void ViewerView::backToStudioAction()
{
    if (!m_buttonsEnabled)
        return;
    releasePages();
    auto keep = shared_from_this(); // the superview may hold the last reference
    removeFromSuperview();
    setHidden(true);
    cancelHideToolbarsDelayed();
    hideInfoPopoverAnimationDidStop();
    // One object under two types: the View pointer serves frame and tree, the StudioScreen pointer
    // the studio's own calls.
    auto* studioView = xs().getStudioView();
    auto* studio = dynamic_cast<kit::StudioScreen*>(studioView);
    if (!studioView || !studio)
        return;
    studio->disableSelectModeFast();
    // The studio takes over the viewer's frame, and with it the current orientation, before its
    // bars and buttons are laid out.
    studioView->setFrame(frame());
    studioView->setHidden(false);
    // The studio's buttons stay off while its views are put back, and are enabled only when that
    // is done.
    studio->disableButtons();
    studio->updateFoldersButton();
    if (auto* root = rootView())
        root->addSubview(studioView->shared_from_this());
    studio->fixToolbars();
    studio->fixButtonsInToolbars();
    studio->readdAllViews(m_changesDone);
    studio->enableButtons();
    studio->updateAddButton(false);
}

void ViewerView::openCameraAction()
{
    if (!m_buttonsEnabled)
        return;
    if (isTrashFilled()) {
        xs().startSpinnerWithText(foundation::localizedString("Emptying the trash"), true);
        // The purge blocks the main thread, so it starts from a later turn of the run loop, which
        // gives the spinner a chance to be drawn first.
        later(0.01, "emptyTheTrash", &ViewerView::emptyTheTrash);
        return;
    }
    openCameraAction2();
}

// Runs on the main loop and holds it until done: a purge of 0.3 s is followed by a sleep of 0.5 s,
// one of 1.2 s by none.
void ViewerView::emptyTheTrash()
{
    auto& loop = foundation::RunLoop::main();
    double started = loop.clock().now();
    xs().purgeDeletedImages();
    double spent = loop.clock().now() - started;
    // The overlay stays at least 0.8 s, so that it is seen.
    if (spent < 0.8)
        loop.sleep(0.8 - spent);
    xs().stopSpinnerSmooth(0.3f);
    // Waits as long as the spinner's fade takes, so the camera opens after it.
    later(0.3, "openCameraAction2", &ViewerView::openCameraAction2);
}

void ViewerView::openCameraAction2()
{
    if (auto* root = xs().getRootViewController())
        root->rotateToDeviceOrientation(ui::Orientation::Portrait);
    auto* screens = kit::applicationScreens();
    ui::View* camView = screens ? screens->initCamInterfaceView() : nullptr;
    // Falls back to the camera view that already exists when the screens object is absent or
    // returns none.
    if (!camView)
        camView = xs().getCamInterfaceView();
    auto* camera = dynamic_cast<kit::CameraScreen*>(camView);
    if (!camView || !camera)
        return; // no camera screen to return to: the viewer stays
    auto* rotating = dynamic_cast<kit::InterfaceRotating*>(camView);
    // Kept in a member because showCameraAnimationDidStop2, which runs after the animation, needs
    // the same answer. A rotating camera view goes into the root view, any other directly into the
    // window.
    m_cameraReturnRotates = rotating && rotating->rotateInterface();
    ui::View* container = m_cameraReturnRotates ? rootView() : static_cast<ui::View*>(appWindow());
    if (container) {
        container->addSubview(camView->shared_from_this());
        // The viewer has to lie above the camera view, so that it is seen shrinking onto the
        // thumbnail.
        container->bringSubviewToFront(this);
    }
    releasePages();
    camera->readdAllViews();
    // Read after readdAllViews, so that the frame comes from the camera's restored layout.
    auto target = camera->getThumbnailFrame();
    std::weak_ptr<View> weak = weak_from_this();
    ui::ViewAnimation::animateWithDuration(
        0.3, [&] { setFrame(target); },
        [weak](bool) {
            if (auto self = std::static_pointer_cast<ViewerView>(weak.lock()))
                self->showCameraAnimationDidStop();
        });
}

void ViewerView::showCameraAnimationDidStop()
{
    for (auto const& p : m_imageScrollViews)
        p->removeOriginalImageView();
    // Removal from the superview may drop the last other reference, and the rest of the function
    // still uses the object. The delayed step holds the view only weakly, so it runs only if
    // someone else still owns the view after this returns.
    auto keep = shared_from_this();
    removeFromSuperview();
    setHidden(true);
    cancelHideToolbarsDelayed();
    hideInfoPopoverAnimationDidStop();
    later(0.02, "showCameraAnimationDidStop2", &ViewerView::showCameraAnimationDidStop2);
}

void ViewerView::showCameraAnimationDidStop2()
{
    auto* screens = kit::applicationScreens();
    auto* controller = screens ? screens->camViewController() : nullptr;
    auto* win = appWindow();
    // Controller, window, root and camera are each tested on their own, so one that is absent
    // skips only its own step.
    if (controller) {
        controller->readdAllViews();
        if (auto view = controller->controllerView(); view && win)
            win->addSubview(view);
    }
    if (auto* root = rootView(); root && win)
        win->bringSubviewToFront(root);
    if (auto* camera = cameraScreen())
        camera->updateButtonVisibility();
    // The root is hidden only when the camera view was put directly into the window. A rotating
    // one is inside the root view and would vanish with it.
    if (!m_cameraReturnRotates)
        if (auto* root = rootView())
            root->setHidden(true);
}

} // namespace viewer
