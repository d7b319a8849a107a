/*
 * Checks the picture adjustments byte for byte against a slow reference that computes one pixel at
 * a time. The reference builds its tables once from the settings, then takes each pixel through
 * highlights and shadows, unsharp, saturation and the curves, in that order. On this basis the
 * tests compare the vector loops with the scalar ones, the quick mode with the exact one, one
 * thread with several, and work in place with work into another buffer. The choice of vector loops
 * outlives a call, so the tests that change it set it back at the end. The last test covers
 * parameter blocks that must be refused.
 */
#include "editor/kernels/Adjustments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/WorkerPool.h"

namespace editor::kernels {
namespace {

// The formulas one pixel at a time, written plainly from the definitions.
struct Reference {
    Adjustments a;
    bool quick = false;

    // Derived from the settings in the constructor: the slope of the contrast, the shift of the
    // brightness, the factor of the exposure, and the strengths of shadows and highlights from 0
    // to 1.
    double c = 0, b = 0, e = 0, s = 0, h = 0;
    bool sOn = false, hOn = false, uOn = false;
    // Integer forms of unsharp and saturation. The first saturation value decides whether and in
    // which direction that step runs; the second is the factor it uses when it lowers the
    // saturation.
    int u = 0, q = 0, p = 0;
    int curve[3][256] {};
    // One entry more than 256, because the index reaches 256 when the smallest channel is 0.
    int gain[257] {};
    // The result of highlights and shadows for 16 levels of each channel, 17 apart, from 0 to 17 x
    // 15 = 255. The quick mode reads from it.
    std::uint8_t grid[16][16][16][3] {};

    Reference(Adjustments adjustments, bool quickMode)
        : a(adjustments)
        , quick(quickMode)
    {
        // The slope is the tangent of an angle: 45 degrees and so 1 at contrast 0, 67.5 degrees
        // and about 2.41 at 1, 22.5 degrees and about 0.41 at -1.
        c = std::tan((double(a.contrast) * 0.5 + 1) * std::numbers::pi / 4);
        b = double(a.brightness) * 0.5;
        // The two halves meet at 1 for exposure 0; the ends are a factor of 2 at 1 and of 0.2 at
        // -1.
        e = a.exposure >= 0 ? double(a.exposure) + 1 : double(a.exposure) * 0.8 + 1;
        // These three tools are off at exactly -1, not at 0, so a value of -0.99 already runs the
        // step.
        sOn = a.shadows != -1;
        hOn = a.highlights != -1;
        uOn = a.unsharp != -1;
        s = (double(a.shadows) + 1) * 0.5;
        h = (double(a.highlights) + 1) * 0.5;
        u = int((double(a.unsharp) + 1) * 0.5 * 256);
        // Cutting off the fraction makes very small saturations do nothing: 0.0035 x 255 = 0.8925
        // becomes 0 and the step is skipped.
        q = a.saturation != 0 ? int(double(a.saturation) * 255) : 0;
        p = int(double(a.saturation) * 256);
        for (int i = 0; i < 256; ++i) {
            double x = i / 255.0;
            // Brightening moves a level part of the way to white, darkening scales it towards
            // black. With a brightness of 1 the shift is 0.5, and 0.2 becomes 0.2 + 0.8 x 0.5 =
            // 0.6.
            double y = b >= 0 ? x + (1 - x) * b : x * (1 + b);
            // Contrast turns about the middle grey. The result is clipped before the exposure is
            // applied, so what went past white is lost and a low exposure does not bring it back.
            y = (y - 0.5) * c + 0.5;
            y = std::min(1.0, std::max(0.0, y));
            y = y * e;
            y = std::min(1.0, std::max(0.0, y));
            int level = int(std::round(y * 255));
            int r = level, g = level, bl = level;
            // Temperature comes before tint, and each step cuts off fractions and stops at 255, so
            // the order shows in the result. Level 200 at temperature 1 gives red 260, held at
            // 255; a tint of 1 then makes it 178, where 260 would have given 182.
            double m = 0.3 * double(a.temperature), n = 0.3 * double(a.tint);
            r = std::min(255, int(r * (1 + m)));
            bl = std::min(255, int(bl * (1 - m)));
            g = std::min(255, int(g * (1 + n)));
            r = std::min(255, int(r * (1 - n)));
            bl = std::min(255, int(bl * (1 - n)));
            curve[0][i] = r;
            curve[1][i] = g;
            curve[2][i] = bl;
        }
        // The factor for raising saturation, in 256ths. At 0.5 it is 384, so entry 100 becomes
        // 150; at 1 it is 512, and the entries from 128 on stay at 256.
        int k = 256 + int(double(a.saturation) * 256);
        for (int j = 0; j <= 256; ++j)
            gain[j] = std::min(256, (j * k) / 256);
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j)
                for (int l = 0; l < 16; ++l) {
                    // Each grid colour goes through the same two functions in the same order as
                    // the exact path, so the two modes differ only by the interpolation between
                    // grid points.
                    int v[3] = { 17 * i, 17 * j, 17 * l };
                    if (hOn)
                        highlights(v);
                    if (sOn)
                        shadows(v);
                    for (int ch = 0; ch < 3; ++ch)
                        grid[i][j][l][ch] = std::uint8_t(v[ch]);
                }
    }

