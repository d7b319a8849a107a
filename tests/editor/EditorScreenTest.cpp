/*
 * Drives the editor through its actions and checks what a user would notice: frames, rows of
 * tools, working buffers, the banner, the hint and the way back. A test picks a shot with photo(),
 * opens it with the fixture's open(), acts, and then moves the test clock with settle(), because
 * slides, fades and tool changes end in delayed steps. How far the clock has moved is therefore
 * part of many expectations, and changing one wait shifts those after it. Frames are in points on
 * a 320 x 480 screen, which rotate() can turn to 480 x 320.
 */
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Toolbar.h"
#include "tests/editor/EditorFixture.h"

namespace testing_support::editor {
namespace {

using geometry::Rect;

class EditorScreenTest : public EditorTest {
protected:
    // Gives the first match in library order, so the same shot comes back on each call with the
    // same argument. Without a match it gives null, which open() cannot take.
    std::shared_ptr<DBImage> photo(bool portrait)
    {
        for (auto const& s : library->shots())
            if (s.ready() && !s.video && !s.trashed && s.folder == 1 && s.portrait == portrait)
                return record(s.pk);
        return nullptr;
    }
    // A picture of w x h points shown by the editor's image view.
    void show(double w, double h)
    {
        // Each byte is 200, an even grey; with RGBX the fourth byte is not read as alpha. The
        // sizes must be whole numbers, as they are cut to int. The pixels have to be copied into
        // the image, since this vector ends with the function.
        std::vector<std::uint8_t> px(std::size_t(w * h * 4), 200);
        auto image = graphics::Image::copy(px.data(), int(w), int(h), std::size_t(w) * 4, graphics::PixelLayout::RGBX);
        // Only the picture is changed here. The view's frame stays as it was until
        // updateSubviews() lays it out again.
        editor->editorImageView()->setImage(ui::ImageRef(image));
    }
    void rotate(ui::Orientation o)
    {
        // The device turns first, because the root controller takes its new orientation from it.
        // The editor is then told before and after the controller's turn, with the same code both
        // times.
        ui::DeviceOrientation::current().setOrientation(o);
        int const code = int(o);
        editor->rotationWillStart(code);
        screens->m_root->attemptRotationToDeviceOrientation();
        editor->rotationDidEnd(code);
    }
};

TEST_F(EditorScreenTest, TheImageAreaAndThePictureFitIt)
{
    open(photo(true));
    EXPECT_EQ(editor->topToolbarHeight(), 42);
    // (15, 42 + 15, 320 - 30, 480 - 42 - 48 - 30)
    Rect const area { 15, 57, 290, 360 };
    EXPECT_EQ(editor->getImageAreaRect(), area);
    struct Row {
        char const* name;
        double w, h;
        Rect fitted;
        bool quarterTurn = false;
    };
    // The smaller of the two ratios sets the size and the rest is split evenly. 400 x 200 in 290 x
    // 360 takes 290 / 400 = 0.725, so it is 145 high and starts at 57 + 107.5 = 164.5, rounded to
    // 165. 100 x 400 takes 0.9, so it is 90 wide and starts at 15 + 100 = 115. With a quarter turn
    // 400 x 200 counts as 200 x 400: 0.9 again, 180 x 360, starting at 15 + 55 = 70.
    Row const rows[] = {
        { "wider than the area", 400, 200, { 15, 165, 290, 145 } },
        { "taller than the area", 100, 400, { 115, 57, 90, 360 } },
        { "exactly the area's shape", 290, 360, { 15, 57, 290, 360 } },
        { "a quarter turn of a wide picture", 400, 200, { 70, 57, 180, 360 }, true },
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        show(r.w, r.h);
        // The turn is read from the view's transform and not from the picture, so it is set on
        // each row, which also clears the one of the row before.
        editor->editorImageView()->setTransform(
            r.quarterTurn ? geometry::AffineTransform::makeRotation(M_PI / 2) : geometry::AffineTransform::identity());
        EXPECT_EQ(editor->getEditorImageViewRect(), r.fitted);
    }
    // Takes away the last row's quarter turn before the layout, so the frame read next is that of
    // an upright view.
    editor->editorImageView()->setTransform(geometry::AffineTransform::identity());
    editor->updateSubviews();
    Rect const f = editor->editorImageView()->frame();
    // The shadow reaches 16 points past the picture on each side, hence 32 more in width and
    // height.
    EXPECT_EQ(editor->getEditorShadowImageViewRect(), (Rect { f.x() - 16, f.y() - 16, f.width() + 32, f.height() + 32 }));
}

TEST_F(EditorScreenTest, LandscapeToolbarsCellsAndButtons)
{
    open(photo(false));
    // Portrait: cells of 100 in three columns.
    EXPECT_EQ(editor->getThumbnailFrame(0), (Rect { 5, 50, 100, 100 }));
    // Cells are 100 plus a gap of 5. Index 5 is column 2, row 1: x = 5 + 2 * 105 = 215, y = 50 +
    // 105 = 155.
    EXPECT_EQ(editor->getThumbnailFrame(5), (Rect { 215, 155, 100, 100 }));
    EXPECT_EQ(editor->getThumbnailFrame(8), (Rect { 215, 260, 100, 100 }));
    // Centred in the 42 high bar: (42 - 34) / 2 = 4. The Save button mirrors it at the right edge:
    // 320 - 60 - 5 = 255.
    EXPECT_EQ(editor->backButton()->frame(), (Rect { 5, 4, 60, 34 }));
    EXPECT_EQ(editor->saveButton()->frame(), (Rect { 255, 4, 60, 34 }));
    // Five buttons share the 320 points in steps of 64. Each is 66 wide and the first starts at
    // -1, so neighbours overlap by two points and the outer ones pass the screen's edges by one.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(editor->bottomButton(i)->frame(), (Rect { -1 + 64.0 * i, 0, 66, 48 })) << i;
    auto probe = ui::View::create({ 0, 0, 40, 40 });
    editor->fixButtonInToolbar(probe.get());
    // The bottom bar's middle is 480 - 24 = 456; less half the height of 34 and plus 1 gives 440.
    // The x and the width of the view are left alone.
    EXPECT_EQ(probe->frame(), (Rect { 0, 480 - 24 - 17 + 1, 40, 34 }));

    rotate(ui::Orientation::LandscapeLeft);
    EXPECT_EQ(editor->topToolbarHeight(), 28);
    EXPECT_EQ(editor->frame(), (Rect { 0, 0, 480, 320 }));
    EXPECT_EQ(editor->topToolbar()->frame(), (Rect { 0, 0, 480, 28 }));
    EXPECT_EQ(editor->bottomToolbar()->frame(), (Rect { 0, 272, 480, 48 }));
    EXPECT_EQ(editor->getImageAreaRect(), (Rect { 15, 43, 450, 320 - 28 - 48 - 30 }));
    EXPECT_EQ(editor->getThumbnailFrame(0), (Rect { 25, 33, 82, 82 }));
    // On its side the grid has five columns in steps of 87, so index 7 is column 2, row 1. Five
    // cells and four gaps take 430 of the 480 points, leaving 25 on either side.
    EXPECT_EQ(editor->getThumbnailFrame(7), (Rect { 25 + 87 * 2, 33 + 87, 82, 82 }));
    EXPECT_EQ(editor->backButton()->frame().height(), 25);
    // The 25 high button is centred in the 28 high bar: 14 - 12.5 = 1.5, which rounds to 2.
    EXPECT_EQ(editor->backButton()->frame().y(), std::round(14 - 12.5));
    // The upright call changed the height to 34, so the probe is put back to show that the height
    // is set anew.
    probe->setFrame({ 0, 0, 40, 40 });
    editor->fixButtonInToolbar(probe.get());
    // 320 - 24 - 12.5 = 283.5 rounds to 284. The extra point of the upright layout is not added
    // here.
    EXPECT_EQ(probe->frame(), (Rect { 0, std::round(320 - 24 - 12.5), 40, 25 }));
}

TEST_F(EditorScreenTest, WorkingBuffersFollowTheCroppedPictureAndWrapWithoutACopy)
{
    auto image = photo(true);
    open(image);
    auto size = editor->editorImageCropped()->size();
    EXPECT_EQ(editor->workingWidth(), int(size.width));
    EXPECT_EQ(editor->workingHeight(), int(size.height));
    // The medium preview: the longer side 512 on a retina phone.
    EXPECT_EQ(std::max(size.width, size.height), 512);
    ASSERT_NE(editor->editorImageAdjusted(), nullptr);
    // The image reads straight from the working buffer, so a write to the bytes changes the
    // picture without a new image. That also means the buffer has to stay alive as long as the
    // image is drawn.
    EXPECT_EQ(editor->editorImageAdjusted()->bytes(), editor->adjustedImageBytes().get());
    EXPECT_EQ(editor->editorImageView()->image().image(), editor->editorImageAdjusted());
    std::size_t const bytes = std::size_t(editor->workingWidth() * editor->workingHeight() * 4);
    // Straight after opening nothing has been edited, so the source, the adjusted result and the
    // effect's result hold the same bytes.
    EXPECT_EQ(std::memcmp(editor->imageBytes().get(), editor->adjustedImageBytes().get(), bytes), 0);
    EXPECT_EQ(std::memcmp(editor->imageBytes().get(), editor->effectFinalBytes().get(), bytes), 0);

    // A first pixel not opaque makes every alpha 255; an opaque first pixel leaves them as drawn.
    struct Row {
        std::uint8_t firstAlpha;
        std::uint8_t otherAlpha;
        std::uint8_t expectedOther;
    };
    // The first pixel alone decides for the whole picture. In the first row it has alpha 10, so
    // the others go from 40 to 255; in the second it has 255, and the others keep their 40.
    for (auto r : { Row { 10, 40, 255 }, Row { 255, 40, 40 } }) {
        std::vector<std::uint8_t> px(7 * 5 * 4, 100);
        for (std::size_t i = 3; i < px.size(); i += 4)
            px[i] = r.otherAlpha;
        // Must follow the loop, which has just written the other alpha into this pixel too.
        px[3] = r.firstAlpha;
        // Straight alpha of equal colour and alpha draws back as it is.
        for (std::size_t i = 0; i < px.size(); i += 4)
            px[i] = px[i + 1] = px[i + 2] = px[i + 3];
        // A stride of 28 is 7 pixels of 4 bytes. Setting the cropped image does not stand for new
        // buffers: recreateAdjustedImage() is called to build them, and the size and bytes are
        // read only after it.
        editor->setEditorImageCropped(graphics::Image::copy(px.data(), 7, 5, 28, graphics::PixelLayout::RGBAPremultiplied));
        editor->recreateAdjustedImage();
        ASSERT_EQ(editor->workingWidth(), 7);
        EXPECT_EQ(editor->imageBytes()[3], r.firstAlpha == 255 ? 255 : 255);
        // Byte 4 * 10 + 3 is the alpha of pixel 10, in the second row of the 7 wide picture, well
        // away from the pixel that decides.
        EXPECT_EQ(editor->imageBytes()[4 * 10 + 3], r.expectedOther) << int(r.firstAlpha);
    }
}

TEST_F(EditorScreenTest, RowsHoldTheirItemsAndTags)
{
    open(photo(true));
    struct Row {
        int tool, items;
    };
    // The number of items in each tool's row. The content width follows from it: 12 items give 5 +
    // 62 * 12 + 8 = 757.
    for (auto r : { Row { 0, 12 }, Row { 1, 5 }, Row { 2, 9 }, Row { 3, 8 }, Row { 4, 2 } }) {
        SCOPED_TRACE(r.tool);
        EXPECT_EQ(editor->rowItemCount(r.tool), r.items);
        EXPECT_EQ(editor->bottomScrollView(r.tool)->contentSize().width, 5 + 62 * r.items + 8);
        for (int i = 0; i < r.items; ++i) {
            ASSERT_NE(editor->bottom2Button(r.tool, i), nullptr);
            // The tag carries both tool and item, item 3 of tool 2 being 203, and is the number
            // highlightScrollButton() takes. A row could hold no more than 100 items before its
            // tags ran into the next tool's.
            EXPECT_EQ(editor->bottom2Button(r.tool, i)->tag(), 100 * r.tool + i);
            EXPECT_EQ(editor->bottom2Button(r.tool, i)->frame(), (Rect { 5 + 62.0 * i, 0, 62, 64 }));
            // The label lies over the lower part of its button, from 40 to 56 of the 64 points.
            EXPECT_EQ(editor->bottom2Label(r.tool, i)->frame(), (Rect { 5 + 62.0 * i, 40, 62, 16 }));
        }
    }
    // Effects and Borders have two more buttons at indexes 14 and 15, which rowItemCount() does
    // not count. They sit at the two ends of the screen, the right one at 320 - 62 - 5 = 253.
    for (int tool : { 3, 4 }) {
        EXPECT_EQ(editor->bottom2Button(tool, 14)->tag(), 100 * tool + 14);
        EXPECT_EQ(editor->bottom2Button(tool, 14)->frame().x(), 5);
        EXPECT_EQ(editor->bottom2Button(tool, 15)->tag(), 100 * tool + 15);
        EXPECT_EQ(editor->bottom2Button(tool, 15)->frame().x(), 320 - 62 - 5);
    }
    // Reset selects "Free" in the crop row and the first groups.
    EXPECT_EQ(editor->activeScrollButton(0), 1);
    EXPECT_TRUE(editor->bottom2Button(0, 1)->isSelected());
    EXPECT_EQ(editor->activeScrollButton(3), 0);
    // No item is selected when the value is -1, as in a row whose items act once.
    EXPECT_EQ(editor->activeScrollButton(1), -1);
    // An item that acts once turns green and back 0.1 s later.
    editor->highlightScrollButton(100, false, false);
    EXPECT_EQ(editor->bottom2Label(1, 0)->textColor(), graphics::Color::rgb(0.43, 0.92, 0.15, 1));
    settle(0.1);
    EXPECT_EQ(editor->bottom2Label(1, 0)->textColor(), graphics::Color::rgb(0.6, 0.6, 0.6, 1));
    // The green was only a flash: the item never became the row's selected one.
    EXPECT_EQ(editor->activeScrollButton(1), -1);
}

TEST_F(EditorScreenTest, ToolSwitchingFinishesTheToolBeingLeft)
{
    std::vector<std::string> calls;
    bool cropChanged = false, effectChanged = false;
    // The hooks are set before open(), so the editor already answers to them while it is being
    // prepared. What they record then is dropped by the first tap.
    auto& h = editor->hooks();
    // The name is captured by value because the parameter is gone once note() returns; the log is
    // captured by reference so that all hooks write to the same one.
    auto note = [&](std::string name) { return [&calls, name] { calls.push_back(name); }; };
    h.cropApply = note("cropApply");
    h.hideCropControls = note("hideCropControls");
    h.showCropControls = note("showCropControls");
    h.hideEffectThumbnails = note("hideEffectThumbnails");
    h.hideEffectThumbnailsImmediately = note("hideEffectThumbnailsImmediately");
    h.hideBorderThumbnails = note("hideBorderThumbnails");
    h.hideBorderThumbnailsImmediately = note("hideBorderThumbnailsImmediately");
    // Reads the variable at the moment the editor asks, so the test can change the answer between
    // two taps.
    h.cropChanged = [&] { return cropChanged; };
    h.effectChanged = [&] { return effectChanged; };
    open(photo(true));

    // Taps a tool and tells whether the spinner overlay was up. The spinner is read before the
    // clock moves, as it may be gone after the wait. The 0.5 s then lets the slide end; a tap
    // during a slide would be ignored and the next step would check the wrong tool.
    auto tap = [&](int tool) {
        calls.clear();
        editor->toolAction(tool);
        bool const overlay = x->isSpinnerAnimating();
        settle(0.5);
        return overlay;
    };
    EXPECT_FALSE(tap(0));
    EXPECT_EQ(editor->activeToolbarButton(), 0);
    EXPECT_FALSE(editor->bottomToolbar2below()->isHidden());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "showCropControls"), calls.end());
    // Leaving an unchanged crop: no overlay; the crop is applied all the same.
    EXPECT_FALSE(tap(1));
    // The tool being left must be finished before the new one shows anything, so its hook has to
    // be the first in the log.
    EXPECT_EQ(calls.front(), "cropApply");
    EXPECT_EQ(editor->activeToolbarButton(), 1);
    tap(0);
    // With a changed crop there is work to wait for, and the overlay comes up. The flag is set
    // back at once so that later taps are not affected.
    cropChanged = true;
    EXPECT_TRUE(tap(3));
    cropChanged = false;
    // Effects to Borders at once, Effects to Adjust fading.
    tap(4);
    EXPECT_EQ(calls.front(), "hideEffectThumbnailsImmediately");
    tap(3);
    EXPECT_EQ(calls.front(), "hideBorderThumbnailsImmediately");
    // The same tap from Borders to Effects as before, but now with an effect chosen: the border
    // thumbnails fade out instead of going at once.
    editor->edit().effect = 2;
    tap(4);
    tap(3);
    EXPECT_EQ(calls.front(), "hideBorderThumbnails");
    effectChanged = true;
    EXPECT_TRUE(tap(2));
    EXPECT_EQ(calls.front(), "hideEffectThumbnails");
    effectChanged = false;
    // The open tool's button closes it.
    tap(2);
    // With no tool open the value is -1, and the row under the toolbar is hidden as well.
    EXPECT_EQ(editor->activeToolbarButton(), -1);
    EXPECT_TRUE(editor->bottomToolbar2below()->isHidden());
    // Rotate hands its turn to the overlays.
    tap(1);
    // The turn is put on the view directly, in place of the Rotate buttons. The next tap closes
    // the tool, and leaving it must copy the transform to both overlay views, or they would lie
    // unturned over a turned picture.
    editor->editorImageView()->setTransform(geometry::AffineTransform::makeRotation(M_PI / 2));
    tap(1);
    EXPECT_EQ(editor->editorImageView2()->transform(), editor->editorImageView()->transform());
    EXPECT_EQ(editor->editorImageView3()->transform(), editor->editorImageView()->transform());
}

