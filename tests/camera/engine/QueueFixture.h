// Fixture of the shot-queue, processing and repair tests: the engine fixture with a fresh
// library (one camera folder), a controller that can stand in for the front camera or hold its
// worker, stills and frames made here, and a way to let every thread and delayed call settle.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "camera/engine/CamViewController.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/camera/engine/EngineFixture.h"

namespace testing_support::engine {

using core::persistence::DBFolder;
using core::persistence::DBImage;

// A controller whose camera position and worker tests choose.
class TestController : public camera::engine::CamViewController {
public:
    static std::shared_ptr<TestController> make()
    {
        std::shared_ptr<TestController> controller(new TestController());
        controller->init();
        return controller;
    }
    std::atomic<int> position { 1 };
    int getCameraPosition() override { return position; }

    // With the gate closed, each worker waits until it is opened (or one pass is let through).
    void closeGate()
    {
        std::lock_guard lock(m_gateLock);
        m_gateOpen = false;
    }
    void openGate()
    {
        std::lock_guard lock(m_gateLock);
        m_gateOpen = true;
        m_gate.notify_all();
    }
    void letOneThrough()
    {
        std::lock_guard lock(m_gateLock);
        ++m_passes;
        m_gate.notify_all();
    }
    int workersWaiting() const { return m_waiting.load(); }
    std::atomic<int> runs { 0 };
    std::function<void(std::shared_ptr<DBImage> const&)> workerHook; // instead of the real worker when set

    void zoomImagesThread() override
    {
        ++runs;
        CamViewController::zoomImagesThread();
    }
    void zoomAndSaveThread(std::shared_ptr<DBImage> const& record) override
    {
        {
            std::unique_lock lock(m_gateLock);
            ++m_waiting;
            m_gate.wait(lock, [this] { return m_gateOpen || m_passes > 0; });
            if (!m_gateOpen)
                --m_passes;
            --m_waiting;
        }
        if (workerHook)
            workerHook(record);
        else
            CamViewController::zoomAndSaveThread(record);
    }

private:
    TestController() = default;
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    bool m_gateOpen = true;
    int m_passes = 0;
    std::atomic<int> m_waiting { 0 };
};

class QueueTest : public EngineTest {
protected:
    std::shared_ptr<TestController> controller;
    std::shared_ptr<DBFolder> folder;

    void SetUp() override
    {
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        EngineTest::SetUp();
        linkScreen();
        folder = DBFolder::create();
        folder->setFolName("Main folder");
        ASSERT_TRUE(folder->save());
        x->setSetting(folder->pk(), "currentCamFolder");
        x->setSetting("Main folder", "currentCamFolderName");
        x->setSetting(0, "autosave");
        x->setSetting(false, "geotagging");
        controller = TestController::make();
        appDelegate->controller = controller.get();
    }

    void TearDown() override
    {
        if (controller) {
            controller->openGate();
            controller->setSaveThreadsPausedForTesting(false);
            screen.shutterDown = false;
            controller->shutterReleased();
            settle();
        }
        controller.reset();
        EngineTest::TearDown();
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
    }

    bool idle() const { return controller->numberOfThreads() == 0 && controller->numberOfZoomThreads() == 0; }

    // Lets the save thread, processing and the delayed calls between them run to the end: done
    // once nothing has run for a second of the clock.
    void settle(int rounds = 600)
    {
        int quiet = 0;
        for (int i = 0; i < rounds && quiet < 10; ++i) {
            mainLoop.loop().runUntil([this] { return idle(); }, 60.0);
            mainLoop.advance(0.1);
            quiet = idle() && !controller->isProcessingRunning() ? quiet + 1 : 0;
        }
        EXPECT_GE(quiet, 10) << "the engine did not settle";
    }

    void waitFor(std::function<bool()> predicate, double seconds = 60.0)
    {
        EXPECT_TRUE(mainLoop.loop().runUntil(std::move(predicate), seconds));
    }

    std::string documents() const { return foundation::AppPaths::shared().documentsDirectory(); }
    std::string caches() const { return foundation::AppPaths::shared().cachesDirectory(); }
    std::string inFolder(std::string const& name) const
    {
        return foundation::joinPath(foundation::joinPath(documents(), "Main folder"), name);
    }

    int recordCount(std::string const& criteria = "") const
    {
        auto count = DBImage::queryCount(criteria);
        EXPECT_TRUE(count.has_value());
        return count.value_or(-1);
    }
    std::vector<std::shared_ptr<DBImage>> records(std::string const& criteria = "ORDER BY pk") const
    {
        auto found = DBImage::queryByCriteria(criteria);
        EXPECT_TRUE(found.has_value());
        return found.value_or(std::vector<std::shared_ptr<DBImage>> {});
    }
};

// Flat B, G, R pixels in bands, as a JPEG.
inline std::vector<std::uint8_t> makeJpeg(int width, int height, std::uint8_t grey = 120, int exifOrientation = 1)
{
    std::vector<std::uint8_t> bgrx(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = &bgrx[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(grey + (x * 40) / std::max(1, width));
            p[1] = std::uint8_t(grey);
            p[2] = std::uint8_t(grey - (y * 40) / std::max(1, height));
            p[3] = 255;
        }
    auto image = graphics::Image::adopt(std::move(bgrx), width, height, std::size_t(width) * 4, graphics::PixelLayout::BGRX, 1,
        graphics::orientationFromExif(exifOrientation));
    auto encoded = graphics::JpegCodec::encode(*image, 0.9);
    EXPECT_TRUE(encoded.has_value());
    return encoded.value_or(std::vector<std::uint8_t> {});
}

inline std::shared_ptr<capture::SampleBuffer> stillBuffer(std::vector<std::uint8_t> jpeg, std::int64_t time = 1000)
{
    auto size = graphics::JpegCodec::pixelSize(jpeg).value_or(geometry::Size {});
    foundation::Value attachments = foundation::Value::dictionary();
    foundation::Value exif = foundation::Value::dictionary();
    exif.set("ExposureTime", foundation::Value(0.01));
    exif.set("ShotNumber", foundation::Value(time)); // read back from the stored metadata
    attachments.set("{Exif}", exif);
    return capture::SampleBuffer::makeJpeg(std::move(jpeg), size, capture::MediaTime::make(time, 600), attachments);
}

// A BGRA frame whose every row (padding included) is filled, rows `stride` bytes apart.
inline std::shared_ptr<capture::SampleBuffer> frameBuffer(int width, int height, std::size_t stride = 0, std::int64_t time = 1000)
{
    auto pixels = capture::PixelBuffer::create(width, height, stride);
    for (int y = 0; y < height; ++y) {
        auto* row = pixels->baseAddress() + std::size_t(y) * pixels->bytesPerRow();
        for (std::size_t i = 0; i < pixels->bytesPerRow(); ++i)
            row[i] = i % 4 == 3 ? 255 : std::uint8_t((y + i) & 0xFF);
    }
    return capture::SampleBuffer::makeFrame(pixels, capture::MediaTime::make(time, 600));
}

} // namespace testing_support::engine
