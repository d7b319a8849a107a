/*
 * Builds, chains and inverts affine matrices, and maps rects through the header's point version of
 * apply(). Each result is a new value, so nothing here changes the transform it is called on.
 */
#include "platform/geometry/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace geometry {

AffineTransform AffineTransform::makeRotation(double angle)
{
    double s = std::sin(angle), co = std::cos(angle);
    // Exact values at the quarter turns, so four right turns give the identity.
    auto snap = [](double v) {
        return std::abs(v) < 1e-15 ? 0.0 : std::abs(v - 1) < 1e-15 ? 1.0 : std::abs(v + 1) < 1e-15 ? -1.0 : v;
    };
    s = snap(s);
    co = snap(co);
    return { co, s, -s, co, 0, 0 };
}

// Order matters: scale by 2 then move by 10 gives tx = 0 * 1 + 10 = 10, the reverse gives tx = 10
// * 2 = 20.
AffineTransform AffineTransform::concat(AffineTransform const& t1, AffineTransform const& t2)
{
    return {
        t1.a * t2.a + t1.b * t2.c,
        t1.a * t2.b + t1.b * t2.d,
        t1.c * t2.a + t1.d * t2.c,
        t1.c * t2.b + t1.d * t2.d,
        t1.tx * t2.a + t1.ty * t2.c + t2.tx,
        t1.tx * t2.b + t1.ty * t2.d + t2.ty,
    };
}

AffineTransform AffineTransform::inverted() const
{
    double det = a * d - b * c;
    if (det == 0)
        return *this;
    // For a = d = 2 and tx = 10, det is 4, giving a = 0.5 and tx = -20 / 4 = -5, so 16 goes back
    // to 3.
    return { d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det };
}

Rect AffineTransform::apply(Rect const& r) const
{
    // All four corners are needed, as a turn can make any of them the extreme one.
    Point corners[4] = { apply(Point { r.minX(), r.minY() }), apply(Point { r.maxX(), r.minY() }),
        apply(Point { r.minX(), r.maxY() }), apply(Point { r.maxX(), r.maxY() }) };
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (auto const& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return { x0, y0, x1 - x0, y1 - y0 };
}

} // namespace geometry
