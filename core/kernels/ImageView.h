// A view of 8-bit pixels that a kernel reads or writes: rows `stride` bytes apart, each of
// `width` pixels of `bytesPerPixel` bytes. The view owns nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace core::kernels {

template <typename Byte>
struct BasicImageView {
    Byte* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0; // bytes from one row to the next; unused when there is one row
    int bytesPerPixel = 0;

    BasicImageView() = default;
    BasicImageView(Byte* data, int width, int height, std::size_t stride, int bytesPerPixel)
        : data(data)
        , width(width)
        , height(height)
        , stride(stride)
        , bytesPerPixel(bytesPerPixel)
    {
    }
    // A writable view reads as a read-only one.
    template <typename Other, typename = std::enable_if_t<std::is_const_v<Byte> && !std::is_const_v<Other>>>
    BasicImageView(BasicImageView<Other> const& other)
        : BasicImageView(other.data, other.width, other.height, other.stride, other.bytesPerPixel)
    {
    }

    std::size_t rowBytes() const { return std::size_t(width) * std::size_t(bytesPerPixel); }
    Byte* row(int y) const { return data + std::size_t(y) * stride; }
};

using ImageView = BasicImageView<std::uint8_t>;
using ConstImageView = BasicImageView<std::uint8_t const>;

} // namespace core::kernels
