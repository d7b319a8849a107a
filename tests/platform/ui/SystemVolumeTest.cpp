// The system volume: a button press posts the volume notification with "ExplicitVolumeChange",
// other changes another reason, this object as sender; the volume view keeps the overlay hidden
// while it lies visible in a window.
#include "platform/ui/SystemVolume.h"

#include <limits>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/VolumeView.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

using ui::SystemVolume;
using ui::VolumeButton;

namespace {

// Presses volume buttons and sets volumes on the shared volume object, while a subscription copies
// the sender, volume and reason of each notification into a list. The tests compare that list with
// the volume itself and with the number of overlays shown. Since the object is shared, the fixture
// resets it around each test, and the expected numbers start from that reset state.
struct Posted {
    void const* sender;
    double volume;
    std::string reason;
};

class SystemVolumeTest : public testing_support::AppTest {
protected:
    void SetUp() override { volume.resetForTesting(); }
    void TearDown() override { volume.resetForTesting(); }
    SystemVolume& volume = SystemVolume::shared();
    std::vector<Posted> posted;
    // Declared after the list it fills, so it is destroyed first and no notification can reach a
    // list that is gone. Both entries are read without a check, so every post has to carry a
    // volume and a reason.
    foundation::NotificationCenter::Subscription subscription = foundation::NotificationCenter::defaultCenter().observe(
        ui::kSystemVolumeDidChangeNotification, nullptr, [this](foundation::Notification const& n) {
            posted.push_back({ n.sender, n.userInfo.get(ui::kVolumeNotificationParameter)->doubleValue(),
                n.userInfo.get(ui::kVolumeChangeReasonNotificationParameter)->asString() });
        });
};

} // namespace

TEST_F(SystemVolumeTest, PressesPostExplicitChangesEvenAtTheEnds)
{
    volume.pressVolumeButton(VolumeButton::Up);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].sender, &volume);
    EXPECT_EQ(posted[0].reason, "ExplicitVolumeChange");
    // A reset volume is 0.5 and one press moves it by a sixteenth, to 0.5625.
    EXPECT_DOUBLE_EQ(posted[0].volume, 0.5 + 1.0 / 16);
    volume.pressVolumeButton(VolumeButton::Down);
    EXPECT_DOUBLE_EQ(volume.volume(), 0.5);

    ASSERT_TRUE(volume.setVolume(1.0).has_value());
    volume.pressVolumeButton(VolumeButton::Up);
    EXPECT_EQ(volume.volume(), 1.0);
    // Two presses, one set and one more press make four posts. The last left the volume at 1.0 and
    // was posted all the same.
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[3].reason, "ExplicitVolumeChange") << "the shutter works at full volume too";
}

TEST_F(SystemVolumeTest, OtherChangesCarryAnotherReasonAndBadVolumesAreRefused)
{
    ASSERT_TRUE(volume.setVolume(0.25).has_value());
    ASSERT_TRUE(volume.setVolume(0.3, "ChangeFromApp").has_value());
    ASSERT_EQ(posted.size(), 2u);
    // The reason used when the caller gives none.
    EXPECT_EQ(posted[0].reason, "RouteChange");
    EXPECT_EQ(posted[1].reason, "ChangeFromApp");
    EXPECT_EQ(posted[1].sender, &volume);

    foundation::LogCapture log;
    // NaN needs its own case, as it compares false with both ends of the range.
    for (double bad : { -0.1, 1.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        EXPECT_FALSE(volume.setVolume(bad).has_value()) << bad;
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_DOUBLE_EQ(volume.volume(), 0.3);
    // One log line for each of the four refused values; none of them posts or moves the volume
    // from 0.3.
    EXPECT_EQ(log.lines().size(), 4u);
}

TEST_F(SystemVolumeTest, AVolumeViewInAWindowKeepsTheOverlayHidden)
{
    auto window = ui::Window::create({ 0, 0, 320, 480 });
    window->makeKeyAndVisible();
    volume.pressVolumeButton(VolumeButton::Up);
    // With no volume view in a window, a press shows the overlay; this is the count the later
    // steps build on.
    EXPECT_EQ(volume.overlaysShown(), 1);

    auto view = ui::VolumeView::create({ -1000, -1000, 100, 20 });
    EXPECT_FALSE(volume.isOverlaySuppressed()) << "not in a window yet";
    window->addSubview(view);
    EXPECT_TRUE(volume.isOverlaySuppressed()) << "off screen still counts";
    volume.pressVolumeButton(VolumeButton::Up);
    // The count stands still while the view is in the window, though the press itself still posts.
    EXPECT_EQ(volume.overlaysShown(), 1);

    // Hiding the view ends the suppression even though it stays in the window.
    view->setHidden(true);
    volume.pressVolumeButton(VolumeButton::Down);
    EXPECT_EQ(volume.overlaysShown(), 2);
    view->setHidden(false);

    // Compared with the count just before, so other live views would not disturb the check. The
    // count drops only once the window and the test have both let go of the view.
    int live = ui::VolumeView::liveCountForTesting();
    view->removeFromSuperview();
    view.reset();
    EXPECT_EQ(ui::VolumeView::liveCountForTesting(), live - 1);
    volume.pressVolumeButton(VolumeButton::Down);
    EXPECT_EQ(volume.overlaysShown(), 3);
    // Up, up, down, down: the press with the overlay suppressed is among the four.
    EXPECT_EQ(posted.size(), 4u) << "every press posts";
}