    // The weights add up to 1, so the result runs from 0 for black to 1 for white.
    static double lum(int const v[3]) { return (0.299 * v[0] + 0.587 * v[1] + 0.114 * v[2]) / 255; }

    void highlights(int v[3]) const
    {
        // The weight grows with the luminance to the power 2.5, so bright pixels are darkened
        // most. White stays, since 2 x 255 - 255 = 255. At full strength a grey of 128 has a
        // weight of about 0.232 and becomes 98.
        double L = lum(v);
        double D = std::min(1.0, 1.3 * h * (L * L * std::sqrt(L)));
        for (int ch = 0; ch < 3; ++ch)
            v[ch] = v[ch] >= 128 ? int((1 - D) * v[ch] + D * (2 * v[ch] - 255)) : int((1 - D) * v[ch]);
    }
    void shadows(int v[3]) const
    {
        // The mirror of the step above: the weight grows with the sixth power of the darkness, and
        // black stays because twice 0 is 0. At full strength a grey of 51 has a darkness of 0.8
        // and a weight of about 0.524, and becomes 77. After highlights the luminance is taken
        // anew from the changed values.
        double t = 1 - lum(v);
        double S = std::min(1.0, 2 * s * (t * t * (t * t) * (t * t)));
        for (int ch = 0; ch < 3; ++ch)
            v[ch] = v[ch] <= 127 ? int((1 - S) * v[ch] + S * (2 * v[ch])) : int((1 - S) * v[ch] + S * 255);
    }