TEST_F(EditorScreenTest, TapsDuringSlidesAndFadesAreIgnored)
{
    open(photo(true));
    editor->toolAction(2);
    // Long enough for the slide to begin and far too short for it to end, so the next tap falls in
    // the middle of it.
    settle(0.01);
    EXPECT_TRUE(editor->bottomToolbar2Animating());
    EXPECT_EQ(editor->bottomToolbar2ScrollAnimating(), 1);
    editor->toolAction(3);
    settle(0.01);
    EXPECT_EQ(editor->activeToolbarButton(), 2);
    settle(0.3);
    EXPECT_FALSE(editor->bottomToolbar2Animating());
    EXPECT_EQ(editor->bottomToolbar2ScrollAnimating(), 0);
    // Also shows that the ignored tap was dropped and not kept for later: had tool 3 been opened
    // in the meantime, this tap would close it and give -1.
    editor->toolAction(3);
    settle(0.4);
    EXPECT_EQ(editor->activeToolbarButton(), 3);
    // While thumbnail work runs nothing answers, Back included.
    editor->setButtonsEnabled(false);
    editor->toolAction(2);
    settle(0.4);
    EXPECT_EQ(editor->activeToolbarButton(), 3);
    // Leaves an unsaved change, so the checks after Back cover both outcomes: no sheet asks about
    // it, and the editor neither hides nor lets go of its image.
    editor->edit().brightness = 0.2f;
    editor->backToStudioAction();
    settle(0.1);
    EXPECT_EQ(editor->actionSheet(), nullptr);
    EXPECT_FALSE(editor->isHidden());
    EXPECT_NE(editor->editorImage(), nullptr);
}

