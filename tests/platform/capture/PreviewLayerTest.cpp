#include "platform/foundation/Files.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "tests/platform/capture/CaptureFixture.h"

namespace {

using namespace capture;
using testing_support::capture::CaptureTest;
using testing_support::capture::meanLevel;

class PreviewLayerTest : public CaptureTest { };

TEST_F(PreviewLayerTest, TheLatestFrameIsShownWithGravityOrientationAndMirroring)
{
    auto session = runningSession(Preset::Photo);
    auto view = ui::View::create({ 0, 0, 320, 480 });
    auto layer = PreviewLayer::create(session);
    layer->setFrame({ 0, 0, 320, 480 });
    layer->setOrientation(VideoOrientation::Portrait);
    layer->setVideoGravity(VideoGravity::ResizeAspect);
    view->layer().addSublayer(layer);
    frames(1);
    auto picture = layer->pictureLayerForTesting();
    ASSERT_TRUE(picture->contents());
    // 852 × 640 turned upright is 640 × 852: fitted into 320 × 480 it is 320 × 426 with bars.
    EXPECT_EQ(picture->contents()->width(), 640);
    EXPECT_EQ(picture->contents()->height(), 852);
    EXPECT_NEAR(picture->frame().height(), 426, 0.01);
    EXPECT_NEAR(picture->frame().y(), 27, 0.01);

    std::string const png = testing_support::testOutputDirectory() + "/capture-preview-fit.png";
    ASSERT_TRUE(ui::Renderer::renderToPNG(*view, png).has_value());
    auto image = ui::Renderer::render(*view, 1.0);
    ASSERT_TRUE(image);
    // Bars above and below; the window upright lies on the right of the portrait picture.
    EXPECT_LT(meanLevel(image->bytes(), image->bytesPerRow(), 100, 5, 100, 15), 2);
    EXPECT_GT(meanLevel(image->bytes(), image->bytesPerRow(), 230, 220, 20, 40), 150);

    // Fill covers the layer; mirroring moves the window to the left.
    layer->setVideoGravity(VideoGravity::ResizeAspectFill);
    layer->setMirrored(true);
    EXPECT_EQ(picture->frame(), (geometry::Rect { 0, 0, 320, 480 }));
    image = ui::Renderer::render(*view, 1.0);
    EXPECT_GT(meanLevel(image->bytes(), image->bytesPerRow(), 70, 220, 20, 40), 150);
    EXPECT_GT(meanLevel(image->bytes(), image->bytesPerRow(), 100, 5, 100, 15), 5);
    ASSERT_TRUE(ui::Renderer::renderToPNG(*view, testing_support::testOutputDirectory() + "/capture-preview-fill-mirrored.png")
                    .has_value());
}

} // namespace
