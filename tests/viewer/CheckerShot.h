// A photograph made for the zoom tests: 1920 x 1440, its left half the colour code of a shot, its
// right half a one-pixel grey checkerboard, stored through the photo store with its real previews
// (960 x 720 on a retina screen, where the checkerboard averages to flat grey). Also: a counter
// of the opens of one file, through inotify, so a test can tell how often the original is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/X.h"
#include "core/persistence/DBImage.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/JpegCodec.h"

namespace testing_support::viewer {

struct CheckerShot {
    static constexpr int kWidth = 1920, kHeight = 1440;
    static constexpr std::uint8_t kR = 200, kG = 60, kB = 40;
    std::string name = "IMG_26121999000001.jpg";
    std::string path;
    int pk = 0;

    explicit CheckerShot(core::X& x, std::string const& folderName = "Main folder", int folderKey = 1)
    {
        std::vector<std::uint8_t> bgrx(std::size_t(kWidth) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y)
            for (int x0 = 0; x0 < kWidth; ++x0) {
                auto* p = &bgrx[(std::size_t(y) * kWidth + std::size_t(x0)) * 4];
                if (x0 < kWidth / 2) {
                    p[0] = kB, p[1] = kG, p[2] = kR;
                } else {
                    std::uint8_t v = ((x0 + y) % 2) ? 235 : 20;
                    p[0] = p[1] = p[2] = v;
                }
                p[3] = 255;
            }
        auto image = graphics::Image::adopt(std::move(bgrx), kWidth, kHeight, std::size_t(kWidth) * 4,
            graphics::PixelLayout::BGRX);
        auto encoded = graphics::JpegCodec::encode(*image, 1.0);
        EXPECT_TRUE(encoded.has_value());
        path = x.getPathToOriginalImage(name, folderName);
        EXPECT_TRUE(x.saveImage(encoded.value(), path));
        x.addImageToDB(name, folderKey, foundation::Value(), 1.0f, 1, 2, { double(kWidth), double(kHeight) }, 0, 0.0f, 0,
            foundation::Value());
        auto record = core::persistence::DBImage::findFirstByCriteria("WHERE img_name = ?", { foundation::Value(name) });
        EXPECT_NE(record, nullptr);
        pk = record ? record->pk() : 0;
        x.generateThumbnailsAndPreviews(x.getOriginalImage(name, folderName), name, folderName);
    }
};

// Counts the opens of a file from the moment it is made.
class OpenCounter {
public:
    explicit OpenCounter(std::string const& path)
        : m_fd(inotify_init1(IN_NONBLOCK))
    {
        EXPECT_GE(m_fd, 0);
        if (m_fd >= 0) {
            EXPECT_GE(inotify_add_watch(m_fd, path.c_str(), IN_OPEN), 0) << path;
        }
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    OpenCounter(OpenCounter const&) = delete;
    OpenCounter& operator=(OpenCounter const&) = delete;
    // The opens since the last call.
    int take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            auto n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if (event->mask & IN_OPEN)
                    ++count;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int m_fd = -1;
};

} // namespace testing_support::viewer
