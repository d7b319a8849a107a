// Points, sizes and rects in points (double), y growing downward. Containment is half-open: the
// minimum edge is inside, the maximum edge outside; rects that only touch do not intersect.
// Nothing here rounds silently: rounding belongs to the caller.
#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>

namespace geometry {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(Point const&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(Size const&) const = default;
    // A NaN size passes isEmpty() as not empty, since NaN == 0 is false, so it needs its own test.
    bool hasNaN() const { return std::isnan(width) || std::isnan(height); }
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    constexpr Rect(Point o, Size s)
        : origin(o)
        , size(s)
    {
    }
    constexpr Rect(double x, double y, double w, double h)
        : origin { x, y }
        , size { w, h }
    {
    }
    // Compares the stored fields, not the area covered: {10, 0, -4, 1} and {6, 0, 4, 1} span the
    // same x range, 6 to 10, yet differ.
    bool operator==(Rect const&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // Standardised: a negative width or height counts from the other edge.
    double minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
    double minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
    double maxX() const { return minX() + std::abs(size.width); }
    double maxY() const { return minY() + std::abs(size.height); }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    Point center() const { return { midX(), midY() }; }
    // Only an exact zero counts; a negative size is a rect measured from its other edge.
    bool isEmpty() const { return size.width == 0 || size.height == 0; }

    // A rect of zero width or height holds no point, because its minimum and maximum edges
    // coincide there.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(Rect const& r) const
    {
        // The strict comparisons keep touching rects apart: for 0..10 and 10..20, 10 < 10 fails.
        return !isEmpty() && !r.isEmpty() && minX() < r.maxX() && r.minX() < maxX() && minY() < r.maxY() && r.minY() < maxY();
    }
    Rect intersection(Rect const& r) const;
    Rect unionWith(Rect const& r) const;
    // Negative amounts grow the rect. An inset of more than half the size turns the size negative:
    // 0..10 inset by 6 has origin 6 and width -2, which minX() and maxX() read as 4..6.
    Rect insetBy(double dx, double dy) const
    {
        return { minX() + dx, minY() + dy, std::abs(size.width) - 2 * dx, std::abs(size.height) - 2 * dy };
    }
    // Keeps the sign of the size, unlike insetBy(), which starts from the standardised edges.
    Rect offsetBy(double dx, double dy) const { return { origin.x + dx, origin.y + dy, size.width, size.height }; }
    // The smallest rect with whole-number edges that holds this one.
    Rect integral() const;
};

// Without overlap the result is the zero rect at the origin, so test isEmpty() before using its
// position.
inline Rect Rect::intersection(Rect const& r) const
{
    if (!intersects(r))
        return {};
    double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
    double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
    return { x0, y0, x1 - x0, y1 - y0 };
}

// An empty rect adds nothing, not even its position, so a default Rect can start an accumulation
// without pulling the result to the origin. The other rect is then returned as stored, with any
// negative size kept.
inline Rect Rect::unionWith(Rect const& r) const
{
    if (isEmpty())
        return r;
    if (r.isEmpty())
        return *this;
    double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
    double x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
    return { x0, y0, x1 - x0, y1 - y0 };
}

// Edges are rounded, not the size: x = 0.5 with width 1 spans 0.5..1.5 and becomes 0..2, width 2.
// floor() also moves negative edges outward, -0.5 to -1.
inline Rect Rect::integral() const
{
    double x0 = std::floor(minX()), y0 = std::floor(minY());
    double x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
    return { x0, y0, x1 - x0, y1 - y0 };
}

inline std::ostream& operator<<(std::ostream& os, Point p) { return os << "{" << p.x << ", " << p.y << "}"; }
inline std::ostream& operator<<(std::ostream& os, Size s) { return os << "{" << s.width << ", " << s.height << "}"; }
inline std::ostream& operator<<(std::ostream& os, Rect const& r) { return os << "{" << r.origin << ", " << r.size << "}"; }

} // namespace geometry