    // Writes three bytes and leaves the alpha of the destination as it was, which the tests rely
    // on when they compare whole buffers.
    void pixel(std::uint8_t const* src, std::uint8_t const* aux, std::uint8_t* dst) const
    {
        int v[3] = { src[0], src[1], src[2] };
        if (hOn || sOn) {
            if (quick) {
                int idx[3], fr[3];
                for (int ch = 0; ch < 3; ++ch) {
                    // 3855 is 65535 / 17, so the upper bits give the grid cell and the lower 16
                    // the position within it. For 255 the product is 983025, which is cell 14 with
                    // a fraction of 65521, so the neighbour one further on is at most 15 and
                    // inside the grid.
                    idx[ch] = (v[ch] * 3855) >> 16;
                    fr[ch] = (v[ch] * 3855) & 65535;
                }
                auto const& cell = grid[idx[0]][idx[1]][idx[2]];
                // Each channel is interpolated along its own axis only, while the other two stay
                // at the lower grid point. This makes quick results differ from exact ones.
                int r = (cell[0] * (65536 - fr[0]) + grid[idx[0] + 1][idx[1]][idx[2]][0] * fr[0]) >> 16;
                int g = (cell[1] * (65536 - fr[1]) + grid[idx[0]][idx[1] + 1][idx[2]][1] * fr[1]) >> 16;
                int bb = (cell[2] * (65536 - fr[2]) + grid[idx[0]][idx[1]][idx[2] + 1][2] * fr[2]) >> 16;
                v[0] = r;
                v[1] = g;
                v[2] = bb;
            } else {
                if (hOn)
                    highlights(v);
                if (sOn)
                    shadows(v);
            }
        }
        // Adds up to half the difference from the auxiliary picture. At full strength the factor
        // is 256, so 200 against 100 gives 200 + 256 x 100 / 512 = 250. The clamp is needed
        // because the curves take the result as an index.
        if (uOn)
            for (int ch = 0; ch < 3; ++ch)
                v[ch] = std::min(255, std::max(0, v[ch] + u * (v[ch] - aux[ch]) / 512));
        if (q < 0) {
            // The weights add up to 255, not 256. At saturation -1 the channel's own share is 0
            // and only the weighted sum remains, so white comes out as 65025 / 256 = 254.
            int M = (76 * v[0] + 150 * v[1] + 29 * v[2]) * p / 256;
            for (int ch = 0; ch < 3; ++ch)
                v[ch] = (v[ch] * (256 + p) - M) / 256;
        } else if (q > 0) {
            int order[3] = { 0, 1, 2 };
            // Sorts the channel numbers by value, largest first, so the results can go back to
            // their own channels. The order of equal channels does not matter: a middle equal to
            // the maximum or minimum ends up equal to it again.
            std::sort(order, order + 3, [&](int x, int y) { return v[x] > v[y]; });
            int mx = v[order[0]], md = v[order[1]], mn = v[order[2]];
            // Grey has no colour to raise, and the divisions below need the difference and the sum
            // to be above zero.
            if (mx != mn) {
                // The quotient falls to 0 for nearly grey bright pixels, which then stay as they
                // are: 129 and 128 give 256 / 257 = 0.
                int g = ((mx - mn) * 256) / (mx + mn);
                if (g != 0) {
                    // The limit is 512 x 256, so the new maximum stops at 255. The sum of maximum
                    // and minimum is kept: at saturation 0.5, the values 200, 150 and 100 give a
                    // quotient of 85 and a gain of 127, hence 383 x 300 / 512 = 224 for the
                    // maximum, 76 for the minimum and 150 for the middle.
                    int t = (gain[g] + 256) * (mx + mn);
                    int nmx = t < 131072 ? t / 512 : 255;
                    int nmn = std::max(0, (mx + mn) - nmx);
                    int nmd = nmn + (nmx - nmn) * (((md - mn) * 256) / (mx - mn)) / 256;
                    v[order[0]] = nmx;
                    v[order[1]] = nmd;
                    v[order[2]] = nmn;
                }
            }
        }
        // The curves come last, so each earlier step has to leave its channels within 0 to 255.
        for (int ch = 0; ch < 3; ++ch)
            dst[ch] = std::uint8_t(curve[ch][v[ch]]);
    }
};

// Rows of ramps: grey, each channel alone over black and over white, two channels together,
// then random pixels; alpha random too.
std::vector<std::uint8_t> testPixels(int randomRows, std::uint32_t seed)
{
    constexpr int kWidth = 256;
    std::vector<std::uint8_t> out;
    auto push = [&](int r, int g, int b, int a) {
        out.push_back(std::uint8_t(r));
        out.push_back(std::uint8_t(g));
        out.push_back(std::uint8_t(b));
        out.push_back(std::uint8_t(a));
    };
    for (int v = 0; v < kWidth; ++v)
        push(v, v, v, v);
    // Five rows for each of three bases and the grey row make 16 fixed rows, so a call with 64
    // random rows returns 80 rows.
    for (int base : { 0, 255, 128 }) {
        for (int v = 0; v < kWidth; ++v)
            push(v, base, base, 255);
        for (int v = 0; v < kWidth; ++v)
            push(base, v, base, 255);
        for (int v = 0; v < kWidth; ++v)
            push(base, base, v, 255);
        for (int v = 0; v < kWidth; ++v)
            push(v, v, base, 255);
        for (int v = 0; v < kWidth; ++v)
            push(v, 255 - v, base, 255);
    }
    // A fixed seed yields the same numbers on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    for (int i = 0; i < randomRows * kWidth; ++i)
        push(int(random() & 255), int(random() & 255), int(random() & 255), int(random() & 255));
    return out;
}

// Has to equal the row length used in testPixels, as the heights are worked out from it.
constexpr int kTestWidth = 256;

// The vector loops tried, each no wider than the processor has (it falls back to the next).
constexpr AdjustmentVectors kEveryWidth[] = { AdjustmentVectors::avx512, AdjustmentVectors::avx2, AdjustmentVectors::none };

std::string widthName(AdjustmentVectors v)
{
    return v == AdjustmentVectors::avx512 ? ", AVX-512" : v == AdjustmentVectors::avx2 ? ", AVX2" : ", scalar";
}

// The destination comes in as a copy and keeps its alpha, so the result can be compared with a
// whole output buffer that started with the same bytes.
std::vector<std::uint8_t> referenceOf(Adjustments const& a, bool quick, std::vector<std::uint8_t> const& src,
    std::vector<std::uint8_t> const& aux, std::vector<std::uint8_t> dst)
{
    Reference ref(a, quick);
    for (std::size_t i = 0; i < src.size(); i += 4)
        ref.pixel(&src[i], &aux[i], &dst[i]);
    return dst;
}

struct Case {
    char const* name;
    Adjustments a;
    int quick = 0;
    bool tablet = false;
};

std::vector<Case> cases()
{
    // Starts from the neutral settings, so a case changes just the tools it names.
    auto with = [](auto set) {
        Adjustments a;
        set(a);
        return a;
    };
    // The cases include the edges of the steps: -1 against -0.99 for the tools that are off at -1,
    // saturations too small to count, and both ends of the ranges.
    return {
        { "neutral", {} },
        { "shadows -1", with([](auto& a) { a.shadows = -1; }) },
        { "shadows -0.99", with([](auto& a) { a.shadows = -0.99f; }) },
        { "highlights -0.99", with([](auto& a) { a.highlights = -0.99f; }) },
        { "unsharp -0.99", with([](auto& a) { a.unsharp = -0.99f; }) },
        { "shadows 1", with([](auto& a) { a.shadows = 1; }) },
        { "highlights 1", with([](auto& a) { a.highlights = 1; }) },
        { "shadows and highlights 0.4", with([](auto& a) { a.shadows = 0.4f, a.highlights = 0.4f; }) },
        { "quick shadows and highlights", with([](auto& a) { a.shadows = 0.4f, a.highlights = -0.3f; }), 1 },
        { "quick on a tablet", with([](auto& a) { a.shadows = 0.4f, a.highlights = -0.3f; }), 1, true },
        { "unsharp 1", with([](auto& a) { a.unsharp = 1; }) },
        { "unsharp 0.2", with([](auto& a) { a.unsharp = 0.2f; }) },
        { "saturation below 1/255", with([](auto& a) { a.saturation = 0.0035f; }) },
        { "saturation -0.0035", with([](auto& a) { a.saturation = -0.0035f; }) },
        { "saturation -1", with([](auto& a) { a.saturation = -1; }) },
        { "saturation -0.4", with([](auto& a) { a.saturation = -0.4f; }) },
        { "saturation 0.5", with([](auto& a) { a.saturation = 0.5f; }) },
        { "saturation 1", with([](auto& a) { a.saturation = 1; }) },
        { "brightness 0.6", with([](auto& a) { a.brightness = 0.6f; }) },
        { "brightness -0.7", with([](auto& a) { a.brightness = -0.7f; }) },
        { "contrast 1", with([](auto& a) { a.contrast = 1; }) },
        { "contrast -1", with([](auto& a) { a.contrast = -1; }) },
        { "exposure 1", with([](auto& a) { a.exposure = 1; }) },
        { "exposure -1", with([](auto& a) { a.exposure = -1; }) },
        { "temperature 1", with([](auto& a) { a.temperature = 1; }) },
        { "temperature -1", with([](auto& a) { a.temperature = -1; }) },
        { "tint 1 and temperature 0.5", with([](auto& a) { a.tint = 1, a.temperature = 0.5f; }) },
        { "tint -1", with([](auto& a) { a.tint = -1; }) },
        { "everything", Adjustments { 0.3f, 0.4f, -0.2f, 0.25f, -0.15f, 0.6f, 0.2f, 0.5f, 0.7f } },
        { "everything quick", Adjustments { -0.3f, -0.4f, 0.5f, -0.25f, 0.15f, -0.6f, 0.8f, 0.1f, 0.3f }, 1 },
    };
}

TEST(ApplyAdjustments, EveryByteMatchesThePlainFormulas)
{
    // The two seeds change only the random rows; the ramps are the same in both pictures.
    auto const src = testPixels(64, 7);
    auto const aux = testPixels(64, 11);
    int const height = int(src.size() / 4 / kTestWidth);
    for (auto vectors : kEveryWidth)
        for (auto const& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + widthName(vectors));
            useAdjustmentVectorsForTesting(vectors);
            // The reference starts from this same filling, so an alpha byte written by mistake
            // shows up as a mismatch.
            std::vector<std::uint8_t> dst(src.size(), 0x5a);
            // The tablet always renders exactly.
            auto expected = referenceOf(c.a, c.quick != 0 && !c.tablet, src, aux, dst);
            ASSERT_TRUE(
                applyAdjustments(wholeImage(src.data(), const_cast<std::uint8_t*>(aux.data()), dst.data(), kTestWidth, height),
                    c.quick, c.a, KernelDevice { c.tablet, true }, foundation::WorkerPool::shared())
                    .has_value());
            // Stops after five wrong bytes, since a broken loop would otherwise report a large
            // part of the picture.
            int mismatches = 0;
            for (std::size_t i = 0; i < dst.size() && mismatches < 5; ++i)
                if (dst[i] != expected[i]) {
                    ++mismatches;
                    ADD_FAILURE() << "byte " << i << " (pixel " << i / 4 << " channel " << i % 4 << "): " << int(dst[i])
                                  << " instead of " << int(expected[i]) << " from " << int(src[i - i % 4]) << ","
                                  << int(src[i - i % 4 + 1]) << "," << int(src[i - i % 4 + 2]);
                }
        }
    // The choice stays in force after this test, so the vector loops are switched on again for the
    // tests that follow.
    useAdjustmentVectorsForTesting(true);
}