TEST_F(EditorScreenTest, TheRestoreBannerComesForAnEditedShotOnly)
{
    auto image = photo(true);
    open(image);
    // Just past the 1.0 s at which a banner would start.
    settle(1.1);
    EXPECT_TRUE(editor->restoreInfoView()->isHidden()) << "the file is its kept original";

    editor->edit().brightness = 0.4f;
    editor->saveAction();
    settle(0.05);
    // Reopened after a Save: 1.0 s later, faded in over 1.0 s, 4.0 s on screen, then 1.0 s out.
    settle(0.9);
    EXPECT_TRUE(editor->restoreInfoView()->isHidden());
    // 1.15 s after the save in all, so the banner has started; it counts as shown while it is
    // still fading in.
    settle(0.2);
    EXPECT_FALSE(editor->restoreInfoView()->isHidden());
    // Brings the clock to 5.95 s, just short of the 1.0 + 1.0 + 4.0 = 6.0 s at which the fade out
    // begins.
    settle(1.0 + 3.8);
    EXPECT_FALSE(editor->restoreInfoView()->isHidden());
    // At 7.45 s the fade out, which ends at 7.0 s, is over.
    settle(1.5);
    EXPECT_TRUE(editor->restoreInfoView()->isHidden());
    // The fade ends at zero, so alpha has to be put back to 1 once the view is hidden, or the next
    // banner would start from the wrong value.
    EXPECT_EQ(editor->restoreInfoView()->alpha(), 1);

    // A tool button hides it at once.
    editor->prepareToShow(image);
    settle(1.05);
    ASSERT_FALSE(editor->restoreInfoView()->isHidden());
    editor->toolAction(2);
    // Checked without moving the clock, since the banner must go with the tap itself and not by a
    // fade.
    EXPECT_TRUE(editor->restoreInfoView()->isHidden());
    settle(0.5);

    // Never without a kept original, saved or not.
    std::filesystem::remove(keptOriginal(*image));
    editor->prepareToShow(image);
    // The shot is still the edited one from above, so only the lost original can keep the banner
    // away.
    settle(1.5);
    EXPECT_TRUE(editor->restoreInfoView()->isHidden());
}

