// The bundle's pictures: the checked-in files are what the generator draws, at both scales, and
// resources/images/ holds nothing else.
#include "tools/artwork/Artwork.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using tools::artwork::Picture;

std::filesystem::path imagesDirectory() { return std::filesystem::path(testing_support::sourceDirectory()) / "resources/images"; }

// Owns one cairo surface and destroys it at the end of its scope; copying is deleted because two
// owners would destroy it twice. Check ok() before reading pixels: cairo reports failure with a
// surface in an error state, not with a null pointer.
struct Surface {
    explicit Surface(cairo_surface_t* s)
        : surface(s)
    {
    }
    ~Surface()
    {
        if (surface)
            cairo_surface_destroy(surface);
    }
    Surface(Surface const&) = delete;
    Surface& operator=(Surface const&) = delete;
    bool ok() const { return surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    std::uint8_t const* row(int y) const
    {
        // Rows are found by the stride, which may exceed width times four when cairo pads them.
        return cairo_image_surface_get_data(surface) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
    }
    cairo_surface_t* surface;
};

// The largest difference of one channel between two surfaces of one size; a PNG of straight
// alpha comes back premultiplied, so faint pixels may round by one.
int largestDifference(Surface const& a, Surface const& b)
{
    // The loops take their bounds from a alone, so b must be at least as large. Bytes are compared
    // one by one, four to a pixel, so a difference in alpha counts like one in a colour.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 4; ++x)
            largest = std::max(largest, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
    return largest;
}

TEST(ArtworkTest, CheckedInPicturesAreWhatTheGeneratorDraws)
{
    std::set<std::string> names;
    for (auto const& picture : tools::artwork::pictures()) {
        EXPECT_TRUE(names.insert(picture.name).second) << picture.name << " is in the table twice";
        for (int scale : { 1, 2 }) {
            auto file = tools::artwork::fileName(picture, scale);
            SCOPED_TRACE(file);
            Surface drawn(tools::artwork::render(picture, scale));
            ASSERT_TRUE(drawn.ok());
            EXPECT_EQ(drawn.width(), picture.width * scale);
            EXPECT_EQ(drawn.height(), picture.height * scale);
            // A second drawing must match byte for byte; if it varied, the comparison with the
            // stored file below would depend on the run.
            Surface again(tools::artwork::render(picture, scale));
            EXPECT_EQ(largestDifference(drawn, again), 0) << "drawing is deterministic";

            Surface stored(cairo_image_surface_create_from_png((imagesDirectory() / file).c_str()));
            ASSERT_TRUE(stored.ok()) << "missing or unreadable; run quillo_make_artwork";
            // The sizes are asserted, not just expected, because largestDifference would read
            // outside the smaller surface if they differed.
            ASSERT_EQ(stored.width(), drawn.width());
            ASSERT_EQ(stored.height(), drawn.height());
            EXPECT_LE(largestDifference(stored, drawn), 1) << "out of date; run quillo_make_artwork";
        }
    }
}

TEST(ArtworkTest, ImagesFolderHoldsOnlyGeneratedPictures)
{
    std::set<std::string> expected;
    for (auto const& picture : tools::artwork::pictures())
        for (int scale : { 1, 2 })
            expected.insert(tools::artwork::fileName(picture, scale));
    std::set<std::string> present;
    for (auto const& entry : std::filesystem::directory_iterator(imagesDirectory()))
        present.insert(entry.path().filename().string());
    // Comparing whole sets catches both a stray entry in the folder and a picture that was not
    // written. Subfolders and hidden files count as entries too.
    EXPECT_EQ(present, expected);
}

TEST(ArtworkTest, FileNamesCarryTheScale)
{
    // The drawing function is empty because the name depends on the picture's name and the scale
    // alone.
    Picture picture { "Knob", 3, 2, [](cairo_t*) {} };
    EXPECT_EQ(tools::artwork::fileName(picture, 1), "Knob.png");
    EXPECT_EQ(tools::artwork::fileName(picture, 2), "Knob@2x.png");
}

TEST(ArtworkTest, PanelCornersAreClearAndItsMiddleIsDark)
{
    for (auto const& picture : tools::artwork::pictures()) {
        if (picture.name != "SpinnerBg")
            continue;
        Surface panel(tools::artwork::render(picture, 2));
        ASSERT_TRUE(panel.ok());
        // Pixels are four bytes in the order B, G, R, A, so offset 3 is alpha and offset 2, read
        // further down, is red.
        auto alphaAt = [&](int x, int y) { return int(panel.row(y)[x * 4 + 3]); };
        int last = panel.width() - 1;
        // The last column's index also serves as the last row's, so this check relies on the
        // picture being square.
        for (auto [x, y] : { std::pair { 0, 0 }, { last, 0 }, { 0, last }, { last, last } })
            EXPECT_EQ(alphaAt(x, y), 0) << x << ", " << y;
        // Above 150 of 255 means the middle is more than about 59 percent opaque, while the
        // corners must be fully clear.
        EXPECT_GT(alphaAt(panel.width() / 2, panel.height() / 2), 150);
        EXPECT_LT(panel.row(panel.height() / 2)[panel.width() / 2 * 4 + 2], 10) << "dark, not tinted";
        // Leaving here makes the FAIL below reachable only when the name is absent, so a renamed
        // picture cannot let the test pass unchecked.
        return;
    }
    FAIL() << "no SpinnerBg in the table";
}

Picture const* findPicture(std::string const& name)
{
    // The result points into the table that pictures() returns, so it is good only while that
    // table lives. The first match wins.
    for (auto const& picture : tools::artwork::pictures())
        if (picture.name == name)
            return &picture;
    return nullptr;
}

TEST(ArtworkTest, CameraScreenPicturesHaveTheirFramesSizes)
{
    // Sizes are those of the table, before scaling: 84 x 54 is drawn as 168 x 108 at scale 2.
    const struct {
        char const* name;
        double width, height;
    } kCases[] = {
        { "CamBottomToolbarBg", 480, 54 },
        { "CamBottomToolbarBg-568h", 568, 142 },
        { "CamBottomToolbarLBg-568h", 568, 54 },
        { "CamBottomToolbarBgLeft", 55, 54 },
        { "CamButtonTakePicture", 84, 54 },
        { "CamButtonTakePictureRed", 84, 54 },
        { "CamButtonModes", 47, 54 },
        { "CamButtonSettings", 64, 54 },
        { "CamModesPopover", 320, 233 },
        { "CamModeStabilizer", 150, 70 },
        { "CamModeTimerHighlighted", 150, 70 },
        { "CamModeHDR", 75, 71 },
        { "CamZoomSliderBg", 24, 284 },
        { "CamHorizon", 230, 11 },
        { "CamHorizonBg", 230, 11 },
        { "CamStabilizerScale", 200, 22 },
        { "CamStabilizer2", 32, 22 },
        { "CamVideoTime", 92, 54 },
        { "CamDefaultThumbnail", 34, 34 },
        { "CamProgressBg", 30, 6 },
        { "EdiSliderBg", 284, 24 },
        { "CamShootSlowShutterStabilizerPressed", 44, 32 },
        { "CamShootVideo2", 44, 32 },
        { "SettingsPopoverBg", 65, 65 },
    };
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        auto picture = findPicture(c.name);
        // The assertion ends the whole test at the first absent name, since the next lines read
        // through the pointer.
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
    }
}

// The shutter's middle: grey for photos, red for video; its icons are white on clear.
TEST(ArtworkTest, ShutterIsRedOnlyInVideoAndItsIconsAreWhite)
{
    // Returns the centre pixel reordered to R, G, B, A. For an 84 x 54 picture at scale 2 that is
    // column 84 of row 54.
    auto middle = [](char const* name) {
        Surface s(tools::artwork::render(*findPicture(name), 2));
        auto p = s.row(s.height() / 2) + s.width() / 2 * 4; // B, G, R, A premultiplied
        return std::array<int, 4> { p[2], p[1], p[0], p[3] };
    };
    auto photo = middle("CamButtonTakePicture");
    // Only red and blue are compared here; green is not looked at.
    EXPECT_LT(std::abs(photo[0] - photo[2]), 20) << "grey";
    auto video = middle("CamButtonTakePictureRed");
    // Premultiplying scales the three colours by the same alpha, so these ratios hold for a
    // translucent pixel as well, apart from rounding.
    EXPECT_GT(video[0], 2 * video[1]);
    EXPECT_GT(video[0], 2 * video[2]);

    for (char const* name : { "CamShoot", "CamShootHDRPressed", "CamShootVideo1" }) {
        SCOPED_TRACE(name);
        Surface icon(tools::artwork::render(*findPicture(name), 2));
        int opaque = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                auto p = icon.row(y) + x * 4;
                // White premultiplied by its alpha has four equal bytes: at alpha 128 it is 128,
                // 128, 128, 128. A grey or tinted pixel has a colour byte below its alpha.
                EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[2] == p[3]) << "white at any alpha, " << x << ", " << y;
                opaque += p[3] > 100;
            }
        // A blank icon would pass the loop above, as four zeros are equal too, so more than 100
        // pixels must have an alpha over 100.
        EXPECT_GT(opaque, 100);
        EXPECT_EQ(icon.row(0)[3], 0) << "clear corner";
    }
}

} // namespace
