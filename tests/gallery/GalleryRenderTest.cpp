// Screenshots of the gallery over the fixture library on a phone and a tablet, upright and on
// the side, with probes: each slot at x = 79c + 4 shows its shot's colour code in key order, four
// or six to a row; spinners over grey, trashed shots dimmed, the HDR, saved and video badges in
// place; 42- or 28-point toolbars; no placeholder; every text in the string table.
#include <gtest/gtest.h>

#include "gallery/StudioTableView.h"
#include "gallery/StudioTableViewController.h"
#include "gallery/StudioView.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Toolbar.h"
#include "tests/gallery/GalleryFixture.h"

namespace {

using ::gallery::AlbumContentsTableViewCellPortrait;
using ::gallery::StudioView;
using geometry::Rect;

struct Rgb {
    int r, g, b;
};

std::ostream& operator<<(std::ostream& os, Rgb const& c) { return os << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// Takes a position in points and truncates it to a pixel: at scale 2, 0.5 becomes column 1. Bytes
// are stored blue first, hence the reversed indices. The position must lie inside the image.
Rgb probe(graphics::Image const& image, double xPt, double yPt, double scale)
{
    int px = int(xPt * scale), py = int(yPt * scale);
    auto const* p = image.bytes() + std::size_t(py) * image.bytesPerRow() + std::size_t(px) * 4;
    return { p[2], p[1], p[0] };
}

// The tolerance is inclusive and applies to each channel by itself: 84 with tolerance 8 accepts 76
// to 92.
bool near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Agrees to each orientation, so the rotation attempt in the test is not refused by the root.
class TurningRoot final : public ui::ViewController {
public:
    static std::shared_ptr<TurningRoot> make() { return std::shared_ptr<TurningRoot>(new TurningRoot); }
    bool shouldAutorotateToInterfaceOrientation(ui::Orientation) override { return true; }
};

// An empty view that only fills the camera's place in the delegate.
class Camera final : public ui::View, public kit::CameraScreen {
public:
    static std::shared_ptr<Camera> make() { return adopt(new Camera); }

private:
    Camera()
        : View({})
    {
    }
};

struct Profile {
    char const* name;
    char const* model;
    ui::Orientation orientation;
};

class GalleryRenderTest : public testing_support::gallery::GalleryTest, public ::testing::WithParamInterface<Profile> {
protected:
    // The parameter is already set when SetUp() calls this, so the device is configured for the
    // profile before the test body starts.
    char const* model() const override { return GetParam().model; }
};

// Every picture view in the tree that asked for a bundle picture the bundle lacks.
void collectMissing(ui::View& view, std::vector<std::string>& missing)
{
    // A view that was given no picture is passed over; only one whose picture was named but not
    // found counts.
    if (auto* image = dynamic_cast<ui::ImageView*>(&view); image && image->image().isSet() && !image->image())
        missing.push_back(image->image().missingName());
    for (auto const& child : view.subviews())
        collectMissing(*child, missing);
}

TEST_P(GalleryRenderTest, TheGridShowsTheLibraryInKeyOrder)
{
    auto const& profile = GetParam();
    bool side = profile.orientation == ui::Orientation::LandscapeLeft;
    double W = x->deviceW(), H = x->deviceH(), scale = ui::Device::current().profile().scale;
    // Replaces the fixture's 320 x 480 window with one of the profile's size, which the tablet
    // needs.
    screens->m_window = ui::Window::create({ 0, 0, W, H });
    auto root = TurningRoot::make();
    screens->m_root = root;
    screens->m_window->setRootViewController(root);
    screens->m_window->makeKeyAndVisible();
    screens->makeCamera = [] { return Camera::make(); };
    // Runs the factory now, so that camInterfaceView() is not null while the studio is laid out.
    screens->initCamInterfaceView();
    x->setSetting(0, "currentFolder");
    x->setSetting("All folders", "currentFolderName");
    // The order matters: the device turns, the root follows, and only then is the orientation read
    // that the studio is given.
    ui::DeviceOrientation::current().setOrientation(profile.orientation);
    root->attemptRotationToDeviceOrientation();
    int o = x->getOrientation();

    auto studio = StudioView::create();
    screens->m_studio = studio;
    studio->rotationWillStart(o);
    studio->rotationDidEnd(o);
    root->view()->addSubview(studio);
    // Taken after the rotation, so the studio gets the turned bounds.
    studio->setFrame(root->view()->bounds());
    studio->setHidden(false);
    studio->fixToolbars();
    studio->fixButtonsInToolbars();
    studio->updateAddButton(false);
    studio->setNeedsTableScrollToBottom(true);
    studio->readdAllViews(true);
    studio->enableButtons();
    // Lets work waiting on the main loop run, then settles outstanding layouts; the rendering and
    // the frames read below both depend on it.
    mainLoop.advance(2.5);
    ui::View::layoutPendingViews();

    // This rendering is the one probed. The PNG is written for people to look at and is not
    // compared with a stored picture.
    auto image = ui::Renderer::render(*studio);
    ASSERT_NE(image, nullptr);
    auto path = foundation::joinPath(testing_support::testOutputDirectory(), std::string("gallery-") + profile.name + ".png");
    ASSERT_TRUE(ui::Renderer::renderToPNG(*studio, path).has_value());

    // Toolbars.
    double bar = side ? 28 : 42;
    EXPECT_EQ(studio->topToolbar().frame(), (Rect { 0, 0, studio->bounds().width(), bar }));
    EXPECT_EQ(studio->bottomToolbar().frame().height(), bar);
    EXPECT_EQ(studio->bottomToolbar().frame().maxY(), studio->bounds().height());

    auto& grid = studio->tableViewController();
    ASSERT_FALSE(studio->tableView().isHidden());
    int n = grid.getImagesInRow();
    EXPECT_EQ(n, side ? 6 : 4);
    auto listed = library->listed(0);
    ASSERT_EQ(grid.numberOfImages(), int(listed.size()));
    int probed = 0, spinners = 0, trashed = 0, hdr = 0, saved = 0, videos = 0;
    // Only visible rows are walked, and the cast passes over cells that are not photo rows.
    for (auto const& indexPath : studio->tableView().indexPathsForVisibleRows()) {
        auto* cell = dynamic_cast<AlbumContentsTableViewCellPortrait*>(studio->tableView().cellForRowAtIndexPath(indexPath));
        if (!cell)
            continue;
        for (int k = 0; k < n; ++k) {
            // Slots are numbered across, then down: with four to a row, slot 3 of row 2 is shot
            // 11. The last row may be part full, which ends the loop early.
            std::size_t index = std::size_t(indexPath.row * n + k);
            if (index >= listed.size())
                break;
            auto const& shot = listed[index];
            auto& slot = cell->photo(k);
            SCOPED_TRACE(shot.name);
            EXPECT_EQ(slot.frame().x(), 79 * k + 4);
            ASSERT_NE(slot.dbImage(), nullptr);
            EXPECT_EQ(slot.dbImage()->pk(), shot.pk);
            // The rendering has the studio's origin, so slot positions, which move with the
            // table's scrolling, are converted to it before probing.
            auto r = slot.convertRectToView(slot.bounds(), studio.get());
            // Only slots wholly between the toolbars are probed.
            if (r.minY() < bar || r.maxY() > studio->bounds().height() - bar)
                continue;
            ++probed;
            // A shot that is not ready must show only the grey ground, even if it is marked as
            // HDR; the other checks are skipped for it.
            if (!shot.ready()) {
                ++spinners;
                EXPECT_TRUE(near(probe(*image, r.x() + 10, r.y() + 62, scale), { 84, 84, 87 }, 8))
                    << probe(*image, r.x() + 10, r.y() + 62, scale);
                EXPECT_TRUE(slot.hdrImageView()->isHidden());
                continue;
            }
            Rgb code { shot.r, shot.g, shot.b };
            if (shot.trashed) {
                ++trashed;
                // A trashed shot is drawn at 0.4 of its colour: a channel of 200 should read 80,
                // give or take 14. The rim is probed half a point in from the left edge.
                Rgb dim { int(shot.r * 0.4), int(shot.g * 0.4), int(shot.b * 0.4) };
                EXPECT_TRUE(near(probe(*image, r.x() + 12, r.y() + 37, scale), dim, 14))
                    << probe(*image, r.x() + 12, r.y() + 37, scale) << " for " << dim;
                EXPECT_TRUE(near(probe(*image, r.x() + 0.5, r.y() + 37, scale), { 217, 31, 26 }, 30)) << "trash rim";
                EXPECT_TRUE(slot.hdrImageView()->isHidden());
                continue;
            }
            EXPECT_TRUE(near(probe(*image, r.x() + 37, r.y() + 30, scale), code, 26))
                << probe(*image, r.x() + 37, r.y() + 30, scale) << " for " << code;
            if (shot.hdr) {
                ++hdr;
                EXPECT_FALSE(slot.hdrImageView()->isHidden());
                auto badge = slot.hdrImageView()->frame();
                EXPECT_EQ(badge.x(), 0);
                EXPECT_EQ(badge.maxY(), 75);
                // An unhidden view could still draw nothing, so the pixel under the badge must
                // differ from the shot's own colour.
                EXPECT_FALSE(near(probe(*image, r.x() + 2, r.y() + 73, scale), code, 26)) << "HDR badge drawn";
            }
            if (shot.saved) {
                ++saved;
                EXPECT_FALSE(slot.cornerImageView()->isHidden());
                // The saved mark is looked for in the top right corner, as a green pixel.
                EXPECT_TRUE(near(probe(*image, r.x() + 74, r.y() + 1, scale), { 46, 178, 77 }, 30))
                    << probe(*image, r.x() + 74, r.y() + 1, scale);
            }
            if (shot.video) {
                ++videos;
                EXPECT_FALSE(slot.videoView()->isHidden());
                EXPECT_EQ(slot.videoLabel()->text(), "1:15");
            }
        }
    }
    // Guards against an empty pass: if few slots were visible, the loop above would have checked
    // almost nothing. The second sum counts marks, not shots, so a shot both HDR and saved adds
    // two.
    EXPECT_GE(probed, 12);
    EXPECT_GE(spinners + trashed + hdr + saved + videos, 3);

    // The count row at the end.
    auto* count = studio->tableView().cellForRowAtIndexPath({ 0, grid.numberOfRows() });
    ASSERT_NE(count, nullptr);
    // Rows count from 0, so index numberOfRows() is the one after the last photo row. The photo
    // count comes from the grid, while the 12 videos are fixed by the fixture library.
    EXPECT_EQ(count->textLabel().text(), "Photos: " + std::to_string(grid.getPhotosCount()) + ", Videos: 12");

    std::vector<std::string> missing;
    collectMissing(*studio, missing);
    EXPECT_TRUE(missing.empty()) << testing::PrintToString(missing);
}

INSTANTIATE_TEST_SUITE_P(Profiles, GalleryRenderTest,
    ::testing::Values(Profile { "phone-portrait", "iPhone4,1", ui::Orientation::Portrait },
        Profile { "phone-landscape", "iPhone4,1", ui::Orientation::LandscapeLeft },
        Profile { "tablet-portrait", "iPad3,1", ui::Orientation::Portrait },
        Profile { "tablet-landscape", "iPad3,1", ui::Orientation::LandscapeLeft }),
    [](auto const& info) {
        // Parameterised test names may hold only letters, digits and underscores, so
        // "phone-portrait" becomes "phone_portrait" here. The PNG's name keeps the hyphen.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(GalleryStrings, EveryTextOfTheScreensIsInTheTable)
{
    // Reads the table from the source tree, so an edit to the strings is checked directly.
    auto text = foundation::readFile(testing_support::sourceDirectory() + "/resources/strings/en.strings");
    ASSERT_TRUE(text.has_value());
    auto table = foundation::LocalizedStrings::parse(std::string(text.value().begin(), text.value().end()));
    ASSERT_TRUE(table.has_value());
    // English texts serve as their own keys, so each must map to itself. The second argument to
    // lookup() equals none of them, so a lookup that handed it back would fail. A new text on
    // these screens has to be added to this list to be covered.
    for (auto const* key : { "Add", "Select", "Select photos", "All", "Delete", "E-mail", "View", "Edit", "Move to folder",
             "Export", "Loading images", "Loading...", "Emptying the trash",
             "Some images are being processed. Please wait until processing is finished.", "OK", "Photos: %d, Videos: %d" })
        EXPECT_EQ(table.value().lookup(key, "\x01"), key) << key;
}

} // namespace