TEST(ApplyAdjustments, NeutralIsTheIdentityAndOffMeansOff)
{
    auto const src = testPixels(16, 3);
    int const height = int(src.size() / 4 / kTestWidth);
    auto run = [&](Adjustments const& a) {
        // Starting from a copy of the source gives the output the same alpha, so the whole buffers
        // can be compared.
        auto dst = src;
        EXPECT_TRUE(applyAdjustments(wholeImage(src.data(), dst.data(), dst.data(), kTestWidth, height), 0, a).has_value());
        return dst;
    };
    EXPECT_EQ(run({}), src);
    Adjustments nearlyOff;
    nearlyOff.shadows = -0.99f;
    EXPECT_NE(run(nearlyOff), src);
    Adjustments tinySaturation;
    // 255 / 256 is below 1 and is cut to 0, so the saturation step does not run at all.
    tinySaturation.saturation = 1.0f / 256;
    EXPECT_EQ(run(tinySaturation), src);
}

TEST(ApplyAdjustments, FullDesaturationIsTheLuminance)
{
    auto const src = testPixels(8, 5);
    int const height = int(src.size() / 4 / kTestWidth);
    auto dst = src;
    Adjustments a;
    a.saturation = -1;
    ASSERT_TRUE(applyAdjustments(wholeImage(src.data(), dst.data(), dst.data(), kTestWidth, height), 0, a).has_value());
    for (std::size_t i = 0; i < src.size(); i += 4) {
        // The same integer arithmetic as the kernel, including the cut-off fraction: 10, 20 and 30
        // give 4630 / 256 = 18.
        int const y = (76 * src[i] + 150 * src[i + 1] + 29 * src[i + 2]) / 256;
        ASSERT_EQ(dst[i], y);
        ASSERT_EQ(dst[i + 1], y);
        ASSERT_EQ(dst[i + 2], y);
    }
}

