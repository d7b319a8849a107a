// Forward declarations of the geometry types, for headers that need only a pointer or reference.
#pragma once

namespace geometry {
struct AffineTransform;
struct Point;
struct Rect;
struct Size;
} // namespace geometry
