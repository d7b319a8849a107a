// Every list of the settings popover rendered over the camera screen on the phones, the tablet
// and a phone before the 3GS class, portrait and landscape, with probes of what must show: the
// check mark on the stored row, switch states, the selected segment's tint, the blue feedback
// row, greyed dependants.
#include <gtest/gtest.h>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "tests/camera/screen/SettingsTestSupport.h"
#include "tests/platform/ui/PixelProbe.h"

namespace {

using camera::screen::SettingsList;
using testing_support::ui::isColor;
using testing_support::ui::pixelAt;
using ui::IndexPath;

// The tests build on the shared settings fixture: they open a screen for a device model, store
// settings, show the popover, then bring rows into view and draw the whole window. Settings go in
// before the popover shows because a cell displays the value it was built with, and a probe is
// meaningful only while the probed row is still in view in the picture taken.
class SettingsRenderTest : public testing_support::screen::SettingsTest {
protected:
    // Draws the window twice at scale 1.0, once into the image returned for probing and once into
    // a PNG in the test output directory. The PNG is written only when the first drawing
    // succeeded. The name is part of the path, so a repeated name writes to the same path again.
    std::shared_ptr<graphics::Image> render(std::string const& name)
    {
        auto& window = *delegate->m_window;
        auto image = ui::Renderer::render(window, 1.0);
        EXPECT_TRUE(image) << name;
        if (image) {
            auto path = testing_support::testOutputDirectory() + "/Settings-" + name + ".png";
            EXPECT_TRUE(ui::Renderer::renderToPNG(window, path, { 1.0 }).has_value());
        }
        return image;
    }
    // A point of a table's content in window coordinates.
    geometry::Point inWindow(ui::TableView& table, geometry::Point content) { return table.convertPointToView(content, nullptr); }
};

TEST_F(SettingsRenderTest, EveryListOnEveryScreenClassAndOrientation)
{
    const struct {
        char const* name;
        char const* model;
        std::optional<bool> captureSession;
    } kDevices[] = {
        { "3.5-inch", "iPhone4,1", std::nullopt },
        { "4-inch", "iPhone5,1", std::nullopt },
        { "tablet", "iPad3,1", std::nullopt },
        { "before-3GS", "iPhone1,2", true },
    };
    for (auto const& d : kDevices)
        for (bool landscape : { false, true }) {
            // Device and orientation together keep the picture names apart, for example
            // "4-inch-landscape-root-0" and "4-inch-portrait-root-0".
            std::string base = std::string(d.name) + (landscape ? "-landscape" : "-portrait");
            SCOPED_TRACE(base);
            x->setSetting(1, "HDRAutoManual");
            open(d.model, landscape, d.captureSession, false);
            x->setSetting(2, "quality");
            x->setSetting(1, "autosave");
            x->setSetting(true, "grid");
            x->setSetting(1, "HDRAutoManual");
            x->setSetting(0, "SlowShutterMode");
            x->setSetting(2, "stabilizerSensitivity");
            // The turn is made and given half a second before the popover is shown, so the popover
            // is laid out for landscape from the start instead of being rotated while open.
            if (landscape) {
                turn(ui::Orientation::LandscapeRight);
                mainLoop.advance(0.5);
            }
            screen->showSettingsPopover();
            mainLoop.advance(0.4);
            auto& table = root();
            // The root list, a page at a time.
            int page = 0;
            // Each step is the visible height less one 44-point row, so neighbouring pages share a
            // row and none falls between two pictures. The offset is clamped to the end of the
            // content, and the loop stops after drawing that last page. With a visible height of
            // 400 and a maximum offset of 900, the pages start at 0, 356, 712 and 900. A list with
            // nothing to scroll still gives one page.
            for (double y = 0;; y += table.bounds().height() - 44) {
                double offset = std::min(y, table.maximumContentOffset().y);
                table.setContentOffset({ 0, offset });
                render(base + "-root-" + std::to_string(page++));
                if (offset >= table.maximumContentOffset().y)
                    break;
            }
            const struct {
                IndexPath path;
                char const* name;
            } kLists[] = { { { 1, 0 }, "quality" }, { { 1, 1 }, "quality-burst" }, { { 1, 2 }, "quality-slow-shutter" },
                { { 1, 3 }, "quality-video" } };
            // HDR and slow shutter occupy sections 3 and 4 when HDR is possible, which moves the
            // autosave section to 5. Without them it closes up to 3. The FAQ and About rows are in
            // the section after it.
            int general = x->hdrPossible() ? 5 : 3;
            std::vector<std::pair<IndexPath, std::string>> lists;
            // The quality section is shorter on older devices. With two rows there, only the paths
            // { 1, 0 } and { 1, 1 } are kept, as selecting a row past the count would open no
            // list.
            for (auto const& l : kLists)
                if (l.path.row < table.numberOfRowsInSection(1))
                    lists.push_back({ l.path, l.name });
            lists.push_back({ { general, 0 }, "autosave" });
            lists.push_back({ { general + 1, 0 }, "faq" });
            lists.push_back({ { general + 1, 1 }, "about" });
            for (auto const& [path, name] : lists) {
                // Back to the top first, so that each selection starts from the same position and
                // not from wherever the paging or the preceding selection left the table.
                table.setContentOffset({ 0, 0 });
                select(table, path);
                render(base + "-" + name);
                // Popped without animation, so the root list is on top again at once for the next
                // selection.
                state().navigation->popViewControllerAnimated(false);
            }
            // Ends this screen by hand so the next pass can open another device. The framework
            // runs TearDown once more after the test body, so it has to bear being called again.
            TearDown();
        }
}

TEST_F(SettingsRenderTest, ProbesOfTheRootListAndAQualityList)
{
    open("iPhone4,1", false, std::nullopt, false);
    x->setSetting(true, "grid");
    x->setSetting(false, "sounds");
    x->setSetting(2, "stabilizerSensitivity");
    x->setSetting(1, "HDRAutoManual");
    x->setSetting(2, "quality");
    screen->showSettingsPopover();
    // Lets the showing animation run out, since the probes compare exact positions.
    mainLoop.advance(0.4);
    auto& table = root();

    // The camera section: the grid switch on, the sounds switch off, the stabilizer's third
    // segment in the selected tint.
    auto* grid = controlAt<ui::Switch>(table, { 2, 7 });
    auto* sounds = controlAt<ui::Switch>(table, { 2, 4 });
    auto* stabilizer = controlAt<ui::SegmentedControl>(table, { 2, 5 });
    ASSERT_TRUE(grid && sounds && stabilizer);
    auto image = render("probe-camera");
    // Takes a point in the view's own coordinates to the window's. The picture has one pixel per
    // point, hence the scale of 1. The image is captured by reference, so after each new render
    // the same lambda reads the newest picture.
    auto centreOf = [&](ui::View& view, double dx, double dy) {
        auto p = view.convertPointToView({ dx, dy }, nullptr);
        return pixelAt(*image, p.x, p.y, 1);
    };
    // The two switches are probed at opposite ends: an on switch shows its blue at the left, an
    // off switch its light grey at the right.
    EXPECT_TRUE(isColor(centreOf(*grid, 8, 5), 0.0, 0.5, 0.96, 6)) << centreOf(*grid, 8, 5);
    EXPECT_TRUE(isColor(centreOf(*sounds, 70, 5), 0.93, 0.93, 0.93, 6)) << centreOf(*sounds, 70, 5);
    auto segment = stabilizer->segmentAtIndex(2);
    // Three points in from the segment's corner reads its tint away from the caption in the
    // middle.
    EXPECT_TRUE(isColor(centreOf(*segment, 3, 3), 0.27, 0.58, 0.9, 6)) << centreOf(*segment, 3, 3);
    auto other = stabilizer->segmentAtIndex(0);
    EXPECT_TRUE(isColor(centreOf(*other, 3, 3), 0.34, 0.34, 0.34, 6)) << centreOf(*other, 3, 3);

    // The HDR section: the effect control greyed over the cell's grey.
    auto* effect = controlAt<ui::SegmentedControl>(table, { 3, 2 });
    ASSERT_NE(effect, nullptr);
    image = render("probe-hdr");
    auto greyed = centreOf(*effect->segmentAtIndex(0), 3, 3);
    // The control is drawn at alpha 0.3, so its 0.34 grey mixes with the cell's 0.31: 0.102 +
    // 0.217 = 0.319.
    double expected = 0.3 * 0.34 + 0.7 * 0.31;
    EXPECT_TRUE(isColor(greyed, expected, expected, expected, 6)) << greyed;

    // The blue feedback row.
    auto* feedback = cellAt(table, { 6, 2 });
    ASSERT_NE(feedback, nullptr);
    // A new picture is needed because fetching the feedback row scrolled the table since the last
    // one.
    image = render("probe-feedback");
    EXPECT_TRUE(isColor(centreOf(*feedback, 20, 6), 0.07, 0.35, 0.77, 6)) << centreOf(*feedback, 20, 6);

    // The quality list: the check mark's picture on the stored row only.
    select(table, { 1, 0 });
    auto list = state().listTables.at(SettingsList::Quality);
    // The pushed list has to be laid out before its cells can be asked for.
    list->layoutIfNeeded();
    image = render("probe-quality");
    auto* checked = list->cellForRowAtIndexPath({ 0, 2 });
    auto* unchecked = list->cellForRowAtIndexPath({ 0, 1 });
    ASSERT_TRUE(checked && unchecked);
    auto mark = checked->accessoryView();
    ASSERT_NE(mark, nullptr);
    // Counts the pixels under the accessory view that differ from the cell's 0.31 grey. An
    // accessory view that exists but draws nothing would leave the count at 0, so requiring more
    // than 10 shows that a picture is really there.
    int differing = 0;
    auto b = mark->bounds();
    for (double px = 0; px < b.width(); ++px)
        for (double py = 0; py < b.height(); ++py) {
            auto p = mark->convertPointToView({ px, py }, nullptr);
            auto c = pixelAt(*image, p.x, p.y, 1);
            differing += !isColor(c, 0.31, 0.31, 0.31, 10);
        }
    EXPECT_GT(differing, 10);
    // The unchecked row has no mark to measure, so the centre of the checked row's mark is reused
    // in this cell's coordinates. Plain cell grey there means nothing was drawn.
    auto q = unchecked->convertPointToView({ mark->frame().midX(), mark->frame().midY() }, nullptr);
    EXPECT_TRUE(isColor(pixelAt(*image, q.x, q.y, 1), 0.31, 0.31, 0.31, 6)) << pixelAt(*image, q.x, q.y, 1);
}

} // namespace
