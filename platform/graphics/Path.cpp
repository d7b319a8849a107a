// Path building and its exact bounding box.
#include "platform/graphics/Path.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <cairo.h>

namespace graphics {

using geometry::Point;
using geometry::Rect;

namespace {
constexpr double kTwoPi = 2 * M_PI;

// Angle 0 lies on +x and growing angles turn towards +y, so pi/2 gives the point at c.y + r.
Point arcPoint(Point c, double r, double angle) { return { c.x + r * std::cos(angle), c.y + r * std::sin(angle) }; }

// Cairo's convention: an increasing arc whose end is below its start gains whole turns. Taken
// by remainder, as cairo does: adding a turn at a time never ends for far-apart angles.
double normalisedEnd(double start, double end, bool decreasing)
{
    // For start 3pi/2 and end 0 the remainder is -3pi/2, one turn makes it pi/2, and the result is
    // 2pi: a quarter turn on from start.
    if (!decreasing && end < start) {
        double turn = std::fmod(end - start, kTwoPi);
        if (turn < 0)
            turn += kTwoPi;
        return start + turn;
    }
    // The mirror case: from 0 down to pi/2 the remainder pi/2 becomes -3pi/2, so the arc takes the
    // long way round.
    if (decreasing && end > start) {
        double turn = std::fmod(end - start, kTwoPi);
        if (turn > 0)
            turn -= kTwoPi;
        return start + turn;
    }
    // An end already on the right side of start is kept as it is, so a sweep of several turns
    // stays one.
    return end;
}
} // namespace

void Path::moveTo(Point p)
{
    m_elements.push_back({ Kind::MoveTo, p });
    m_current = m_subpathStart = p;
    m_hasCurrent = true;
}

void Path::lineTo(Point p)
{
    // Without a current point the line becomes a move, so a LineTo is never a path's first
    // element.
    if (!m_hasCurrent) {
        moveTo(p);
        return;
    }
    m_elements.push_back({ Kind::LineTo, p });
    m_current = p;
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    Point const start = arcPoint(center, radius, startAngle);
    // An arc that opens the path also sets where a later close returns to. With a current point
    // the old subpath start stays, since the arc is then joined to that subpath by a line.
    if (!m_hasCurrent)
        m_subpathStart = start;
    // The angles are stored as given. The joining line gets no element of its own: cairo draws it
    // on replay, and both its ends are already counted in boundingBox.
    m_elements.push_back({ Kind::Arc, center, radius, startAngle, endAngle, clockwise });
    m_current = arcPoint(center, radius, normalisedEnd(startAngle, endAngle, clockwise));
    m_hasCurrent = true;
}

void Path::closeSubpath()
{
    if (!m_hasCurrent)
        return;
    m_elements.push_back({ Kind::Close, {} });
    // m_hasCurrent stays true, so a lineTo after a close continues from the subpath's start
    // instead of turning into a move.
    m_current = m_subpathStart;
}

void Path::addRect(Rect const& r)
{
    moveTo({ r.minX(), r.minY() });
    lineTo({ r.maxX(), r.minY() });
    lineTo({ r.maxX(), r.maxY() });
    lineTo({ r.minX(), r.maxY() });
    closeSubpath();
}

Path Path::roundedRect(Rect const& rect, double radius, unsigned corners)
{
    // A 100 x 40 rect limits a radius of 30 to 20, and a negative radius becomes 0. The absolute
    // values keep the upper limit from falling below 0, which std::clamp does not allow.
    double const r = std::clamp(radius, 0.0, std::min(std::abs(rect.width()), std::abs(rect.height())) / 2);
    double const x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    Path p;
    // Starts just past the top-left corner, where the last arc will end.
    p.moveTo({ (corners & TopLeft) ? x0 + r : x0, y0 });
    // The edges before rounded corners need no lineTo, because addArc joins the current point to
    // the arc's start, here (x1 - r, y0).
    if (corners & TopRight)
        p.addArc({ x1 - r, y0 + r }, r, -M_PI / 2, 0, false);
    else
        p.lineTo({ x1, y0 });
    if (corners & BottomRight)
        p.addArc({ x1 - r, y1 - r }, r, 0, M_PI / 2, false);
    else
        p.lineTo({ x1, y1 });
    if (corners & BottomLeft)
        p.addArc({ x0 + r, y1 - r }, r, M_PI / 2, M_PI, false);
    else
        p.lineTo({ x0, y1 });
    // A square top-left corner needs nothing here: it is the starting point, and the close draws
    // the left edge up to it.
    if (corners & TopLeft)
        p.addArc({ x0 + r, y0 + r }, r, M_PI, 3 * M_PI / 2, false);
    p.closeSubpath();
    return p;
}

Rect Path::boundingBox() const
{
    if (m_elements.empty())
        return {};
    // Inverted infinities let the first point set all four bounds.
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    auto add = [&](Point p) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    };
    for (auto const& e : m_elements) {
        switch (e.kind) {
        case Kind::MoveTo:
        case Kind::LineTo:
            add(e.point);
            break;
        case Kind::Arc: {
            double const end = normalisedEnd(e.startAngle, e.endAngle, e.clockwise);
            // A decreasing arc has its end below its start, so the two are ordered before the
            // range is searched.
            double const lo = std::min(e.startAngle, end), hi = std::max(e.startAngle, end);
            add(arcPoint(e.point, e.radius, e.startAngle));
            add(arcPoint(e.point, e.radius, end));
            if (hi - lo >= kTwoPi) { // a whole turn passes every extreme
                add({ e.point.x - std::abs(e.radius), e.point.y - std::abs(e.radius) });
                add({ e.point.x + std::abs(e.radius), e.point.y + std::abs(e.radius) });
                break;
            }
            // The axis extremes at multiples of a quarter turn inside the swept range (at most four).
            double const first = std::ceil(lo / (M_PI / 2));
            // From pi/4 to pi, first is 1: the extremes at pi/2 and pi are added and 3pi/2 ends
            // the loop. The limit on i also ends it for angles so large that adding 1 to first
            // changes nothing.
            for (int i = 0; i < 5 && (first + i) * (M_PI / 2) <= hi; ++i)
                add(arcPoint(e.point, e.radius, (first + i) * (M_PI / 2)));
            break;
        }
        // A close leads back to a subpath start that has already been counted.
        case Kind::Close:
            break;
        }
    }
    // The bounds are still inverted if no x could be compared, as when each one is NaN.
    if (minX > maxX)
        return {};
    return { minX, minY, maxX - minX, maxY - minY };
}

// Adds to whatever path the context already holds, under its current transform; a caller wanting
// only this path must clear the old one first.
void Path::appendTo(cairo_t* cr) const
{
    for (auto const& e : m_elements) {
        switch (e.kind) {
        case Kind::MoveTo:
            cairo_move_to(cr, e.point.x, e.point.y);
            break;
        case Kind::LineTo:
            cairo_line_to(cr, e.point.x, e.point.y);
            break;
        case Kind::Arc:
            // The raw angles are passed on because cairo brings the end into range itself, by the
            // rule normalisedEnd copies for boundingBox and m_current.
            if (e.clockwise)
                cairo_arc_negative(cr, e.point.x, e.point.y, e.radius, e.startAngle, e.endAngle);
            else
                cairo_arc(cr, e.point.x, e.point.y, e.radius, e.startAngle, e.endAngle);
            break;
        case Kind::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

} // namespace graphics
