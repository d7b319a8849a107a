// The editor drawn on a phone and a tablet, upright and on its side: a shot placed by the fit
// rule (probed at its edges), the Adjust row with the slider panel and the restore banner, then
// the revert sheet. The pictures go to the test output folder to be looked at.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "tests/editor/EditorFixture.h"

namespace testing_support::editor {
namespace {

// One device and orientation to draw. The name serves twice: as it stands in the picture's file
// name, and with underscores in the test's name, so it must differ between rows.
struct Profile {
    char const* name;
    char const* model;
    ui::Orientation orientation;
};

// Feeds the parameter's model to the base SetUp, so the device, window and library are already
// those of the row when the body starts. The orientation is not part of that: SetUp leaves the
// device upright and the test turns it.
class EditorRenderTest : public EditorTest, public ::testing::WithParamInterface<Profile> {
protected:
    char const* model() const override { return GetParam().model; }
};

// Walks the view tree depth first and gathers the names of images that were asked for but not
// found. A hidden image view is not reported itself, yet its children, and those of other hidden
// views, are still visited.
void collectMissing(ui::View& view, std::vector<std::string>& missing)
{
    // An ImageRef that is set but holds no image stands for a name that did not resolve; one that
    // was never set is a view left empty on purpose and is passed over.
    if (auto* image = dynamic_cast<ui::ImageView*>(&view);
        image && !image->isHidden() && image->image().isSet() && !image->image())
        missing.push_back(image->image().missingName());
    for (auto const& child : view.subviews())
        collectMissing(*child, missing);
}

// The rendered pixel at a point, R, G, B.
std::array<int, 3> pixelAt(graphics::Image const& image, double x, double y, double scale)
{
    // Points become pixels by the scale, cut down to whole numbers: x = 16.5 at scale 2 is column
    // 33. There is no range check, so the point must lie inside the image.
    std::uint8_t px[4] = {};
    int const ix = int(x * scale), iy = int(y * scale);
    // The whole picture is read out on each call, which is fine for a few probes but slow for a
    // scan.
    std::vector<std::uint8_t> all(std::size_t(image.width()) * std::size_t(image.height()) * 4);
    image.readPixels(
        { all.data(), image.width(), image.height(), std::size_t(image.width()) * 4, graphics::PixelLayout::RGBAStraight });
    // Rows are packed without padding, four bytes a pixel. In an image 640 wide, column 33 of row
    // 2 starts at (2 * 640 + 33) * 4 = 5252.
    std::memcpy(px, &all[(std::size_t(iy) * std::size_t(image.width()) + std::size_t(ix)) * 4], 4);
    return { px[0], px[1], px[2] };
}

// The sum of the channel differences, from 0 to 765. {200, 100, 50} against {196, 104, 54} gives
// 12, the most still taken as the same colour below.
int distance(std::array<int, 3> a, std::array<int, 3> b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

TEST_P(EditorRenderTest, AShotWithTheAdjustRowSliderBannerAndRevertSheet)
{
    auto const& profile = GetParam();
    ui::DeviceOrientation::current().setOrientation(profile.orientation);
    screens->m_root->attemptRotationToDeviceOrientation();
    double const scale = ui::Device::current().profile().scale;
    // Replaces the editor SetUp made while the device was upright, so this one is created after
    // the turn.
    editor = ::editor::EditorView::create();
    std::shared_ptr<DBImage> image;
    // The same kind of shot for each device: the first ready, untrashed upright photo of folder 1.
    // On a screen lying on its side it leaves wide margins left and right for the outside probes.
    for (auto const& s : library->shots())
        if (s.ready() && !s.video && !s.trashed && s.folder == 1 && s.portrait) {
            image = record(s.pk);
            break;
        }
    ASSERT_NE(image, nullptr);
    open(image);
    int const o = x->getOrientation();
    // The turn took place before this editor was on screen, so the pair is sent by hand, start
    // before end.
    editor->rotationWillStart(o);
    editor->rotationDidEnd(o);
    // A saved change makes the file differ from its kept original, which is what brings the
    // restore banner.
    editor->edit().saturation = 0.3f;
    editor->saveAction();
    settle(0.05);
    ASSERT_TRUE(editor->saved());
    editor->adjustAction();
    settle(0.5);
    // Tags are 100 * tool + item, so 203 is item 3 of tool 2, the Adjust row.
    editor->highlightScrollButton(203, true, true);
    editor->showSlider();
    // The banner starts 1.0 s after the save, needs 1.0 s to fade in and stays 4.0 s. The waits
    // add up to 0.05 + 0.5 + 2.2 = 2.75 s, when it is fully drawn and not yet leaving.
    settle(2.2);
    ui::View::layoutPendingViews();
    ASSERT_FALSE(editor->restoreInfoView()->isHidden());

    auto path = foundation::joinPath(testing_support::testOutputDirectory(), std::string("editor-") + profile.name + ".png");
    ASSERT_TRUE(ui::Renderer::renderToPNG(*editor, path).has_value());
    auto drawn = ui::Renderer::render(*editor);
    ASSERT_NE(drawn, nullptr);

    std::vector<std::string> missing;
    collectMissing(*editor, missing);
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first " << (missing.empty() ? "" : missing[0]);

    // The picture fills the frame the fit rule gives, and nothing of it lies outside.
    auto const frame = editor->editorImageView()->frame();
    EXPECT_EQ(frame, editor->getEditorImageViewRect());
    double const cy = frame.y() + frame.height() * 0.6, cx = frame.x() + frame.width() / 2;
    int const w = editor->workingWidth(), h = editor->workingHeight();
    auto const* adjusted = editor->adjustedImageBytes().get();
    // The same place in the working buffer as (cx, cy) on screen: 60 % down and half across. For
    // 384 x 512 that is row 307, column 192, byte (307 * 384 + 192) * 4 = 472320.
    std::size_t const middle = (std::size_t(h * 6 / 10) * std::size_t(w) + std::size_t(w / 2)) * 4;
    std::array<int, 3> const shown { adjusted[middle], adjusted[middle + 1], adjusted[middle + 2] };
    EXPECT_LE(distance(pixelAt(*drawn, cx, cy, scale), shown), 12);
    // The edge probes are compared with the colour of the middle, not of their own place, so they
    // hold only for a shot of nearly even colour along these lines.
    EXPECT_LE(distance(pixelAt(*drawn, frame.x() + 1.5, cy, scale), shown), 12);
    EXPECT_LE(distance(pixelAt(*drawn, frame.maxX() - 1.5, cy, scale), shown), 12);
    // Two points outside the frame the colour must be clearly another one; a picture drawn wider
    // than its frame would fail here, while one drawn too narrow fails the probes inside.
    EXPECT_GT(distance(pixelAt(*drawn, frame.x() - 2, cy, scale), shown), 30);
    EXPECT_GT(distance(pixelAt(*drawn, frame.maxX() + 2, cy, scale), shown), 30);
    EXPECT_LE(distance(pixelAt(*drawn, cx, frame.maxY() - 1.5, scale), shown), 12);

    // The revert sheet over it.
    editor->hideSlider();
    // Gives the slider time to go before the sheet is opened, so the second picture does not catch
    // it halfway.
    settle(0.7);
    editor->revertToOriginalAction();
    ASSERT_NE(editor->actionSheet(), nullptr);
    ui::View::layoutPendingViews();
    auto sheetPath = foundation::joinPath(testing_support::testOutputDirectory(),
        std::string("editor-") + profile.name + "-revert.png");
    ASSERT_TRUE(ui::Renderer::renderToPNG(*editor, sheetPath).has_value());
}

INSTANTIATE_TEST_SUITE_P(Devices, EditorRenderTest,
    ::testing::Values(Profile { "phone-portrait", "iPhone4,1", ui::Orientation::Portrait },
        Profile { "phone-landscape", "iPhone4,1", ui::Orientation::LandscapeLeft },
        Profile { "tablet-portrait", "iPad3,1", ui::Orientation::Portrait },
        Profile { "tablet-landscape", "iPad3,1", ui::Orientation::LandscapeLeft }),
    [](auto const& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter's name, so
        // "phone-portrait" becomes "phone_portrait".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

} // namespace
} // namespace testing_support::editor
