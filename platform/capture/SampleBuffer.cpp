/*
 * Builds pixel buffers and the two kinds of sample buffer, a frame and a JPEG still.
 * PixelBuffer::create() settles the stride before the constructor allocates, and the sample
 * factories fill in the format, time and attachments before handing the object out. A frame has
 * pixels and no JPEG bytes, a still the reverse.
 */
#include "platform/capture/SampleBuffer.h"

#include <algorithm>

#include "platform/graphics/Image.h"

namespace capture {

// m_size has to be declared before m_bytes, since members are initialised in declaration order and
// the allocation reads it.
PixelBuffer::PixelBuffer(int width, int height, std::size_t bytesPerRow)
    : m_width(width)
    , m_height(height)
    , m_bytesPerRow(bytesPerRow)
    , m_size(bytesPerRow * std::size_t(height))
    , m_bytes(new std::uint8_t[m_size])
{
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height, std::size_t bytesPerRow)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    // A request at or below the minimum, including the default 0, gets the minimum; a larger one
    // is rounded up, so 5000 becomes 5056.
    std::size_t const minimum = alignedBytesPerRow(width);
    // A stride asked for is still kept to 64-byte rows, so row starts stay aligned.
    std::size_t const stride = bytesPerRow <= minimum ? minimum : (bytesPerRow + 63) / 64 * 64;
    return std::shared_ptr<PixelBuffer>(new PixelBuffer(width, height, stride));
}

// `self` must own this very object: the address comes from `this`, the ownership passed along with
// it from `self`.
std::shared_ptr<graphics::Image> PixelBuffer::image(std::shared_ptr<PixelBuffer const> self) const
{
    auto* data = m_bytes.get();
    return graphics::Image::wrap(std::const_pointer_cast<PixelBuffer>(std::move(self)), data, m_width, m_height, m_bytesPerRow,
        graphics::PixelLayout::BGRX);
}

std::shared_ptr<SampleBuffer> SampleBuffer::makeFrame(std::shared_ptr<PixelBuffer> pixels, MediaTime time,
    foundation::Value attachments)
{
    if (!pixels)
        return nullptr;
    std::shared_ptr<SampleBuffer> buffer(new SampleBuffer);
    // Read before `pixels` is moved from below.
    geometry::Size const size { double(pixels->width()), double(pixels->height()) };
    buffer->m_format = { kPixelFormat32BGRA, size, geometry::Rect({ 0, 0 }, size) };
    buffer->m_time = time;
    buffer->m_pixels = std::move(pixels);
    buffer->m_attachments = std::move(attachments);
    return buffer;
}

// The size is taken from the caller as given; the JPEG bytes are not parsed to check it.
std::shared_ptr<SampleBuffer> SampleBuffer::makeJpeg(std::vector<std::uint8_t> jpeg, geometry::Size pixels, MediaTime time,
    foundation::Value attachments)
{
    std::shared_ptr<SampleBuffer> buffer(new SampleBuffer);
    buffer->m_format = { kCodecJPEG, pixels, geometry::Rect({ 0, 0 }, pixels) };
    buffer->m_time = time;
    buffer->m_jpeg = std::move(jpeg);
    buffer->m_attachments = std::move(attachments);
    return buffer;
}

} // namespace capture
