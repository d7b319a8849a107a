// The device profile: defaults, the facts a model implies, the home's device.plist and the
// command-line options over it, and refused configurations.
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Device.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using foundation::Value;
using ui::Device;
using ui::DeviceProfile;

TEST(DeviceTest, DefaultProfile)
{
    DeviceProfile p;
    EXPECT_EQ(p.model, "iPhone4,1");
    EXPECT_EQ(p.systemVersion, "6.1");
    EXPECT_DOUBLE_EQ(p.systemVersionNumber(), 6.1);
    EXPECT_EQ(p.screenWidth, 320);
    EXPECT_EQ(p.screenHeight, 480);
    EXPECT_EQ(p.scale, 2);
    EXPECT_TRUE(p.hasBackCamera && p.hasFrontCamera && p.multitaskingSupported && p.captureSessionAvailable);
}

TEST(DeviceTest, EveryModelCanBeChosen)
{
    const struct {
        char const* model;
        double width, height, scale;
        bool camera;
    } kCases[] = {
        { "iPhone1,1", 320, 480, 1, true }, { "iPhone1,2", 320, 480, 1, true }, { "iPhone2,1", 320, 480, 1, true },
        { "iPhone3,1", 320, 480, 2, true }, { "iPhone3,3", 320, 480, 2, true }, { "iPhone4,1", 320, 480, 2, true },
        { "iPhone5,1", 320, 568, 2, true }, { "iPod1,1", 320, 480, 1, false }, { "iPod3,1", 320, 480, 1, false },
        { "iPod4,1", 320, 480, 2, true }, { "iPod5,1", 320, 568, 2, true }, { "iPad1,1", 768, 1024, 1, false },
        { "iPad2,1", 768, 1024, 1, true }, { "iPad3,4", 768, 1024, 2, true }, { "iPad4,1", 768, 1024, 2, true },
        { "i386", 320, 480, 1, false }, { "iPhone6,1", 320, 568, 2, true },
    };
    for (auto const& c : kCases) {
        auto p = DeviceProfile::forModel(c.model);
        EXPECT_EQ(p.model, c.model);
        EXPECT_EQ(p.screenWidth, c.width) << c.model;
        EXPECT_EQ(p.screenHeight, c.height) << c.model;
        EXPECT_EQ(p.scale, c.scale) << c.model;
        EXPECT_EQ(p.hasBackCamera, c.camera) << c.model;
    }
}

TEST(DeviceTest, HomeConfigurationThenCommandLine)
{
    testing_support::TempHome home;
    Value config = Value::Dictionary { { "model", "iPad2,1" }, { "systemVersion", "4.3" }, { "multitasking", false } };
    ASSERT_TRUE(foundation::writePropertyListFile(foundation::joinPath(home.path(), "device.plist"), config).has_value());

    auto fromFile = Device::loadProfile(home.path(), {});
    ASSERT_TRUE(fromFile.has_value()) << fromFile.error().message;
    EXPECT_EQ(fromFile->model, "iPad2,1");
    EXPECT_EQ(fromFile->systemVersion, "4.3");
    EXPECT_FALSE(fromFile->multitaskingSupported);
    EXPECT_EQ(fromFile->screenWidth, 768);

    auto overridden = Device::loadProfile(home.path(), { "--model", "iPhone3,1", "--screen", "320x568", "--no-camera" });
    ASSERT_TRUE(overridden.has_value()) << overridden.error().message;
    EXPECT_EQ(overridden->model, "iPhone3,1");
    EXPECT_EQ(overridden->screenHeight, 568);
    EXPECT_FALSE(overridden->hasBackCamera);
    EXPECT_EQ(overridden->systemVersion, "6.1"); // a new model resets what the file said

    Device::current().configure(overridden.value());
    EXPECT_EQ(ui::Screen::main().bounds(), (geometry::Rect { 0, 0, 320, 568 }));
    EXPECT_FALSE(Device::current().isCameraSourceAvailable());
    Device::current().configure(DeviceProfile {});
}

TEST(DeviceTest, RefusedConfigurations)
{
    testing_support::TempHome home;
    const struct {
        std::vector<std::string> options;
        char const* message;
    } kCases[] = {
        { { "--screen", "320" }, "--screen wants WIDTHxHEIGHT" },
        { { "--scale", "-2" }, "--scale wants a positive number" },
        { { "--model" }, "--model needs a value" },
        { { "--model", "" }, "non-empty" },
    };
    for (auto const& c : kCases) {
        auto result = Device::loadProfile(home.path(), c.options);
        ASSERT_FALSE(result.has_value()) << c.message;
        EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
    }
    ASSERT_TRUE(foundation::writeFile(foundation::joinPath(home.path(), "device.plist"), std::string_view("<plist><dict><key>scale</key><string>big</string></dict></plist>")).has_value());
    auto bad = Device::loadProfile(home.path(), {});
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().message.find("device.plist"), std::string::npos) << bad.error().message;
}

TEST(DeviceTest, AFifoInPlaceOfTheConfigurationIsRefusedNotWaitedOn)
{
    testing_support::TempHome home;
    auto path = foundation::joinPath(home.path(), "device.plist");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto result = Device::loadProfile(home.path(), {});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("not a regular file"), std::string::npos) << result.error().message;
}
