// Forward declarations of the graphics types, for headers that need only a pointer or reference.
#pragma once

namespace graphics {
class Color;
class GraphicsContext;
class Image;
class JpegCodec;
class Path;
class PngCodec;
struct Gradient;
} // namespace graphics
