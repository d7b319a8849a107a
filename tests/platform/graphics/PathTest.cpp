// Path building: the bounding box over lines and arcs, the arc's angle sense and rounded rects.
#include "platform/graphics/Path.h"

#include <cmath>

#include <gtest/gtest.h>

using geometry::Point;
using geometry::Rect;
using graphics::Path;

namespace {
// Each edge is compared on its own with EXPECT, so one bad row reports all the values that differ;
// the name tells which row it was.
void expectRectNear(Rect const& a, Rect const& b, char const* name)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-9) << name;
    EXPECT_NEAR(a.y(), b.y(), 1e-9) << name;
    EXPECT_NEAR(a.width(), b.width(), 1e-9) << name;
    EXPECT_NEAR(a.height(), b.height(), 1e-9) << name;
}
} // namespace

TEST(PathTest, BoundingBoxHoldsEveryPointThePathPassesThrough)
{
    auto lines = [] {
        Path p;
        p.moveTo({ 1, 2 });
        p.lineTo({ 5, -1 });
        p.lineTo({ 3, 7 });
        return p;
    };
    // Angles grow from 0 to a quarter turn, so the arc runs from (10, 0) to (0, 10) and its box is
    // { 0, 0, 10, 10 }.
    auto quarter = [] {
        Path p;
        p.addArc({ 0, 0 }, 10, 0, M_PI / 2, false);
        return p;
    };
    // The same end angles with the last argument true run through (0, -10) and (-10, 0). The box
    // is then the whole circle's, although both ends lie in one quadrant.
    auto quarterBackwards = [] {
        Path p;
        p.addArc({ 0, 0 }, 10, 0, M_PI / 2, true);
        return p;
    }; // the other three quarters
    auto circle = [] {
        Path p;
        p.addArc({ 5, 5 }, 2, 0, 2 * M_PI, false);
        return p;
    };
    // The arc starts at (1, 0), so the box runs from x = -20 to 1, which is 21 wide, and is
    // sin(45°) high.
    auto lineThenArc = [] {
        Path p;
        p.moveTo({ -20, 0 });
        p.addArc({ 0, 0 }, 1, 0, M_PI / 4, false);
        return p;
    };
    const struct {
        char const* name;
        Path path;
        Rect box;
    } kCases[] = {
        { "empty", Path {}, Rect {} },
        { "lines", lines(), { 1, -1, 4, 8 } },
        { "quarter arc, increasing", quarter(), { 0, 0, 10, 10 } },
        { "quarter arc, decreasing", quarterBackwards(), { -10, -10, 20, 20 } },
        { "full circle", circle(), { 3, 3, 4, 4 } },
        { "line into an arc", lineThenArc(), { -20, 0, 21, std::sin(M_PI / 4) } },
        { "rounded rect", Path::roundedRect({ 10, 20, 30, 40 }, 5), { 10, 20, 30, 40 } },
    };
    for (auto const& c : kCases)
        expectRectNear(c.path.boundingBox(), c.box, c.name);
}

TEST(PathTest, RoundedRectStartsByTheTopLeftCornerMask)
{
    // A rounded top left corner moves the start one radius along the top edge, to (4, 0); a square
    // one leaves it at the corner. Each corner in the mask adds one arc.
    const struct {
        unsigned corners;
        Point start;
        int arcs;
    } kCases[] = {
        { 0, { 0, 0 }, 0 },
        { graphics::TopLeft, { 4, 0 }, 1 },
        { graphics::TopRight | graphics::BottomLeft, { 0, 0 }, 2 },
        { graphics::AllCorners, { 4, 0 }, 4 },
    };
    for (auto const& c : kCases) {
        // The radius 4 is under half the shorter side (5), so no limit changes the expected start.
        Path p = Path::roundedRect({ 0, 0, 20, 10 }, 4, c.corners);
        ASSERT_FALSE(p.elements().empty());
        EXPECT_EQ(p.elements().front().kind, Path::Kind::MoveTo);
        EXPECT_EQ(p.elements().front().point, c.start) << c.corners;
        int arcs = 0;
        for (auto const& e : p.elements())
            arcs += e.kind == Path::Kind::Arc;
        EXPECT_EQ(arcs, c.arcs) << c.corners;
        EXPECT_EQ(p.elements().back().kind, Path::Kind::Close);
        EXPECT_EQ(p.currentPoint(), c.start) << "closing returns to the start";
    }
}

TEST(PathTest, RadiusIsLimitedToHalfTheShorterSide)
{
    // Half of the shorter side is 5, so the radius 50 becomes 5 and the path starts at (5, 0).
    Path p = Path::roundedRect({ 0, 0, 20, 10 }, 50);
    EXPECT_EQ(p.elements().front().point, (Point { 5, 0 }));
    expectRectNear(p.boundingBox(), { 0, 0, 20, 10 }, "box");
}

TEST(PathTest, HugeAnglesEndLikeTheirRemainder)
{
    // Whole turns added one at a time never reach an angle this far away.
    Path p;
    // Near 1e20 neighbouring doubles lie 16384 apart, so adding 2π gives the same number back and
    // a loop doing so would not end.
    p.addArc({ 0, 0 }, 10, 1e20, 0, false);
    Point const end = p.currentPoint();
    EXPECT_NEAR(std::hypot(end.x, end.y), 10, 1e-6);
    Rect const box = p.boundingBox();
    EXPECT_LE(box.width(), 20 + 1e-9);
    EXPECT_LE(box.height(), 20 + 1e-9);

    Path q;
    // The sweep is 200 turns and 0.25 radians: the end point is the one at 0.25, while the box is
    // that of the full circle.
    q.addArc({ 0, 0 }, 10, 0, 0.25 + 200 * 2 * M_PI, false); // increasing past many turns
    EXPECT_NEAR(q.currentPoint().x, 10 * std::cos(0.25), 1e-6);
    EXPECT_NEAR(q.currentPoint().y, 10 * std::sin(0.25), 1e-6);
    expectRectNear(q.boundingBox(), { -10, -10, 20, 20 }, "many turns");
}
