// The analysis of the HDR series' first frame: the frame as the user saw it through the digital
// zoom, reduced to 8 x 8 cells, smoothed, and searched for the dark and the bright area to expose
// the other two frames for. Pure functions over the cells, so they can be checked cell by cell.
#pragma once

#include <array>
#include <cstdint>

#include "platform/geometry/Geometry.h"

namespace camera::screen::hdr {

constexpr int kGridSide = 8;
constexpr int kCellBytes = 4;
constexpr int kRowBytes = kGridSide * kCellBytes;

// An 8 x 8 grid of 4-byte pixels, rows of 32 bytes; only the first three bytes of a cell count.
using Cells = std::array<std::uint8_t, kGridSide * kRowBytes>;

// A cell's place: column (x) and row (y), 0 to 7.
struct Cell {
    int column = 0;
    int row = 0;
    friend bool operator==(Cell, Cell) = default;
};

// The dark area (the third frame's exposure) and the bright one (the second frame's).
template <typename T>
struct DarkAndBright {
    T dark {};
    T bright {};
};

std::uint8_t& channel(Cells&, Cell, int channel);
std::uint8_t channel(Cells const&, Cell, int channel);

// The inner cells in row order, each of the first three bytes replaced by the floor of its 3 x 3
// mean; cells already smoothed feed the later ones. The border rows and columns stay.
void smoothInPlace(Cells&);

// The floor of the mean of the first three bytes.
int brightness(Cells const&, Cell);

// The share of the range the points move inward by on a wide range, by "HDREffect".
float effectFactor(int effect);

// The darkest and the brightest inner cell (first wins a tie); on a wide range (darkest below 50
// or brightest above 150) the cells nearest the targets brightest - f x range and
// darkest + f x range instead, figured in single precision.
DarkAndBright<Cell> chooseCells(Cells const& smoothed, int effect);

// The cell's centre in the camera frame (0 to 1), the digital zoom undone around the frame's
// centre. A zoom below 1 (none recorded) counts as 1.
geometry::Point framePoint(Cell, float zoom);

// smoothInPlace, chooseCells and framePoint in one.
DarkAndBright<geometry::Point> analyse(Cells cells, int effect, float zoom);

} // namespace camera::screen::hdr
