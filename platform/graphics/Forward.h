// Forward declarations of the graphics types, for headers that need only a pointer or reference.
#pragma once

namespace graphics {
class Color;
class Font;
class GraphicsContext;
class Image;
class ImageMetadata;
class JpegCodec;
class Path;
class PngCodec;
class TextLayout;
struct ConstPixelView;
struct Gradient;
struct PixelView;
struct TextShadow;
} // namespace graphics