TEST(ApplyAdjustments, WhiteAndBlackHoldAtTheExtremes)
{
    std::vector<std::uint8_t> px = { 255, 255, 255, 255, 0, 0, 0, 255 };
    for (float strength : { -0.5f, 0.0f, 1.0f }) {
        // Both tools are on for each strength. Highlights map 255 to 2 x 255 - 255, shadows double
        // a 0, and so neither end may move.
        Adjustments a;
        a.highlights = 1;
        a.shadows = strength;
        auto dst = px;
        ASSERT_TRUE(applyAdjustments(wholeImage(px.data(), nullptr, dst.data(), 2, 1), 0, a).has_value());
        EXPECT_EQ(dst, px) << strength;
    }
}

TEST(ApplyAdjustments, QuickEqualsExactOnATabletOnly)
{
    auto const src = testPixels(16, 9);
    int const height = int(src.size() / 4 / kTestWidth);
    Adjustments a;
    a.shadows = 0.5f;
    a.highlights = 0.5f;
    auto run = [&](int quick, bool tablet) {
        auto dst = src;
        EXPECT_TRUE(applyAdjustments(wholeImage(src.data(), nullptr, dst.data(), kTestWidth, height), quick, a,
            KernelDevice { tablet, true }, foundation::WorkerPool::shared())
                        .has_value());
        return dst;
    };
    EXPECT_EQ(run(1, true), run(0, true));
    // Elsewhere the quick mode interpolates in the grid, and over this many colours some bytes
    // must come out differently.
    EXPECT_NE(run(1, false), run(0, false));
    // Without shadows and highlights quick changes nothing.
    a.shadows = a.highlights = -1;
    a.saturation = 0.5f;
    EXPECT_EQ(run(1, false), run(0, false));
}

TEST(ApplyAdjustments, NarrowPicturesInPlaceAndAlpha)
{
    Adjustments a { 0.2f, 0.3f, 0.1f, 0.2f, -0.1f, 0.4f, 0.3f, 0.2f, 0.5f };
    // Pictures narrower than a run of eight pixels, and one that is a single pixel wider than 512.
    for (auto [w, h] : { std::pair { 1, 1 }, { 1, 9 }, { 3, 5 }, { 7, 3 }, { 513, 1 } }) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::mt19937 random(unsigned(w * 31 + h));
        std::vector<std::uint8_t> src(std::size_t(w * h * 4)), aux(src.size()), dst(src.size());
        for (auto* v : { &src, &aux, &dst })
            for (auto& byte : *v)
                byte = std::uint8_t(random());
        auto expected = referenceOf(a, false, src, aux, dst);
        ASSERT_TRUE(applyAdjustments(wholeImage(src.data(), aux.data(), dst.data(), w, h), 0, a).has_value());
        EXPECT_EQ(dst, expected);
        auto inPlace = src;
        ASSERT_TRUE(applyAdjustments(wholeImage(inPlace.data(), aux.data(), inPlace.data(), w, h), 0, a).has_value());
        // In place the alpha is the source's own, while the expected buffer carries the random
        // alpha of the separate destination.
        for (std::size_t i = 0; i < src.size(); ++i)
            ASSERT_EQ(inPlace[i], i % 4 == 3 ? src[i] : expected[i]) << i;
    }
}

