/*
 * Checks the preview layer's picture in two ways. One test shows a live session's frame in a view,
 * renders it and measures brightness where bars and the bright window should be. The other needs
 * no session: it hands the layer a frame whose pixels hold their own coordinates and works out,
 * for each shown pixel, which frame pixel belongs there. Both look at the inner picture layer,
 * whose contents are already turned, mirrored and cropped, and whose frame places them.
 */
#include "platform/capture/SampleBuffer.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "tests/platform/capture/CaptureFixture.h"

namespace {

using namespace capture;
using testing_support::capture::CaptureTest;
using testing_support::capture::meanLevel;

class PreviewLayerTest : public CaptureTest { };

// Shows one frame and then changes only the layer's settings, so each new picture must be made
// again from the frame the layer keeps.
void expectEveryShownPixel(int W, int H)
{
    // Asks for 11 spare pixels a row: for W = 37 that is 192 bytes, of which 148 are shown. Code
    // that takes the width for the row length would slip sideways with every row.
    auto frame = PixelBuffer::create(W, H, std::size_t(W + 11) * 4);
    std::size_t const bytesPerRow = frame->bytesPerRow();
    ASSERT_GT(bytesPerRow, std::size_t(W) * 4) << "padded rows";
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < int(bytesPerRow / 4); ++x) {
            auto* p = frame->baseAddress() + std::size_t(y) * bytesPerRow + std::size_t(x) * 4;
            // Blue holds the column and green the row, so both must stay below 256 to be unique.
            // Red tells shown pixels (7) from padding (99).
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = x < W ? 7 : 99, p[3] = 255;
        }
    auto layer = PreviewLayer::create(nullptr);
    layer->showFrame(frame);
    int cases = 0;
    for (auto gravity : { VideoGravity::Resize, VideoGravity::ResizeAspect, VideoGravity::ResizeAspectFill })
        for (auto orientation : { VideoOrientation::Portrait, VideoOrientation::PortraitUpsideDown,
                 VideoOrientation::LandscapeRight, VideoOrientation::LandscapeLeft })
            for (bool mirrored : { false, true })
                for (geometry::Rect bounds : { geometry::Rect { 0, 0, 30, 30 }, geometry::Rect { 0, 0, 50, 13 } }) {
                    layer->setFrame(bounds);
                    layer->setVideoGravity(gravity);
                    layer->setOrientation(orientation);
                    layer->setMirrored(mirrored);
                    auto image = layer->pictureLayerForTesting()->contents();
                    ASSERT_TRUE(image);
                    bool const upright = orientation == VideoOrientation::Portrait
                        || orientation == VideoOrientation::PortraitUpsideDown;
                    // An upright picture is the frame after a quarter turn, so its sides swap: 37
                    // x 22 is shown as 22 x 37.
                    int const dw = upright ? H : W, dh = upright ? W : H;
                    // The part shown: all of it but under fill, where the middle that fits is cut out.
                    int x0 = 0, y0 = 0;
                    // Only the longer direction is cut, equally at both ends. For 37 x 22 turned
                    // upright in 30 x 30 the ratio is 1, 22 / 37 is less, and y0 = lround((37 -
                    // 22) / 2) = lround(7.5) = 8.
                    if (gravity == VideoGravity::ResizeAspectFill) {
                        double const ba = bounds.width() / bounds.height();
                        if (double(dw) / dh > ba)
                            x0 = int(std::lround((dw - dh * ba) / 2));
                        else
                            y0 = int(std::lround((dh - dw / ba) / 2));
                    }
                    // Mismatches are counted and reported once for each combination, not once for
                    // each pixel.
                    int wrong = 0;
                    for (int y = 0; y < image->height(); ++y)
                        for (int x = 0; x < image->width(); ++x) {
                            // Goes back from the shown pixel to the frame: add the crop, undo the
                            // mirroring, undo the turn. Mirroring works on the whole turned width,
                            // so it must follow the crop: with x = 0, x0 = 8 and dw = 37 it gives
                            // column 28.
                            int dx = x0 + x, dy = y0 + y;
                            if (mirrored)
                                dx = dw - 1 - dx;
                            // LandscapeRight keeps the frame as it is. For Portrait the shown
                            // corner 0, 0 comes from sx = 0, sy = H - 1, the frame's bottom left,
                            // which is a quarter turn clockwise.
                            int sx = dx, sy = dy;
                            if (orientation == VideoOrientation::LandscapeLeft)
                                sx = W - 1 - dx, sy = H - 1 - dy;
                            else if (orientation == VideoOrientation::Portrait)
                                sx = dy, sy = H - 1 - dx;
                            else if (orientation == VideoOrientation::PortraitUpsideDown)
                                sx = W - 1 - dy, sy = dx;
                            auto const* p = image->bytes() + std::size_t(y) * image->bytesPerRow() + std::size_t(x) * 4;
                            if (p[0] != sx || p[1] != sy || p[2] != 7)
                                ++wrong;
                        }
                    EXPECT_EQ(wrong, 0) << "gravity " << int(gravity) << " orientation " << int(orientation) << " mirrored "
                                        << mirrored << " bounds " << bounds.width() << " x " << bounds.height();
                    ++cases;
                }
    // Three gravities, four orientations, two mirrorings and two bounds make 48.
    EXPECT_EQ(cases, 48);
}

