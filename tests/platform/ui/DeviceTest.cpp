// The device profile: defaults, the facts a model implies, the home's device.plist and the
// command-line options over it, and refused configurations.
#include "platform/ui/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using foundation::Value;
using ui::Device;
using ui::DeviceProfile;

// Builds device profiles from a model name, from a device.plist in a temporary home and from
// command-line options, and checks the result or the refusal. The layers apply in that order of
// strength: a model implies screen, scale and camera, the file adjusts them, and the options
// override the file. Loading returns either a profile or an error message, and has no effect on
// the running device until the profile is passed to configure. Bad values are refused with a
// message that names what was wrong, not replaced by a default.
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
    // Sizes are in points and the scale is kept apart from them: 320 by 480 at scale 2 is a screen
    // of 640 by 960 pixels. The camera column is compared with the back camera alone.
    const struct {
        char const* model;
        double width, height, scale;
        bool camera;
    } kCases[] = {
        { "iPhone1,1", 320, 480, 1, true },
        { "iPhone1,2", 320, 480, 1, true },
        { "iPhone2,1", 320, 480, 1, true },
        { "iPhone3,1", 320, 480, 2, true },
        { "iPhone3,3", 320, 480, 2, true },
        { "iPhone4,1", 320, 480, 2, true },
        { "iPhone5,1", 320, 568, 2, true },
        { "iPod1,1", 320, 480, 1, false },
        { "iPod3,1", 320, 480, 1, false },
        { "iPod4,1", 320, 480, 2, true },
        { "iPod5,1", 320, 568, 2, true },
        { "iPad1,1", 768, 1024, 1, false },
        { "iPad2,1", 768, 1024, 1, true },
        { "iPad3,4", 768, 1024, 2, true },
        { "iPad4,1", 768, 1024, 2, true },
        { "i386", 320, 480, 1, false },
        { "iPhone6,1", 320, 568, 2, true },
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
    // The file names no screen size, so the 768 expected below must come from the model it
    // chooses.
    Value config = Value::Dictionary { { "model", "iPad2,1" }, { "systemVersion", "4.3" }, { "multitasking", false } };
    ASSERT_TRUE(foundation::writePropertyListFile(foundation::joinPath(home.path(), "device.plist"), config).has_value());

    auto fromFile = Device::loadProfile(home.path(), {});
    ASSERT_TRUE(fromFile.has_value()) << fromFile.error().message;
    EXPECT_EQ(fromFile->model, "iPad2,1");
    EXPECT_EQ(fromFile->systemVersion, "4.3");
    EXPECT_FALSE(fromFile->multitaskingSupported);
    EXPECT_EQ(fromFile->screenWidth, 768);

    // The model alone would give a height of 480 and a back camera. Both later options have to be
    // applied on top of it, or 568 and the missing camera would be lost.
    auto overridden = Device::loadProfile(home.path(), { "--model", "iPhone3,1", "--screen", "320x568", "--no-camera" });
    ASSERT_TRUE(overridden.has_value()) << overridden.error().message;
    EXPECT_EQ(overridden->model, "iPhone3,1");
    EXPECT_EQ(overridden->screenHeight, 568);
    EXPECT_FALSE(overridden->hasBackCamera);
    EXPECT_EQ(overridden->systemVersion, "6.1"); // a new model resets what the file said

    // A profile that was only loaded changes nothing; after configure the main screen and the
    // camera check follow it.
    Device::current().configure(overridden.value());
    EXPECT_EQ(ui::Screen::main().bounds(), (geometry::Rect { 0, 0, 320, 568 }));
    EXPECT_FALSE(Device::current().isCameraSourceAvailable());
    // The device is shared by the process, so the default profile is put back for the tests that
    // run later.
    Device::current().configure(DeviceProfile {});
}