TEST_F(EditorScreenTest, LeavingReturnsToTheScreenThatOpenedIt)
{
    auto image = photo(true);
    open(image);
    editor->backToStudioAction();
    settle();
    EXPECT_EQ(studio->superview(), root());
    EXPECT_FALSE(studio->isHidden());
    // The whole sequence counts: the buttons are off while the gallery is put in order and come
    // back on near the end. "NO" means the views are added again without fetching the shots anew.
    EXPECT_EQ(studio->calls,
        (std::vector<std::string> { "disableSelectModeFast", "disableButtons", "updateFoldersButton", "fixButtonsInToolbars",
            "readdAllViews:NO", "enableButtons", "updateAddButton" }));

    auto viewer = ViewerStandIn::make();
    studio->viewer = viewer;
    // Taken off the root so that the last checks can tell whether the editor brought the gallery
    // back by mistake on its way to the viewer.
    studio->removeFromSuperview();
    open(image);
    // After open(), which sets it to false.
    editor->setOpenedFromViewer(true);
    editor->backToStudioAction();
    settle();
    EXPECT_EQ(viewer->superview(), root());
    // updateSubviews comes twice, before the rotation pair and again after prepareToShow, and both
    // calls are expected.
    EXPECT_EQ(viewer->calls,
        (std::vector<std::string> { "updateSubviews", "fixButtonsInToolbars", "rotationWillStart", "rotationDidEnd",
            "prepareToShow", "updateSubviews", "hideInfoPopoverAnimationDidStop", "hideActionsPopoverAnimationDidStop",
            "showToolbars" }));
    EXPECT_EQ(studio->superview(), nullptr);
    EXPECT_EQ(editor->superview(), nullptr);
}

