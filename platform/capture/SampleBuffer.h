// Sample buffers: a camera frame (a BGRA pixel buffer) or a JPEG still, with its presentation time
// stamp, the attachments that propagate ("{Exif}", "{TIFF}") and a format description.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/capture/Types.h"
#include "platform/foundation/Value.h"
#include "platform/geometry/Geometry.h"

namespace graphics {
class Image;
}

namespace capture {

// 32-bit BGRA pixels, rows bytesPerRow() apart (at least width × 4, a multiple of 64). The bytes
// belong to the buffer; they are written once, before the buffer is handed out.
class PixelBuffer {
public:
    // Rows of alignedBytesPerRow(width) bytes unless a larger stride is asked for. The bytes are
    // not cleared: the filler writes every row including its padding.
    static std::shared_ptr<PixelBuffer> create(int width, int height, std::size_t bytesPerRow = 0);

    // The lock guards nothing here (the bytes do not move); it is counted so tests can check
    // that every lock is matched.
    void lockBaseAddress() { ++m_locks; }
    void unlockBaseAddress() { --m_locks; }
    int lockCountForTesting() const { return m_locks.load(); }

    std::uint8_t* baseAddress() { return m_bytes.get(); }
    std::uint8_t const* baseAddress() const { return m_bytes.get(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::size_t bytesPerRow() const { return m_bytesPerRow; }
    std::size_t dataSize() const { return m_size; }
    std::uint32_t pixelFormat() const { return kPixelFormat32BGRA; }

    // A picture over these bytes (BGRX: the camera's alpha is always 255), sharing them.
    std::shared_ptr<graphics::Image> image(std::shared_ptr<PixelBuffer const> self) const;

private:
    PixelBuffer(int width, int height, std::size_t bytesPerRow);
    int m_width = 0;
    int m_height = 0;
    std::size_t m_bytesPerRow = 0;
    std::size_t m_size = 0;
    std::unique_ptr<std::uint8_t[]> m_bytes; // rows and padding are written by whoever fills it
    std::atomic<int> m_locks { 0 };
};

struct FormatDescription {
    std::uint32_t mediaSubType = 0; // kCodecJPEG or kPixelFormat32BGRA
    geometry::Size dimensions;      // pixels
    geometry::Rect cleanAperture;   // the whole picture
};

class SampleBuffer {
public:
    static std::shared_ptr<SampleBuffer> makeFrame(std::shared_ptr<PixelBuffer>, MediaTime, foundation::Value attachments = {});
    static std::shared_ptr<SampleBuffer> makeJpeg(std::vector<std::uint8_t> jpeg, geometry::Size pixels, MediaTime,
        foundation::Value attachments);

    FormatDescription const& formatDescription() const { return m_format; }
    std::uint32_t mediaSubType() const { return m_format.mediaSubType; }
    MediaTime presentationTimeStamp() const { return m_time; }
    // The image buffer of a frame; null for a still.
    std::shared_ptr<PixelBuffer> imageBuffer() const { return m_pixels; }
    // The JPEG bytes of a still; empty for a frame.
    std::vector<std::uint8_t> const& dataBuffer() const { return m_jpeg; }
    // A copy of the attachments that propagate: {"{Exif}": {...}, "{TIFF}": {...}}.
    foundation::Value copyPropagatedAttachments() const { return m_attachments; }

private:
    SampleBuffer() = default;
    FormatDescription m_format;
    MediaTime m_time;
    std::shared_ptr<PixelBuffer> m_pixels;
    std::vector<std::uint8_t> m_jpeg;
    foundation::Value m_attachments;
};

} // namespace capture
