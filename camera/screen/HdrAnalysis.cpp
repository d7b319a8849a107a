// The 8 x 8 analysis of the HDR series' first frame.
#include "camera/screen/HdrAnalysis.h"

#include <cstdlib>

namespace camera::screen::hdr {

namespace {

constexpr int kWideDark = 50, kWideBright = 150;
constexpr int kNoDistance = 9999;

// Column 2, row 3, channel 1 gives 3 x 32 + 2 x 4 + 1 = 105. Nothing is range-checked here, so
// callers keep column and row within 0 to 7.
std::size_t offset(Cell cell, int channel) { return std::size_t(cell.row * kRowBytes + cell.column * kCellBytes + channel); }

// The inner cells, rows 1 to 6 and in each the columns 1 to 6.
template <typename F>
void forInnerCells(F&& f)
{
    // Leaving out the border keeps each 3 x 3 neighbourhood inside the grid, which smoothInPlace
    // relies on.
    for (int row = 1; row < kGridSide - 1; ++row) {
        for (int column = 1; column < kGridSide - 1; ++column)
            f(Cell { column, row });
    }
}

} // namespace

std::uint8_t& channel(Cells& cells, Cell cell, int channel) { return cells[offset(cell, channel)]; }

std::uint8_t channel(Cells const& cells, Cell cell, int channel) { return cells[offset(cell, channel)]; }

void smoothInPlace(Cells& cells)
{
    forInnerCells([&](Cell cell) {
        for (int c = 0; c < 3; ++c) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx)
                    sum += channel(cells, { cell.column + dx, cell.row + dy }, c);
            }
            // Nine bytes sum to at most 2295, so the mean always fits a byte again.
            channel(cells, cell, c) = std::uint8_t(sum / 9);
        }
    });
}

int brightness(Cells const& cells, Cell cell)
{
    return (channel(cells, cell, 0) + channel(cells, cell, 1) + channel(cells, cell, 2)) / 3;
}

float effectFactor(int effect)
{
    switch (effect) {
    case 1:
        return 0.87f;
    case 2:
        return 0.94f;
    default:
        return 0.80f;
    }
}

DarkAndBright<Cell> chooseCells(Cells const& smoothed, int effect)
{
    DarkAndBright<Cell> chosen;
    // The strict comparison leaves the bright cell unset on an all-black grid, but darkest is then
    // below 50 and the second search sets both cells.
    int darkest = 9999, brightest = 0;
    forInnerCells([&](Cell cell) {
        int const b = brightness(smoothed, cell);
        if (b < darkest) {
            darkest = b;
            chosen.dark = cell;
        }
        if (b > brightest) {
            brightest = b;
            chosen.bright = cell;
        }
    });
    if (darkest >= kWideDark && brightest <= kWideBright)
        return chosen;

    // Float on purpose: 0.87f is above 0.87, and the targets are truncated after it.
    float const f = effectFactor(effect);
    float const range = float(brightest - darkest);
    // With darkest 20, brightest 221 and f = 0.80 the range is 201 and the share 160.8, so the
    // targets are 60 and 180.
    int const darkTarget = int(float(brightest) - f * range);
    int const brightTarget = int(float(darkest) + f * range);
    int darkDistance = kNoDistance, brightDistance = kNoDistance;
    forInnerCells([&](Cell cell) {
        int const b = brightness(smoothed, cell);
        // Strictly nearer is required, so among equally near cells the first in row order is kept.
        if (std::abs(b - darkTarget) < darkDistance) {
            darkDistance = std::abs(b - darkTarget);
            chosen.dark = cell;
        }
        if (std::abs(b - brightTarget) < brightDistance) {
            brightDistance = std::abs(b - brightTarget);
            chosen.bright = cell;
        }
    });
    return chosen;
}

geometry::Point framePoint(Cell cell, float zoom)
{
    // Written as a negation so that NaN also becomes 1; it keeps 0 out of the division below.
    if (!(zoom >= 1))
        zoom = 1;
    auto undo = [zoom](int value) {
        // Column 6 has its centre at 6.5 / 8 = 0.8125; at zoom 2 that becomes 0.3125 / 2 + 0.5 =
        // 0.65625.
        float const centre = (float(value) + 0.5f) * 0.125f;
        return (centre - 0.5f) / zoom + 0.5f;
    };
    return { undo(cell.column), undo(cell.row) };
}

// The cells come by value, so smoothing leaves the caller's grid untouched.
DarkAndBright<geometry::Point> analyse(Cells cells, int effect, float zoom)
{
    smoothInPlace(cells);
    auto const chosen = chooseCells(cells, effect);
    return { framePoint(chosen.dark, zoom), framePoint(chosen.bright, zoom) };
}

} // namespace camera::screen::hdr
