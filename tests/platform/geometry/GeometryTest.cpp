// Points, sizes and rects: half-open containment, touching rects that do not intersect, and the
// rect helpers, none of which rounds silently.
#include "platform/geometry/Geometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using geometry::Point;
using geometry::Rect;
using geometry::Size;

namespace {

TEST(GeometryTest, ContainmentIsHalfOpen)
{
    Rect const r(-36, 10, 72, 20); // -36 inclusive to +36 exclusive
    const struct {
        Point p;
        bool inside;
    } kCases[] = {
        { { -36, 10 }, true }, // minimum corner
        { { -36.0001, 15 }, false },
        { { 35.9999, 29.9999 }, true },
        { { 36, 15 }, false }, // maximum x edge
        { { 0, 30 }, false },  // maximum y edge
        { { 0, 9.9999 }, false },
        { { 0, 20 }, true },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(r.contains(c.p), c.inside) << c.p;
    EXPECT_FALSE(Rect(0, 0, 0, 10).contains({ 0, 0 })); // an empty rect holds nothing
    // A rect with a negative size counts from its other edge.
    EXPECT_TRUE(Rect(10, 10, -10, -10).contains({ 0, 0 }));
    EXPECT_FALSE(Rect(10, 10, -10, -10).contains({ 10, 10 }));
}

TEST(GeometryTest, Intersects)
{
    Rect const r(0, 0, 100, 50);
    const struct {
        Rect other;
        bool intersects;
    } kCases[] = {
        { { 100, 0, 10, 10 }, false },  // touches the right edge
        { { -10, 0, 10, 10 }, false },  // touches the left edge
        { { 0, 50, 10, 10 }, false },   // touches the bottom edge
        { { 0, -10, 100, 10 }, false }, // touches the top edge
        { { 99.5, 49.5, 10, 10 }, true },
        { { 10, 10, 5, 5 }, true },       // inside
        { { -10, -10, 200, 200 }, true }, // around
        { { 10, 10, 0, 5 }, false },      // empty
        { { 200, 0, 10, 10 }, false },
    };
    for (auto const& c : kCases) {
        EXPECT_EQ(r.intersects(c.other), c.intersects) << c.other;
        EXPECT_EQ(c.other.intersects(r), c.intersects) << c.other;
    }
}

TEST(GeometryTest, EdgesAndCentre)
{
    Rect const r(10, 20, 30, 40);
    EXPECT_EQ(r.minX(), 10);
    EXPECT_EQ(r.maxX(), 40);
    EXPECT_EQ(r.midX(), 25);
    EXPECT_EQ(r.minY(), 20);
    EXPECT_EQ(r.maxY(), 60);
    EXPECT_EQ(r.midY(), 40);
    EXPECT_EQ(r.center(), (Point { 25, 40 }));
    Rect const odd(0, 0, 181, 75);
    EXPECT_EQ(odd.midX(), 90.5); // a true half: rounding belongs to the caller
    Rect const flipped(40, 60, -30, -40);
    EXPECT_EQ(flipped.minX(), 10);
    EXPECT_EQ(flipped.maxY(), 60);
}

TEST(GeometryTest, IntersectionUnionInsetOffsetIntegral)
{
    Rect const a(0, 0, 100, 50), b(50, 25, 100, 100);
    EXPECT_EQ(a.intersection(b), Rect(50, 25, 50, 25));
    EXPECT_TRUE(a.intersection(Rect(100, 0, 5, 5)).isEmpty()); // touching: nothing in common
    EXPECT_EQ(a.unionWith(b), Rect(0, 0, 150, 125));
    EXPECT_EQ(a.unionWith(Rect()), a);
    EXPECT_EQ(Rect().unionWith(b), b);
    EXPECT_EQ(a.insetBy(10, 5), Rect(10, 5, 80, 40));
    EXPECT_EQ(a.insetBy(-2, -1), Rect(-2, -1, 104, 52));
    EXPECT_EQ(a.offsetBy(3, -4), Rect(3, -4, 100, 50));
    const struct {
        Rect r;
        Rect integral;
    } kCases[] = {
        { { 0.5, 0.5, 10, 10 }, { 0, 0, 11, 11 } },
        { { -0.5, -1.5, 1, 1 }, { -1, -2, 2, 2 } },
        { { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
        { { 0.2, 0.2, 0.2, 0.2 }, { 0, 0, 1, 1 } },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(c.r.integral(), c.integral) << c.r;
}

TEST(GeometryTest, SizeNaN)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE((Size { 1, 2 }).hasNaN());
    EXPECT_TRUE((Size { nan, 2 }).hasNaN());
    EXPECT_TRUE((Size { 1, nan }).hasNaN());
}

TEST(GeometryTest, ThresholdsThatMustLandExactlyUseDouble)
{
    // 640 / (1920 / 1080) reaches 360 in double; single precision gives 359.99997.
    double const ratio = 1920.0 / 1080.0;
    EXPECT_GE(640 / ratio, 360.0);
    Size const s { 640, 640 / ratio };
    EXPECT_GE(s.height, 360.0);
}

} // namespace