TEST_F(PreviewLayerTest, TheLatestFrameIsShownWithGravityOrientationAndMirroring)
{
    auto session = runningSession(Preset::Photo);
    auto view = ui::View::create({ 0, 0, 320, 480 });
    auto layer = PreviewLayer::create(session);
    layer->setFrame({ 0, 0, 320, 480 });
    layer->setOrientation(VideoOrientation::Portrait);
    layer->setVideoGravity(VideoGravity::ResizeAspect);
    view->layer().addSublayer(layer);
    // One frame has to pass before the layer has contents to look at.
    frames(1);
    auto picture = layer->pictureLayerForTesting();
    ASSERT_TRUE(picture->contents());
    // 852 × 640 turned upright is 640 × 852: fitted into 320 × 480 it is 320 × 426 with bars.
    EXPECT_EQ(picture->contents()->width(), 640);
    EXPECT_EQ(picture->contents()->height(), 852);
    EXPECT_NEAR(picture->frame().height(), 426, 0.01);
    // The 54 points left over from 480 - 426 are split into two bars of 27.
    EXPECT_NEAR(picture->frame().y(), 27, 0.01);

    std::string const png = testing_support::testOutputDirectory() + "/capture-preview-fit.png";
    ASSERT_TRUE(ui::Renderer::renderToPNG(*view, png).has_value());
    // At scale 1 a pixel is a point, so the rectangles measured below are in the layer's own
    // coordinates.
    auto image = ui::Renderer::render(*view, 1.0);
    ASSERT_TRUE(image);
    // Bars above and below; the window upright lies on the right of the portrait picture.
    EXPECT_LT(meanLevel(image->bytes(), image->bytesPerRow(), 100, 5, 100, 15), 2);
    EXPECT_GT(meanLevel(image->bytes(), image->bytesPerRow(), 230, 220, 20, 40), 150);

    // Fill covers the layer; mirroring moves the window to the left.
    layer->setVideoGravity(VideoGravity::ResizeAspectFill);
    // No further frame is sent, so the new gravity and mirroring must take effect on the one
    // already shown.
    layer->setMirrored(true);
    // Under fill the overhang is cut from the contents, so the picture's frame is exactly the
    // layer's.
    EXPECT_EQ(picture->frame(), (geometry::Rect { 0, 0, 320, 480 }));
    image = ui::Renderer::render(*view, 1.0);
    // Columns 230 to 249 mirrored across 320 are 70 to 89. The strip measured next is where the
    // top bar was, and is now covered by the picture.
    EXPECT_GT(meanLevel(image->bytes(), image->bytesPerRow(), 70, 220, 20, 40), 150);
    EXPECT_GT(meanLevel(image->bytes(), image->bytesPerRow(), 100, 5, 100, 15), 5);
    ASSERT_TRUE(ui::Renderer::renderToPNG(*view, testing_support::testOutputDirectory() + "/capture-preview-fill-mirrored.png")
                    .has_value());
}

// Every pixel of the picture against the frame's pixel it stands for, for each orientation,
// mirroring and gravity, on a frame whose pixels say where they are and whose rows are padded.
TEST_F(PreviewLayerTest, EachShownPixelIsTheFramePixelItStandsFor)
{
    // Whole 8 x 8 tiles and the strips beside them, with vectors and without.
    for (auto [W, H] : { std::pair { 37, 22 }, std::pair { 83, 45 } })
        for (bool vectors : { true, false }) {
            // The checks sit in a helper, so the trace is what tells which size and which path
            // failed. 37 x 22 is 4 x 2 whole tiles with 5 columns and 6 rows over; 83 x 45 is 10 x
            // 5 with 3 and 5 over.
            SCOPED_TRACE(testing::Message() << W << " x " << H << (vectors ? " with vectors" : " without vectors"));
            PreviewLayer::useVectorsForTesting(vectors);
            expectEveryShownPixel(W, H);
        }
    // The switch is static and outlives the test, so it is put back on for whatever runs next in
    // the process.
    PreviewLayer::useVectorsForTesting(true);
}

} // namespace
