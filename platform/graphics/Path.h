// A vector path: moves, lines, circular arcs and closes, in user-space coordinates. Arcs follow
// the drawing library's angle sense: with `clockwise` false the angle increases from start to
// end (which runs clockwise on a y-down screen), with it true the angle decreases.
#pragma once

#include <vector>

#include "platform/geometry/Geometry.h"

typedef struct _cairo cairo_t;

namespace graphics {

// Which corners a rounded rectangle rounds; "top" is the smallest y.
enum RectCorner : unsigned {
    TopLeft = 1,
    TopRight = 2,
    BottomLeft = 4,
    BottomRight = 8,
    AllCorners = 15,
};

class Path {
public:
    enum class Kind { MoveTo, LineTo, Arc, Close };
    struct Element {
        Kind kind;
        geometry::Point point; // MoveTo, LineTo: the point; Arc: the centre
        double radius = 0;
        double startAngle = 0; // radians
        double endAngle = 0;
        bool clockwise = false;
    };

    void moveTo(geometry::Point);
    void lineTo(geometry::Point);
    // Adds a line from the current point to the arc's start when there is a current point.
    void addArc(geometry::Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void closeSubpath();
    void addRect(geometry::Rect const&);

    // A closed rectangle with the corners of `corners` rounded by `radius` (limited to half the
    // shorter side), running top, right, bottom, left from the top-left.
    static Path roundedRect(geometry::Rect const&, double radius, unsigned corners = AllCorners);

    bool isEmpty() const { return m_elements.empty(); }
    std::vector<Element> const& elements() const { return m_elements; }
    // The smallest rect holding every point the path passes through (arcs by their extremes);
    // an empty path gives the null rect {0, 0, 0, 0}.
    geometry::Rect boundingBox() const;
    geometry::Point currentPoint() const { return m_current; }

    // Replays the path into a cairo context (for the graphics context).
    void appendTo(cairo_t*) const;

private:
    std::vector<Element> m_elements;
    geometry::Point m_current;
    geometry::Point m_subpathStart;
    bool m_hasCurrent = false;
};

} // namespace graphics
