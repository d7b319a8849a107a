// The 8 x 8 analysis of the HDR series' first frame, on grids made cell by cell.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "camera/screen/HdrAnalysis.h"

namespace {

using namespace camera::screen::hdr;

// Every cell grey at `value` (the fourth byte 255); `edit` then changes single cells.
Cells grey(int value, std::function<void(Cells&)> const& edit = {})
{
    Cells cells {};
    for (int row = 0; row < kGridSide; ++row) {
        for (int column = 0; column < kGridSide; ++column) {
            for (int c = 0; c < 3; ++c)
                channel(cells, { column, row }, c) = std::uint8_t(value);
            channel(cells, { column, row }, 3) = 255;
        }
    }
    if (edit)
        edit(cells);
    return cells;
}

void setGrey(Cells& cells, Cell cell, int value)
{
    for (int c = 0; c < 3; ++c)
        channel(cells, cell, c) = std::uint8_t(value);
}

TEST(HdrAnalysisTest, BrightnessIsTheFlooredMeanOfTheFirstThreeBytes)
{
    auto cells = grey(0, [](Cells& c) {
        channel(c, { 2, 3 }, 0) = 10;
        channel(c, { 2, 3 }, 1) = 11;
        channel(c, { 2, 3 }, 2) = 13;
        channel(c, { 2, 3 }, 3) = 200;
    });
    EXPECT_EQ(brightness(cells, { 2, 3 }), 11); // 34 / 3
    EXPECT_EQ(brightness(grey(255), { 4, 4 }), 255);
}

TEST(HdrAnalysisTest, SmoothingRunsInPlaceInRowOrderAndLeavesTheBorder)
{
    // One bright border cell over grey 100: smoothed cells feed the ones after them.
    auto cells = grey(100, [](Cells& c) { setGrey(c, { 3, 0 }, 150); });
    smoothInPlace(cells);
    EXPECT_EQ(channel(cells, { 2, 1 }, 0), 105); // (8 x 100 + 150) / 9
    EXPECT_EQ(channel(cells, { 3, 1 }, 0), 106); // (7 x 100 + 105 + 150) / 9: the smoothed left neighbour
    EXPECT_EQ(channel(cells, { 4, 1 }, 1), 106); // (6 x 100 + 106 + 150) / 9
    EXPECT_EQ(channel(cells, { 2, 2 }, 2), 101); // (7 x 100 + 105 + 106) / 9
    EXPECT_EQ(channel(cells, { 3, 2 }, 2), 102); // (5 x 100 + 105 + 106 + 106 + 101) / 9
    EXPECT_EQ(channel(cells, { 1, 1 }, 0), 100);
    EXPECT_EQ(channel(cells, { 3, 0 }, 0), 150) << "the border stays";
    EXPECT_EQ(channel(cells, { 3, 1 }, 3), 255) << "the fourth byte stays";

    // A single spot: each inner cell gets the floor of its window's mean.
    auto spot = grey(0, [](Cells& c) { channel(c, { 3, 3 }, 0) = 90; });
    smoothInPlace(spot);
    EXPECT_EQ(channel(spot, { 2, 2 }, 0), 10);
    EXPECT_EQ(channel(spot, { 3, 2 }, 0), 11); // 10 + 90
    EXPECT_EQ(channel(spot, { 1, 3 }, 0), 1);  // 0 + 10 above
    EXPECT_EQ(channel(spot, { 2, 3 }, 0), 12); // 10 + 11 + 1 + 90
    EXPECT_EQ(channel(spot, { 3, 3 }, 0), 14); // 10 + 11 + 11 + 12 + 90
    EXPECT_EQ(channel(spot, { 3, 3 }, 1), 0);
}

TEST(HdrAnalysisTest, InPlaceSmoothingDecidesTheBrightCell)
{
    // Smoothed from the original grid the three cells under the bright border cell would all be
    // 105 and the first would win; in place the second is 106.
    auto const points = analyse(grey(100, [](Cells& c) { setGrey(c, { 3, 0 }, 150); }), 2, 1.0f);
    EXPECT_EQ(points.bright, framePoint({ 3, 1 }, 1.0f));
    EXPECT_EQ(points.dark, framePoint({ 1, 1 }, 1.0f));
}

TEST(HdrAnalysisTest, EffectFactors)
{
    const struct {
        int effect;
        float factor;
    } kCases[] = { { 0, 0.80f }, { 1, 0.87f }, { 2, 0.94f }, { 3, 0.80f }, { -1, 0.80f } };
    for (auto const& c : kCases)
        EXPECT_EQ(effectFactor(c.effect), c.factor) << c.effect;
}

TEST(HdrAnalysisTest, ChoosingTheCells)
{
    const struct {
        char const* name;
        std::function<void(Cells&)> edit; // over grey 100
        int effect;
        Cell dark, bright;
    } kCases[] = {
        { "a flat grid: the first inner cell is both", {}, 2, { 1, 1 }, { 1, 1 } },
        { "a narrow range: the extremes",
            [](Cells& c) {
                setGrey(c, { 4, 3 }, 60);
                setGrey(c, { 2, 5 }, 140);
            },
            2, { 4, 3 }, { 2, 5 } },
        { "the border never becomes a point and does not widen the range",
            [](Cells& c) {
                setGrey(c, { 0, 0 }, 0);
                setGrey(c, { 7, 4 }, 255);
                setGrey(c, { 5, 7 }, 0);
                setGrey(c, { 0, 6 }, 255);
                setGrey(c, { 3, 2 }, 90);
                setGrey(c, { 6, 6 }, 110);
            },
            2, { 3, 2 }, { 6, 6 } },
        { "ties: the first in row order",
            [](Cells& c) {
                setGrey(c, { 5, 2 }, 70);
                setGrey(c, { 2, 4 }, 70);
                setGrey(c, { 6, 1 }, 130);
                setGrey(c, { 1, 2 }, 130);
            },
            2, { 5, 2 }, { 6, 1 } },
        { "50 and 150 are not a wide range",
            [](Cells& c) {
                setGrey(c, { 2, 2 }, 50);
                setGrey(c, { 3, 3 }, 99);
                setGrey(c, { 5, 5 }, 150);
            },
            1, { 2, 2 }, { 5, 5 } },
        // Dark below 50: range 100, f 0.87 in single precision gives targets 13 and 87 (figured with
        // the float factor in double precision the dark target would be 12).
        { "a dark scene in single precision",
            [](Cells& c) {
                setGrey(c, { 1, 1 }, 0);
                setGrey(c, { 2, 2 }, 12);
                setGrey(c, { 3, 3 }, 13);
                setGrey(c, { 4, 4 }, 87);
                setGrey(c, { 5, 5 }, 88);
                setGrey(c, { 6, 6 }, 100);
            },
            1, { 3, 3 }, { 4, 4 } },
        // Bright above 150: range 140, f 0.94 gives 131.6; targets 68 and 191.
        { "a bright scene",
            [](Cells& c) {
                for (int row = 1; row < 7; ++row)
                    for (int column = 1; column < 7; ++column)
                        setGrey(c, { column, row }, 120);
                setGrey(c, { 1, 1 }, 60);
                setGrey(c, { 2, 1 }, 200);
                setGrey(c, { 3, 4 }, 69);
                setGrey(c, { 4, 4 }, 68);
                setGrey(c, { 5, 4 }, 190);
                setGrey(c, { 6, 4 }, 191);
            },
            2, { 4, 4 }, { 6, 4 } },
        // Equally near: the first stays (strictly nearer replaces). Targets 80 x range 200 from 0:
        // 40 and 160.
        { "equal distances keep the first",
            [](Cells& c) {
                setGrey(c, { 1, 1 }, 0);
                setGrey(c, { 6, 6 }, 200);
                setGrey(c, { 2, 3 }, 41);
                setGrey(c, { 3, 3 }, 39);
                setGrey(c, { 4, 3 }, 161);
                setGrey(c, { 5, 3 }, 159);
            },
            0, { 2, 3 }, { 4, 3 } },
        { "a black frame: every target is 0 and the first cell is both",
            [](Cells& c) {
                for (int row = 0; row < 8; ++row)
                    for (int column = 0; column < 8; ++column)
                        setGrey(c, { column, row }, 0);
            },
            2, { 1, 1 }, { 1, 1 } },
    };
    for (auto const& c : kCases) {
        auto const chosen = chooseCells(grey(100, c.edit), c.effect);
        EXPECT_EQ(chosen.dark, c.dark) << c.name;
        EXPECT_EQ(chosen.bright, c.bright) << c.name;
    }
}

TEST(HdrAnalysisTest, CellCentresInTheCameraFrame)
{
    const struct {
        Cell cell;
        float zoom;
        double x, y;
    } kCases[] = {
        { { 1, 1 }, 1.0f, 0.1875, 0.1875 },
        { { 6, 3 }, 1.0f, 0.8125, 0.4375 },
        { { 6, 1 }, 2.0f, 0.65625, 0.34375 }, // the zoom undone around the centre
        { { 1, 6 }, 4.0f, 0.421875, 0.578125 },
        { { 6, 6 }, 0.5f, 0.8125, 0.8125 }, // below 1 counts as 1
        { { 6, 6 }, 0.0f, 0.8125, 0.8125 },
    };
    for (auto const& c : kCases) {
        auto const p = framePoint(c.cell, c.zoom);
        EXPECT_DOUBLE_EQ(p.x, c.x) << c.cell.column << "," << c.cell.row << " at " << c.zoom;
        EXPECT_DOUBLE_EQ(p.y, c.y) << c.cell.column << "," << c.cell.row << " at " << c.zoom;
    }
    EXPECT_TRUE(std::isfinite(framePoint({ 1, 1 }, std::nanf("")).x));
}

} // namespace
