// Fixtures of the photo store and record tests: a fresh home with the records' database, the
// service object on a chosen screen class, JPEGs made with the project's codec and small
// QuickTime movies made with FFmpeg's own libraries.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/X.h"
#include "core/persistence/DBFolder.h"
#include "core/persistence/DBImage.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/ui/Device.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/TestSupport.h"

namespace testing_support::store {

using core::persistence::DBFolder;
using core::persistence::DBImage;

// Horizontal bands of colour top to bottom: each band is (share of the height, R, G, B).
struct Band {
    double share;
    std::uint8_t r, g, b;
};

// A JPEG whose stored pixels are width x height, shown turned by the EXIF orientation.
inline std::vector<std::uint8_t> makeJpeg(int width, int height, int exifOrientation = 1,
    std::vector<Band> const& bands = { { 1.0, 40, 160, 90 } })
{
    std::vector<std::uint8_t> bgrx(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        double at = (y + 0.5) / height, start = 0;
        Band band = bands.back();
        for (auto const& b : bands) {
            if (at < start + b.share) {
                band = b;
                break;
            }
            start += b.share;
        }
        for (int x = 0; x < width; ++x) {
            auto* p = &bgrx[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = band.b, p[1] = band.g, p[2] = band.r, p[3] = 255;
        }
    }
    auto image = graphics::Image::adopt(std::move(bgrx), width, height, std::size_t(width) * 4, graphics::PixelLayout::BGRX, 1,
        graphics::orientationFromExif(exifOrientation));
    auto encoded = graphics::JpegCodec::encode(*image, 0.9);
    EXPECT_TRUE(encoded.has_value());
    return encoded.has_value() ? encoded.value() : std::vector<std::uint8_t> {};
}

// A w x h movie of `frames` flat frames, the first of luma `firstY` with its top quarter of luma
// `topY` when that is given, turned by `rotation` clockwise degrees.
inline void writeMovie(std::string const& path, int w, int h, int frames, int firstY = 81, int rotation = 0, int topY = -1)
{
    testing_support::writeMovie(path, { w, h, frames, rotation, firstY, topY });
}

// While it lives, no file grows past `bytes`: a write beyond fails as on a full disk (the
// signal such a write raises is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &m_previous), 0);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit const limit { std::min(bytes, m_previous.rlim_max), m_previous.rlim_max };
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = SIG_DFL;
};

// While it lives, nothing in a directory can be removed or added, for root as well (the
// immutable flag); isSet() is false where the file system or the process cannot set it.
class ImmutableDirectory {
public:
    explicit ImmutableDirectory(std::string const& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY))
    {
        int flags = 0;
        if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_set = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~ImmutableDirectory() { lift(); }
    ImmutableDirectory(ImmutableDirectory const&) = delete;
    ImmutableDirectory& operator=(ImmutableDirectory const&) = delete;
    bool isSet() const { return m_set; }
    void lift()
    {
        int flags = 0;
        if (m_set && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        m_set = false;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_set = false;
};

// A JPEG of noise, so that its size grows with its pixel count (tens of kilobytes at 200 x 200).
inline std::vector<std::uint8_t> makeNoiseJpeg(int width, int height, unsigned seed = 1)
{
    std::vector<std::uint8_t> bgrx(std::size_t(width) * std::size_t(height) * 4);
    for (auto& byte : bgrx) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    auto image = graphics::Image::adopt(std::move(bgrx), width, height, std::size_t(width) * 4, graphics::PixelLayout::BGRX);
    auto encoded = graphics::JpegCodec::encode(*image, 0.9);
    EXPECT_TRUE(encoded.has_value());
    return encoded.has_value() ? encoded.value() : std::vector<std::uint8_t> {};
}

// A fresh home, an empty library and the service object on a retina screen (unless remade).
class StoreTest : public testing_support::AppTest {
protected:
    StoreTest()
    {
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
        m_previousProfile = ui::Device::current().profile();
        x = makeX(true);
    }
    ~StoreTest() override
    {
        ui::Device::current().configure(m_previousProfile);
        core::persistence::SQLiteInstanceManager::sharedManager().resetForTesting();
    }

    std::shared_ptr<core::X> makeX(bool retina)
    {
        ui::Device::current().configure(ui::DeviceProfile::forModel(retina ? "iPhone4,1" : "iPhone2,1"));
        auto made = core::X::create();
        EXPECT_EQ(made->hasRetina(), retina);
        return made;
    }

    std::string documents() const { return foundation::AppPaths::shared().documentsDirectory(); }
    std::string caches() const { return foundation::AppPaths::shared().cachesDirectory(); }
    std::string inDocuments(std::string const& folder, std::string const& name = {}) const
    {
        auto path = foundation::joinPath(documents(), folder);
        return name.empty() ? path : foundation::joinPath(path, name);
    }
    std::string inCaches(std::string const& directory, std::string const& name = {}) const
    {
        auto path = foundation::joinPath(caches(), directory);
        return name.empty() ? path : foundation::joinPath(path, name);
    }
    static void writeBytes(std::string const& path, std::vector<std::uint8_t> const& bytes)
    {
        (void)foundation::createDirectory(foundation::deletingLastPathComponent(path));
        ASSERT_TRUE(foundation::writeFile(path, bytes).has_value()) << path;
    }
    static bool exists(std::string const& path) { return foundation::fileExists(path); }

    std::shared_ptr<DBFolder> makeFolder(std::string const& name)
    {
        auto folder = DBFolder::create();
        folder->setFolName(name);
        EXPECT_TRUE(folder->save());
        return folder;
    }
    std::shared_ptr<DBImage> makeRecord(std::string const& name, std::shared_ptr<DBFolder> const& folder, int status = 2,
        int deleted = 0, float videoDuration = 0)
    {
        auto image = DBImage::create();
        image->setImgName(name);
        image->setImgFolder(folder);
        image->setImgStatus(status);
        image->setImgDeleted(deleted);
        image->setImgVideoDuration(videoDuration);
        EXPECT_TRUE(image->save());
        return image;
    }

    std::shared_ptr<core::X> x;

private:
    ui::DeviceProfile m_previousProfile;
};

inline geometry::Size jpegSize(std::string const& path)
{
    auto bytes = foundation::readFile(path);
    if (!bytes.has_value())
        return {};
    auto size = graphics::JpegCodec::pixelSize(bytes.value());
    return size.has_value() ? size.value() : geometry::Size {};
}

} // namespace testing_support::store
