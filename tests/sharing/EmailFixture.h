// The e-mail and export-job tests' fixture: a fresh home and library, X with a root view
// controller, records with real originals, and a caller that counts its finish calls.
#pragma once

#include <map>

#include <gtest/gtest.h>

#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "kit/ScreenDirectory.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/mail/MailComposer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace testing_support::sharing {

using core::persistence::DBFolder;
using core::persistence::DBImage;

// Gives the mail and export-job tests a ready environment: a window with a root view controller, a
// saved folder record, and JPEG files on disk whose records match them. SetUp resets the
// process-wide singletons before it builds on them, and makes the folder last, since photo()
// attaches it to its records. A test hands photos and a Caller to x, moves mainLoop forward, then
// reads the outcome through composer() and the Caller's counts.
class Screens final : public ui::ApplicationDelegate, public kit::ScreenDirectory {
public:
    ui::Window* window() const override { return m_window.get(); }
    ui::ViewController* rootViewController() const override { return m_root.get(); }
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::ViewController> m_root;
};

struct Caller : core::X::ExportJobCaller {
    std::map<core::X::JobFinish, int> calls;
    // Holds the clock time of each finish call in order of arrival, whatever its kind, so times[0]
    // belongs to the first call of the job under test.
    std::vector<double> times;
    bool answers = true;
    bool answersJobFinish(core::X::JobFinish) const override { return answers; }
    void jobDidFinish(core::X::JobFinish finish) override
    {
        ++calls[finish];
        times.push_back(foundation::currentTime());
    }
    int emails() const
    {
        // Looks the key up with find because operator[] would insert an entry and cannot be used
        // in a const method; a kind that was never reported counts as 0.
        auto found = calls.find(core::X::JobFinish::EmailSending);
        return found == calls.end() ? 0 : found->second;
    }
};

// Fills every byte with the same shade, so the picture is a flat grey. At four bytes a pixel, 64 x
// 48 takes 12288 bytes in rows of 256. If encoding fails, the test is marked as failed and gets an
// empty vector.
inline std::vector<std::uint8_t> makeJpeg(int width, int height, std::uint8_t shade)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4, shade);
    auto image = graphics::Image::adopt(std::move(pixels), width, height, std::size_t(width) * 4, graphics::PixelLayout::BGRX, 1,
        graphics::orientationFromExif(1));
    auto encoded = graphics::JpegCodec::encode(*image, 0.9);
    EXPECT_TRUE(encoded.has_value());
    return encoded.has_value() ? encoded.value() : std::vector<std::uint8_t> {};
}

class EmailTest : public testing_support::AppTest {
protected:
    void SetUp() override
    {
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        ui::Application::shared().resetForTesting();
        ui::AlertView::resetForTesting();
        ui::Device::current().configure(ui::DeviceProfile {});
        mail::MailAccount::current() = mail::MailAccount {};
        screens = std::make_shared<Screens>();
        screens->m_window = ui::Window::create({ 0, 0, 320, 480 });
        screens->m_window->makeKeyAndVisible();
        screens->m_root = ui::ViewController::create();
        screens->m_root->addViewToWindow(*screens->m_window);
        ui::Application::shared().setDelegate(screens);
        x = core::X::create();
        folder = DBFolder::create();
        folder->setFolName("Camera");
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
        // saved folder.
        ASSERT_TRUE(folder->save());
    }
    void TearDown() override
    {
        ui::AlertView::resetForTesting();
        ui::Application::shared().resetForTesting();
        ui::Device::current().configure(ui::DeviceProfile {});
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
    }

    // The "Camera" part must stay equal to the folder name set in SetUp, or the files and their
    // records no longer belong together.
    std::string originalPath(std::string const& name) const
    {
        return foundation::joinPath(foundation::joinPath(foundation::AppPaths::shared().documentsDirectory(), "Camera"), name);
    }

    // Writes the file first and then saves a selected record that agrees with it in name and size.
    // Passing false for upright sets only the record's flag to 0; the JPEG is encoded the same way
    // in both cases.
    std::shared_ptr<DBImage> photo(std::string const& name, int w, int h, bool upright, std::uint8_t shade = 120)
    {
        auto bytes = makeJpeg(w, h, shade);
        (void)foundation::createDirectory(foundation::deletingLastPathComponent(originalPath(name)));
        EXPECT_TRUE(foundation::writeFile(originalPath(name), bytes).has_value());
        auto image = DBImage::create();
        image->setImgName(name);
        image->setImgFolder(folder);
        image->setImgStatus(2);
        image->setImgWidth(w);
        image->setImgHeight(h);
        image->setImgFixedOrientation(upright ? 1 : 0);
        image->setSelected(true);
        EXPECT_TRUE(image->save());
        return image;
    }

    // Returns a borrowed pointer, or null when there is no composer; fetch it again after one
    // closes.
    mail::MailComposeViewController* composer() const
    {
        return dynamic_cast<mail::MailComposeViewController*>(x->mailComposerForTesting());
    }

    bool waitForComposer()
    {
        return mainLoop.loop().runUntil([&] {
            mainLoop.advance(0.01);
            return composer() != nullptr;
        });
    }

    std::shared_ptr<Screens> screens;
    std::shared_ptr<core::X> x;
    std::shared_ptr<DBFolder> folder;
    // Jobs accept a weak pointer, so this member is what keeps the Caller alive until it is told.
    std::shared_ptr<Caller> caller = std::make_shared<Caller>();
};

} // namespace testing_support::sharing
