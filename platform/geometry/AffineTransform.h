// Affine transforms as the platform has them: x' = a x + c y + tx, y' = b x + d y + ty.
// A positive angle turns clockwise on screen (y down). rotated() and scaled() apply the new step
// before this transform; concat(a, b) is a then b.
#pragma once

#include "platform/geometry/Geometry.h"

namespace geometry {

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeRotation(double angle);
    static AffineTransform makeScale(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }
    static AffineTransform makeTranslation(double x, double y) { return { 1, 0, 0, 1, x, y }; }

    bool isIdentity() const { return *this == AffineTransform {}; }
    bool operator==(AffineTransform const&) const = default;

    AffineTransform rotated(double angle) const { return concat(makeRotation(angle), *this); }
    AffineTransform scaled(double sx, double sy) const { return concat(makeScale(sx, sy), *this); }
    AffineTransform translated(double x, double y) const { return concat(makeTranslation(x, y), *this); }
    AffineTransform inverted() const; // itself when not invertible

    static AffineTransform concat(AffineTransform const& first, AffineTransform const& then);

    Point apply(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }
    Size apply(Size s) const { return { a * s.width + c * s.height, b * s.width + d * s.height }; }
    Rect apply(Rect const& r) const; // the bounding box of the transformed corners
};

} // namespace geometry