// The fast loops take whole runs of 64 (or eight) pixels and leave the rest of a row to the
// scalar ones: widths around those runs, out of place and in place, each against the formulas.
TEST(ApplyAdjustments, RowTailsMatchWithAndWithoutVectors)
{
    auto with = [](auto set) {
        Adjustments a;
        set(a);
        return a;
    };
    Case const paths[] = {
        { "curves", with([](auto& a) { a.brightness = 0.3f, a.temperature = 0.4f, a.tint = -0.2f; }) },
        { "curves and boost", with([](auto& a) { a.contrast = 0.2f, a.saturation = 0.45f; }) },
        { "curves and less saturation", with([](auto& a) { a.tint = 0.3f, a.saturation = -0.7f; }) },
        { "no saturation at all", with([](auto& a) { a.saturation = -1; }) },
        { "exact shadows and highlights", with([](auto& a) { a.shadows = 0.3f, a.highlights = 0.6f, a.exposure = 0.2f; }) },
        { "exact highlights and boost", with([](auto& a) { a.highlights = 0.1f, a.saturation = 1; }) },
        { "exact shadows and less saturation", with([](auto& a) { a.shadows = 1, a.saturation = -0.5f; }) },
        { "exact shadows and unsharp", with([](auto& a) { a.shadows = -0.2f, a.unsharp = 0.6f; }) },
    };
    // The widths leave different remainders: 63 is one short of a run of 64 and 65 one over, 200
    // is three runs and one of eight, and 1100 is 17 runs, one of eight and four single pixels.
    for (auto vectors : kEveryWidth)
        for (auto const& c : paths)
            for (auto [w, h] : { std::pair { 1, 3 }, { 7, 2 }, { 63, 2 }, { 65, 3 }, { 200, 2 }, { 257, 2 }, { 300, 3 },
                     { 513, 2 }, { 1100, 2 } }) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(w) + " x " + std::to_string(h) + widthName(vectors));
                useAdjustmentVectorsForTesting(vectors);
                std::mt19937 random(unsigned(w * 7 + h));
                std::vector<std::uint8_t> src(std::size_t(w * h * 4)), aux(src.size()), dst(src.size());
                for (auto* v : { &src, &aux, &dst })
                    for (auto& byte : *v)
                        byte = std::uint8_t(random());
                auto const expected = referenceOf(c.a, false, src, aux, dst);
                // A pool made with 0 keeps the rows on the calling thread, so these runs test the
                // loops without any sharing of work.
                foundation::WorkerPool alone(0);
                ASSERT_TRUE(
                    applyAdjustments(wholeImage(src.data(), aux.data(), dst.data(), w, h), 0, c.a, {}, alone).has_value());
                EXPECT_EQ(dst, expected);
                auto inPlace = src;
                ASSERT_TRUE(applyAdjustments(wholeImage(inPlace.data(), aux.data(), inPlace.data(), w, h), 0, c.a, {}, alone)
                                .has_value());
                for (std::size_t i = 0; i < src.size(); ++i)
                    ASSERT_EQ(inPlace[i], i % 4 == 3 ? src[i] : expected[i]) << i;
            }
    useAdjustmentVectorsForTesting(true);
}

// Every ordered colour (R >= G >= B, so every maximum, middle and minimum the boost divides by),
// the vector loops against the scalar ones the table above checks against the formulas.
TEST(ApplyAdjustments, EveryOrderedColourTheSameWithAndWithoutVectors)
{
    std::vector<std::uint8_t> src;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g <= r; ++g)
            for (int b = 0; b <= g; ++b)
                src.insert(src.end(), { std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(r ^ b) });
    int const width = 1024;
    // Rounds up to whole rows and fills the rest with zeros. The 2829056 ordered colours take 2763
    // rows of 1024, with 256 pixels of filling.
    src.resize((src.size() / 4 + width - 1) / width * width * 4, 0);
    int const height = int(src.size() / 4 / width);
    auto with = [](auto set) {
        Adjustments a;
        set(a);
        return a;
    };
    Case const paths[] = {
        { "boost 0.45", with([](auto& a) { a.saturation = 0.45f, a.brightness = 0.1f; }) },
        { "boost 1", with([](auto& a) { a.saturation = 1; }) },
        { "less saturation", with([](auto& a) { a.saturation = -0.6f; }) },
        { "exact shadows and highlights", with([](auto& a) { a.shadows = 0.7f, a.highlights = 0.2f; }) },
    };
    foundation::WorkerPool& pool = foundation::WorkerPool::shared();
    for (auto const& c : paths) {
        SCOPED_TRACE(c.name);
        // Both outputs start with the same filling, so the alpha bytes, which are not written, do
        // not count as differences.
        std::vector<std::uint8_t> plain(src.size(), 9);
        useAdjustmentVectorsForTesting(AdjustmentVectors::none);
        ASSERT_TRUE(applyAdjustments(wholeImage(src.data(), nullptr, plain.data(), width, height), 0, c.a, {}, pool).has_value());
        for (auto widest : { AdjustmentVectors::avx512, AdjustmentVectors::avx2 }) {
            std::vector<std::uint8_t> fast(src.size(), 9);
            useAdjustmentVectorsForTesting(widest);
            ASSERT_TRUE(
                applyAdjustments(wholeImage(src.data(), nullptr, fast.data(), width, height), 0, c.a, {}, pool).has_value());
            // Counts the differing bytes instead of comparing the buffers in the check, so a
            // failure prints one number and not millions of bytes.
            std::size_t differ = 0;
            for (std::size_t i = 0; i < src.size(); ++i)
                differ += fast[i] != plain[i];
            EXPECT_EQ(differ, 0u) << widthName(widest);
        }
    }
    useAdjustmentVectorsForTesting(true);
}