TEST_F(EditorScreenTest, TheRevertHintShowsOnTheFirstOpeningOnly)
{
    // Undoes what SetUp stored, so this opening counts as the first.
    x->setSetting(false, "editorInfoDisplayed");
    auto image = photo(true);
    open(image);
    ASSERT_EQ(ui::AlertView::shownAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::shownAlerts()[0]->message(),
        "If you want to revert to original image, please tap on 'Photo Editor' title.");
    ui::AlertView::shownAlerts()[0]->dismiss();
    editor->backToStudioAction();
    settle();
    open(image);
    // Still the one alert dismissed above: the first opening has stored that the hint was seen, so
    // the second adds none.
    EXPECT_EQ(ui::AlertView::shownAlerts().size(), 1u);
    // And the title does nothing for a shot without a kept original.
    std::filesystem::remove(keptOriginal(*image));
    editor->revertToOriginalAction();
    EXPECT_EQ(editor->actionSheet(), nullptr);
}

TEST_F(EditorScreenTest, PressAndHoldComparesOnlyForAdjustAndEffects)
{
    open(photo(true));
    editor->toolAction(2);
    settle(0.5);
    editor->editorImageButtonActionDown();
    // While the finger is down the view shows the picture before adjustments; letting go must
    // bring back the very same adjusted image, not a new copy.
    EXPECT_EQ(editor->editorImageView()->image().image(), editor->editorImageCropped());
    editor->editorImageButtonActionUp();
    EXPECT_EQ(editor->editorImageView()->image().image(), editor->editorImageAdjusted());
    // Each round switches straight from the tool before it, and the wait lets that change settle.
    // The state to compare with is taken only then, or the tool change itself could look like an
    // effect of the press.
    for (int tool : { 0, 1, 4 }) {
        editor->toolAction(tool);
        settle(0.5);
        auto before = editor->editorImageView()->image();
        bool hidden2 = editor->editorImageView2()->isHidden();
        editor->editorImageButtonActionDown();
        EXPECT_EQ(editor->editorImageView()->image(), before) << tool;
        EXPECT_EQ(editor->editorImageView2()->isHidden(), hidden2) << tool;
        // Ends the press within the round, so the next tool does not start with a finger still
        // down.
        editor->editorImageButtonActionUp();
    }
}

} // namespace
} // namespace testing_support::editor
