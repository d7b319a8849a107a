/*
 * Keeps media time arithmetic in integers: products are widened to 128 bits, rounded at most once
 * by divide, and narrowed after fits64 has checked the range. A count that doesn't fit becomes the
 * invalid time instead of wrapping. Non-numeric operands are sorted out before the arithmetic, so
 * divide and combine work on positive timescales. The range functions build on the same
 * comparisons and sums, and an impossible range collapses to the default, invalid one.
 */
#include "platform/media/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace media {

namespace {

using Wide = __int128;

// a / b (b > 0) rounded as asked.
Wide divide(Wide a, Wide b, Rounding rounding)
{
    // The remainder takes the sign of a, so -7 / 2 gives q = -3 and r = -1, and each rounding mode
    // is at most one step away from q.
    Wide q = a / b, r = a % b; // truncated toward zero
    if (r == 0)
        return q;
    // The sign comes from a because q can be 0 for a negative fraction, as in -1 / 2.
    bool const negative = a < 0;
    switch (rounding) {
    case Rounding::TowardZero:
        return q;
    case Rounding::AwayFromZero:
        return negative ? q - 1 : q + 1;
    case Rounding::TowardNegativeInfinity:
        return negative ? q - 1 : q;
    case Rounding::TowardPositiveInfinity:
        return negative ? q : q + 1;
    case Rounding::HalfAwayFromZero: {
        // Doubling the remainder avoids halving an odd b: for 5 / 2, twice is 2, which reaches b,
        // so 2 becomes 3; -5 / 2 becomes -3.
        Wide const twice = (r < 0 ? -r : r) * 2;
        if (twice >= b)
            return negative ? q - 1 : q + 1;
        return q;
    }
    }
    return q;
}

bool fits64(Wide v) { return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max(); }

int rank(MediaTime const& t) { return t.isNumeric() ? 0 : (t.isIndefinite() ? 1 : 2); }

// Both numeric: the sum or difference, exact where a common scale fits 32 bits.
MediaTime combine(MediaTime const& a, MediaTime const& b, int sign)
{
    // Both scales are below 2^31, so their multiple fits 64 bits even when it is too large for a
    // timescale.
    std::int64_t const common = std::lcm(std::int64_t(a.timescale()), std::int64_t(b.timescale()));
    if (common <= std::numeric_limits<std::int32_t>::max()) {
        // Each scale divides the common one, so nothing is rounded: 1/2 + 1/3 becomes 3/6 + 2/6 =
        // 5/6.
        Wide const sum = Wide(a.value()) * (common / a.timescale()) + sign * Wide(b.value()) * (common / b.timescale());
        return fits64(sum) ? MediaTime::make(std::int64_t(sum), std::int32_t(common)) : MediaTime::invalid();
    }
    std::int32_t const scale = std::max(a.timescale(), b.timescale());
    // Over the product of the scales, exact, then rounded once into the larger scale.
    Wide const numerator = Wide(a.value()) * b.timescale() + sign * Wide(b.value()) * a.timescale();
    // The product stays below 2^126, so it can't overflow the 128-bit intermediate.
    Wide const value = divide(numerator * scale, Wide(a.timescale()) * b.timescale(), Rounding::HalfAwayFromZero);
    return fits64(value) ? MediaTime::make(std::int64_t(value), scale) : MediaTime::invalid();
}

} // namespace

double MediaTime::seconds() const
{
    if (!isNumeric())
        return std::numeric_limits<double>::quiet_NaN();
    return double(m_value) / double(m_timescale);
}

MediaTime MediaTime::convertScale(std::int32_t timescale, Rounding rounding) const
{
    if (!isNumeric())
        return *this;
    if (timescale <= 0)
        return invalid();
    if (timescale == m_timescale)
        return *this;
    // For example, 1001/30000 in scale 600 is 600600 / 30000 = 20.02, which gives 20 by default
    // and 21 away from zero.
    Wide const value = divide(Wide(m_value) * timescale, m_timescale, rounding);
    return fits64(value) ? make(std::int64_t(value), timescale) : invalid();
}

int MediaTime::compare(MediaTime const& a, MediaTime const& b)
{
    int const ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    // Two invalid times, or two indefinite ones, compare equal, unlike NaN.
    if (ra != 0)
        return 0;
    // Cross-multiplying keeps the order because both scales are positive: 1/2 and 300/600 both
    // give 600.
    Wide const left = Wide(a.m_value) * b.m_timescale, right = Wide(b.m_value) * a.m_timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

MediaTime operator+(MediaTime const& a, MediaTime const& b)
{
    // Tested before indefinite, so that invalid wins when the operands are one of each.
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    if (a.isIndefinite() || b.isIndefinite())
        return MediaTime::indefinite();
    return combine(a, b, 1);
}

MediaTime operator-(MediaTime const& a, MediaTime const& b)
{
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    if (a.isIndefinite() || b.isIndefinite())
        return MediaTime::indefinite();
    return combine(a, b, -1);
}

MediaTime MediaTime::multipliedBy(std::int64_t factor) const
{
    if (!isNumeric())
        return *this;
    Wide const value = Wide(m_value) * factor;
    return fits64(value) ? make(std::int64_t(value), m_timescale) : invalid();
}

MediaTime MediaTime::multipliedByRatio(std::int64_t numerator, std::int64_t denominator, Rounding rounding) const
{
    if (!isNumeric())
        return *this;
    if (denominator == 0)
        return invalid();
    if (denominator < 0)
        numerator = -numerator, denominator = -denominator;
    Wide const value = divide(Wide(m_value) * numerator, denominator, rounding);
    return fits64(value) ? make(std::int64_t(value), m_timescale) : invalid();
}

std::string MediaTime::description() const
{
    if (isIndefinite())
        return "indefinite";
    if (!isValid())
        return "invalid";
    return std::to_string(m_value) + "/" + std::to_string(m_timescale);
}

MediaTimeRange MediaTimeRange::make(MediaTime start, MediaTime duration)
{
    MediaTimeRange range;
    range.m_start = start;
    range.m_duration = duration;
    return range.isValid() ? range : MediaTimeRange();
}

MediaTimeRange MediaTimeRange::fromTo(MediaTime start, MediaTime end)
{
    // The numeric test is needed besides the order test, since an indefinite end sorts after every
    // numeric start.
    if (!start.isNumeric() || !end.isNumeric() || end < start)
        return {};
    return make(start, end - start);
}

bool MediaTimeRange::contains(MediaTime const& t) const { return isValid() && t.isNumeric() && m_start <= t && t < end(); }

MediaTimeRange MediaTimeRange::intersection(MediaTimeRange const& other) const
{
    if (!isValid() || !other.isValid())
        return {};
    MediaTime const start = MediaTime::maximum(m_start, other.m_start);
    MediaTime const end = MediaTime::minimum(this->end(), other.end());
    // Ranges 0 to 2 and 5 to 8 seconds give an empty range at 5, which is still valid.
    return end < start ? make(start, MediaTime::make(0, start.timescale())) : fromTo(start, end);
}

} // namespace media