// The same in every order of the channels and with ties, over the values where the boost's
// edges lie (grey pixels, a step of 0 when max - min is 1 and max + min exceeds 256, the largest
// gains that clip at 255, a middle equal to the maximum or the minimum).
TEST(ApplyAdjustments, EveryChannelOrderTheSameWithAndWithoutVectors)
{
    // Keeps 0 to 11, 122 to 134 and 244 to 255. These 37 values give 37 x 37 x 37 = 50653 colours,
    // few enough to run the plain reference on all of them.
    std::vector<int> values;
    for (int v = 0; v < 256; ++v)
        if (v < 12 || (v > 121 && v < 135) || v > 243)
            values.push_back(v);
    std::vector<std::uint8_t> src;
    for (int r : values)
        for (int g : values)
            for (int b : values)
                src.insert(src.end(), { std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(r + g) });
    int const width = 512;
    src.resize((src.size() / 4 + width - 1) / width * width * 4, 0);
    int const height = int(src.size() / 4 / width);
    foundation::WorkerPool& pool = foundation::WorkerPool::shared();
    // 0.002 is too small to start the saturation step, 1 reaches the largest gains, and -1 leaves
    // nothing but the luminance.
    for (float saturation : { 0.002f, 0.3f, 0.45f, 1.0f, -0.6f, -1.0f }) {
        SCOPED_TRACE(saturation);
        Adjustments a;
        a.saturation = saturation;
        a.contrast = 0.2f;
        a.temperature = -0.3f;
        std::vector<std::uint8_t> plain(src.size(), 9);
        useAdjustmentVectorsForTesting(AdjustmentVectors::none);
        ASSERT_TRUE(applyAdjustments(wholeImage(src.data(), nullptr, plain.data(), width, height), 0, a, {}, pool).has_value());
        // Ties the scalar loops to the formulas, so the vector loops that equal them below are
        // right as well. The source can stand in for the auxiliary picture because unsharp is off.
        EXPECT_EQ(plain, referenceOf(a, false, src, src, std::vector<std::uint8_t>(src.size(), 9)));
        for (auto widest : { AdjustmentVectors::avx512, AdjustmentVectors::avx2 }) {
            std::vector<std::uint8_t> fast(src.size(), 9);
            useAdjustmentVectorsForTesting(widest);
            ASSERT_TRUE(
                applyAdjustments(wholeImage(src.data(), nullptr, fast.data(), width, height), 0, a, {}, pool).has_value());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < src.size(); ++i)
                differ += fast[i] != plain[i];
            EXPECT_EQ(differ, 0u) << widthName(widest);
        }
    }
    useAdjustmentVectorsForTesting(true);
}

TEST(ApplyAdjustments, CurvesAloneKeepTheDestinationAlpha)
{
    std::vector<std::uint8_t> src = { 10, 20, 30, 40, 50, 60, 70, 80 };
    // The alphas 7 and 9 differ from the 40 and 80 of the source, so a copied alpha would be
    // noticed.
    std::vector<std::uint8_t> dst = { 0, 0, 0, 7, 0, 0, 0, 9 };
    Adjustments a;
    a.brightness = 0.5f;
    ASSERT_TRUE(applyAdjustments(wholeImage(src.data(), nullptr, dst.data(), 2, 1), 0, a).has_value());
    EXPECT_EQ(dst[3], 7);
    EXPECT_EQ(dst[7], 9);
    // The brightness gives a shift of 0.25, which takes 10 to 10 + 245 x 0.25 = 71.25 and so to
    // 71.
    EXPECT_GT(dst[0], 10);
}