TEST(DeviceTest, RefusedConfigurations)
{
    testing_support::TempHome home;
    // The message column is a fragment to search for, so one row spells out the whole text and the
    // others a part. Text such as "nan", "inf" and "1e300" can be read as a number and has to fail
    // on the range, while "320x480x5" and "2x" start well and fail because something is left over.
    const struct {
        std::vector<std::string> options;
        char const* message;
    } kCases[] = {
        { { "--screen", "320" }, "--screen wants WIDTHxHEIGHT" },
        { { "--screen", "nanxnan" }, "--screen wants WIDTHxHEIGHT in points, each from 1 to 10000, not \"nanxnan\"" },
        { { "--screen", "infxinf" }, "--screen wants WIDTHxHEIGHT" },
        { { "--screen", "1e300x1e300" }, "--screen wants WIDTHxHEIGHT" },
        { { "--screen", "320x480x5" }, "--screen wants WIDTHxHEIGHT" },
        { { "--screen", "320x" }, "--screen wants WIDTHxHEIGHT" },
        { { "--screen", "x480" }, "--screen wants WIDTHxHEIGHT" },
        { { "--screen", "0x480" }, "--screen wants WIDTHxHEIGHT" },
        { { "--screen", "320x0.5" }, "--screen wants WIDTHxHEIGHT" },
        { { "--screen", "10001x480" }, "--screen wants WIDTHxHEIGHT" },
        { { "--screen", "320 x480" }, "--screen wants WIDTHxHEIGHT" },
        { { "--scale", "-2" }, "--scale wants a number from 1 to 4, not \"-2\"" },
        { { "--scale", "nan" }, "--scale wants a number from 1 to 4" },
        { { "--scale", "inf" }, "--scale wants a number from 1 to 4" },
        { { "--scale", "5" }, "--scale wants a number from 1 to 4" },
        { { "--scale", "0.5" }, "--scale wants a number from 1 to 4" },
        { { "--scale", "2x" }, "--scale wants a number from 1 to 4" },
        { { "--scale", "" }, "--scale wants a number from 1 to 4" },
        { { "--model" }, "--model needs a value" },
        { { "--model", "" }, "non-empty" },
    };
    // No device.plist exists in this home yet, so the refusals come from the options alone.
    for (auto const& c : kCases) {
        auto result = Device::loadProfile(home.path(), c.options);
        ASSERT_FALSE(result.has_value()) << c.message;
        EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
        // The message must stay on one line.
        EXPECT_EQ(result.error().message.find('\n'), std::string::npos) << result.error().message;
    }
    // The edges of what is allowed.
    auto edges = Device::loadProfile(home.path(), { "--screen", "1x10000", "--scale", "4" });
    // Both ends of a range are allowed: 1 and 10000 for the screen, 4 for the scale.
    ASSERT_TRUE(edges.has_value()) << edges.error().message;
    EXPECT_EQ(edges->screenWidth, 1);
    EXPECT_EQ(edges->screenHeight, 10000);
    EXPECT_EQ(edges->scale, 4);
    auto fractional = Device::loadProfile(home.path(), { "--screen", "320.5x480", "--scale", "1.5" });
    ASSERT_TRUE(fractional.has_value()) << fractional.error().message;
    // Fractions are kept as given. The 0.5 refused above failed for being under 1, not for being a
    // fraction.
    EXPECT_EQ(fractional->screenWidth, 320.5);
    EXPECT_EQ(fractional->scale, 1.5);
    ASSERT_TRUE(foundation::writeFile(foundation::joinPath(home.path(), "device.plist"),
        std::string_view("<plist><dict><key>scale</key><string>big</string></dict></plist>"))
                    .has_value());
    auto bad = Device::loadProfile(home.path(), {});
    ASSERT_FALSE(bad.has_value());
    // No options were given, so the message has to point to the file.
    EXPECT_NE(bad.error().message.find("device.plist"), std::string::npos) << bad.error().message;
}

TEST(DeviceTest, AbsurdScreensInTheHomeConfigurationAreRefused)
{
    testing_support::TempHome home;
    auto path = foundation::joinPath(home.path(), "device.plist");
    // The elements are written as raw XML so that a row controls the type as well as the value.
    // The string "2" is refused though it reads as a number, and the message puts it in quotes to
    // show that it was text. The large integer is the highest signed 64-bit value, far above the
    // limit of 10000.
    const struct {
        char const* key;
        char const* element;
        char const* message;
    } kCases[] = {
        { "screenWidth", "<real>nan</real>", "\"screenWidth\" must be a number of points from 1 to 10000, not nan" },
        { "screenHeight", "<real>inf</real>", "\"screenHeight\" must be a number of points from 1 to 10000, not inf" },
        { "screenWidth", "<real>-inf</real>", "\"screenWidth\" must be a number of points" },
        { "screenWidth", "<integer>9223372036854775807</integer>", "\"screenWidth\" must be a number of points" },
        { "screenHeight", "<real>1e300</real>", "\"screenHeight\" must be a number of points" },
        { "screenHeight", "<real>0.25</real>", "\"screenHeight\" must be a number of points" },
        { "scale", "<real>nan</real>", "\"scale\" must be a number from 1 to 4, not nan" },
        { "scale", "<integer>5</integer>", "\"scale\" must be a number from 1 to 4, not 5" },
        { "scale", "<integer>0</integer>", "\"scale\" must be a number from 1 to 4" },
        { "scale", "<string>2</string>", "\"scale\" must be a number from 1 to 4, not \"2\"" },
    };
    for (auto const& c : kCases) {
        std::string xml = std::string("<plist version=\"1.0\"><dict><key>") + c.key + "</key>" + c.element + "</dict></plist>";
        // The file is written anew for each row, so one bad key is tested at a time.
        ASSERT_TRUE(foundation::writeFile(path, std::string_view(xml)).has_value());
        auto result = Device::loadProfile(home.path(), {});
        ASSERT_FALSE(result.has_value()) << c.element;
        EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
        // The full path is in the message, which tells the user which file to correct.
        EXPECT_NE(result.error().message.find(path), std::string::npos) << result.error().message;
    }
    // Command-line options cannot mend a bad file: it is refused before they apply.
    ASSERT_TRUE(foundation::writeFile(path, std::string_view("<plist><dict><key>scale</key><real>nan</real></dict></plist>"))
                    .has_value());
    // The option is valid by itself. If it were applied before the file was checked, it would
    // replace the bad scale and hide it.
    EXPECT_FALSE(Device::loadProfile(home.path(), { "--scale", "2" }).has_value());
}

TEST(DeviceTest, AFifoInPlaceOfTheConfigurationIsRefusedNotWaitedOn)
{
    testing_support::TempHome home;
    auto path = foundation::joinPath(home.path(), "device.plist");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the test. Mode 0600 lets the owner read it, so the refusal is due to
    // the kind of file and not to its permissions.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto result = Device::loadProfile(home.path(), {});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("not a regular file"), std::string::npos) << result.error().message;
}
