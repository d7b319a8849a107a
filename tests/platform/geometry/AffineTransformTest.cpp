// Affine transforms: rotation direction on a y-down screen, steps applied before the existing
// transform, concatenation order, inversion and the bounding box of a transformed rect.
#include "platform/geometry/AffineTransform.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

using geometry::AffineTransform;
using geometry::Point;
using geometry::Rect;

namespace {

// Checks transforms mostly by sending points, rects and sizes through them and comparing where
// they land. Quarter turns and the flips built from them are compared exactly, while results that
// may carry rounding go through a small tolerance. The angle here is a quarter turn in radians,
// and the tests build on it for the turn direction, the order of steps and the bounding boxes.
constexpr double kRight = std::numbers::pi / 2;

void expectNear(Point actual, Point expected, char const* what)
{
    // The tolerance is absolute, which suits the coordinates used here, at most a few hundred.
    // Both checks are non-fatal, so a wrong x does not hide a wrong y.
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}

TEST(AffineTransformTest, QuarterTurnsAreExact)
{
    // In double the cosine of pi / 2 comes out near 6e-17 rather than 0, so exact equality holds
    // only if quarter turns end up with whole coefficients. The first two numbers are where (1, 0)
    // lands and the next two where (0, 1) lands.
    const struct {
        double angle;
        AffineTransform t;
    } kCases[] = {
        { 0, { 1, 0, 0, 1, 0, 0 } },
        { kRight, { 0, 1, -1, 0, 0, 0 } },
        { -kRight, { 0, -1, 1, 0, 0, 0 } },
        { 2 * kRight, { -1, 0, 0, -1, 0, 0 } },
        { 3 * kRight, { 0, -1, 1, 0, 0, 0 } },
    };
    for (auto const& c : kCases)
        EXPECT_EQ(AffineTransform::makeRotation(c.angle), c.t) << c.angle;
}

TEST(AffineTransformTest, FourRightTurnsGiveTheIdentity)
{
    // Each turn builds on the previous result, so a tiny error in one would be carried through all
    // four.
    auto t = AffineTransform::identity();
    for (int i = 0; i < 4; ++i)
        t = t.rotated(kRight);
    EXPECT_TRUE(t.isIdentity());
    // After a horizontal flip, four turns still give back the flip.
    auto flip = AffineTransform::makeScale(-1, 1);
    auto turned = flip;
    for (int i = 0; i < 4; ++i)
        turned = turned.rotated(kRight);
    EXPECT_EQ(turned, flip);
}

TEST(AffineTransformTest, PositiveRotationTurnsClockwiseOnScreen)
{
    auto t = AffineTransform::makeRotation(kRight);
    // y grows downward: right of the origin goes below it.
    EXPECT_EQ(t.apply(Point { 1, 0 }), (Point { 0, 1 }));
    EXPECT_EQ(t.apply(Point { 0, 1 }), (Point { -1, 0 }));
    // Right after a horizontal flip still turns clockwise on screen: the step applies first.
    auto flippedThenTurned = AffineTransform::makeScale(-1, 1).rotated(kRight);
    // The turn takes (1, 0) to (0, 1), and the flip then negates an x of 0. Flipping first would
    // give (-1, 0) and then (0, -1).
    EXPECT_EQ(flippedThenTurned.apply(Point { 1, 0 }), (Point { 0, 1 }));
}

TEST(AffineTransformTest, StepsApplyBeforeTheExistingTransform)
{
    auto base = AffineTransform::makeTranslation(100, 50);
    // For "scaled", (1, 1) becomes (2, 3) and then (102, 53); translating first would give (202,
    // 153). The two concat rows use the same pair of transforms in both orders, so swapping the
    // arguments' meaning would fail both.
    const struct {
        char const* what;
        AffineTransform t;
        Point p;
        Point expected;
    } kCases[] = {
        { "scaled", base.scaled(2, 3), { 1, 1 }, { 102, 53 } },     // scale, then translate
        { "rotated", base.rotated(kRight), { 1, 0 }, { 100, 51 } }, // turn, then translate
        { "translated", base.translated(1, 2), { 0, 0 }, { 101, 52 } },
        // Translation in the scaled coordinates: scale(z) then translate(tx, ty) moves by z * t.
        { "translate after scale", AffineTransform::identity().scaled(2, 2).translated(5, 5), { 0, 0 }, { 10, 10 } },
        { "concat is a then b", AffineTransform::concat(AffineTransform::makeScale(2, 2), base), { 1, 1 }, { 102, 52 } },
        { "concat the other way", AffineTransform::concat(base, AffineTransform::makeScale(2, 2)), { 1, 1 }, { 202, 102 } },
    };
    for (auto const& c : kCases)
        expectNear(c.t.apply(c.p), c.expected, c.what);
}

TEST(AffineTransformTest, InvertUndoes)
{
    // The last case mixes both axes and is no plain turn or scale; its determinant is 1 * 4 - 2 *
    // 3 = -2, so it still has an inverse.
    const AffineTransform kCases[] = {
        AffineTransform::makeTranslation(3, -7),
        AffineTransform::makeScale(2, 0.5).rotated(0.3).translated(10, 20),
        AffineTransform::makeRotation(kRight).scaled(-1, 1),
        AffineTransform { 1, 2, 3, 4, 5, 6 },
    };
    for (auto const& t : kCases) {
        auto inverse = t.inverted();
        // The origin shows up errors in the offset alone, while the other points also exercise the
        // coefficients.
        for (Point p : { Point { 0, 0 }, Point { 1, 2 }, Point { -30, 45.5 } }) {
            expectNear(inverse.apply(t.apply(p)), p, "inverse after");
            expectNear(t.apply(inverse.apply(p)), p, "inverse before");
        }
        auto both = AffineTransform::concat(t, inverse);
        EXPECT_NEAR(both.a, 1, 1e-12);
        EXPECT_NEAR(both.b, 0, 1e-12);
        EXPECT_NEAR(both.tx, 0, 1e-9);
    }
    // Scaling x by 0 sends all points of a horizontal line to one place, so nothing can undo it.
    // Callers get the same transform back, with no error to signal it.
    auto singular = AffineTransform::makeScale(0, 1);
    EXPECT_EQ(singular.inverted(), singular); // not invertible: itself
}

TEST(AffineTransformTest, RectGivesTheBoundingBox)
{
    // The right turn sends the corners to (0, 0), (0, 40), (-20, 0) and (-20, 40), so the box
    // starts at x = -20 and its width and height swap.
    Rect const r(0, 0, 40, 20);
    const struct {
        char const* what;
        AffineTransform t;
        Rect box;
    } kCases[] = {
        { "identity", AffineTransform::identity(), { 0, 0, 40, 20 } },
        { "right turn", AffineTransform::makeRotation(kRight), { -20, 0, 20, 40 } },
        { "flip", AffineTransform::makeScale(-1, 1), { -40, 0, 40, 20 } },
        { "scale and move", AffineTransform::makeTranslation(5, 5).scaled(0.5, 2), { 5, 5, 20, 40 } },
    };
    for (auto const& c : kCases) {
        auto box = c.t.apply(r);
        EXPECT_NEAR(box.x(), c.box.x(), 1e-9) << c.what;
        EXPECT_NEAR(box.y(), c.box.y(), 1e-9) << c.what;
        EXPECT_NEAR(box.width(), c.box.width(), 1e-9) << c.what;
        EXPECT_NEAR(box.height(), c.box.height(), 1e-9) << c.what;
    }
    // At 45 degrees each side of 10 adds 10 / sqrt(2) to the width, about 14.14 in total.
    auto diagonal = AffineTransform::makeRotation(std::numbers::pi / 4).apply(Rect(0, 0, 10, 10));
    EXPECT_NEAR(diagonal.width(), 10 * std::sqrt(2.0), 1e-9);
}

TEST(AffineTransformTest, IdentityAndSizes)
{
    EXPECT_TRUE(AffineTransform().isIdentity());
    EXPECT_FALSE(AffineTransform::makeTranslation(0, 1).isIdentity());
    // The size turns as the point (40, 20) would, giving a width of -20; a rect's box would have a
    // positive width of 20.
    auto size = AffineTransform::makeRotation(kRight).apply(geometry::Size { 40, 20 });
    EXPECT_EQ(size, (geometry::Size { -20, 40 })); // sizes are not standardised
}

} // namespace