TEST(ApplyAdjustments, AllThreadsEqualOne)
{
    int const w = 1024, h = 600;
    std::mt19937 random(1);
    std::vector<std::uint8_t> src(std::size_t(w * h * 4)), aux(src.size());
    for (auto& byte : src)
        byte = std::uint8_t(random());
    for (auto& byte : aux)
        byte = std::uint8_t(random());
    foundation::WorkerPool alone(0);
    for (auto const& c : cases()) {
        SCOPED_TRACE(c.name);
        // Both buffers start at zero, so the alpha bytes that are not written are equal in the
        // comparison.
        std::vector<std::uint8_t> one(src.size()), all(src.size());
        ASSERT_TRUE(applyAdjustments(wholeImage(src.data(), aux.data(), one.data(), w, h), c.quick, c.a, {}, alone).has_value());
        ASSERT_TRUE(applyAdjustments(wholeImage(src.data(), aux.data(), all.data(), w, h), c.quick, c.a, {},
            foundation::WorkerPool::shared())
                        .has_value());
        ASSERT_EQ(one, all);
    }
}

TEST(ApplyAdjustments, ConcurrentCallsOnTheirOwnBuffers)
{
    int const w = 400, h = 300;
    std::vector<std::uint8_t> src(std::size_t(w * h * 4));
    std::mt19937 random(2);
    for (auto& byte : src)
        byte = std::uint8_t(random());
    auto const all = cases();
    // All outputs are allocated before the first thread starts, so each thread writes to its own
    // buffer and the outer list does not move. The source is shared but only read.
    std::vector<std::vector<std::uint8_t>> together(all.size(), std::vector<std::uint8_t>(src.size()));
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop changes it while the threads are running.
    for (std::size_t i = 0; i < all.size(); ++i)
        threads.emplace_back([&, i] {
            (void)applyAdjustments(wholeImage(src.data(), const_cast<std::uint8_t*>(src.data()), together[i].data(), w, h),
                all[i].quick, all[i].a);
        });
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::vector<std::uint8_t> alone(src.size());
        ASSERT_TRUE(applyAdjustments(wholeImage(src.data(), const_cast<std::uint8_t*>(src.data()), alone.data(), w, h),
            all[i].quick, all[i].a)
                        .has_value());
        EXPECT_EQ(together[i], alone) << all[i].name;
    }
}

TEST(ApplyAdjustments, RefusesABadBlockOnceAndTouchesNothing)
{
    std::vector<std::uint8_t> src(64 * 4, 100), dst(64 * 4, 7);
    auto const untouched = dst;
    Adjustments on;
    on.unsharp = 0.5f;
    struct Bad {
        char const* name;
        KernelParams p;
        Adjustments a;
    };
    KernelParams good = wholeImage(src.data(), src.data(), dst.data(), 8, 8);
    // Changes a copy, so each bad block differs from a good one in a single field and its refusal
    // has one cause.
    auto edited = [&](auto edit) {
        KernelParams p = good;
        edit(p);
        return p;
    };
    // With a region 8 wide, a start at 1 ends at 9, past the width of 8. The last entry needs care
    // in the range check: comparisons with NaN are false, so a test for too small or too large
    // alone would let it through.
    Bad const bad[] = {
        { "no source", edited([](auto& p) { p.source = nullptr; }), {} },
        { "no destination", edited([](auto& p) { p.destination = nullptr; }), {} },
        { "no auxiliary for unsharp", edited([](auto& p) { p.auxiliary = nullptr; }), on },
        { "3 bytes per pixel", edited([](auto& p) { p.bytesPerPixel = 3; }), {} },
        { "empty", edited([](auto& p) { p.width = 0; }), {} },
        { "region past the right", edited([](auto& p) { p.regionX = 1; }), {} },
        { "region past the bottom", edited([](auto& p) { p.regionHeight = 9; }), {} },
        { "negative region", edited([](auto& p) { p.regionY = -1; }), {} },
        { "value out of range", good, Adjustments { 1.5f } },
        { "not a number", good, Adjustments { 0, std::nanf("") } },
    };
    for (auto const& b : bad) {
        // A new capture for each block starts without lines, so the count shows that a refusal is
        // logged exactly once.
        foundation::LogCapture logged;
        EXPECT_FALSE(applyAdjustments(b.p, 0, b.a).has_value()) << b.name;
        EXPECT_EQ(dst, untouched) << b.name;
        EXPECT_EQ(logged.lines().size(), 1u) << b.name;
    }
    // Without unsharp the auxiliary buffer is not needed.
    EXPECT_TRUE(applyAdjustments(edited([](auto& p) { p.auxiliary = nullptr; }), 0, Adjustments {}).has_value());
}

} // namespace
} // namespace editor::kernels
