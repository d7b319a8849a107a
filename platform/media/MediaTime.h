// Media time: a 64-bit count over a 32-bit time scale (value / timescale seconds), or one of the
// two non-numeric times, invalid and indefinite. Comparisons and arithmetic are exact integer
// work (128-bit intermediates), never through floating point; only seconds() gives a double.
//
// Order: every numeric time < indefinite < invalid; 1/2 and 300/600 are equal.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace media {

enum class Rounding : std::uint8_t {
    HalfAwayFromZero, // the nearest, halves away from zero
    TowardZero,
    AwayFromZero,
    TowardNegativeInfinity,
    TowardPositiveInfinity,
};

class MediaTime {
public:
    // The default is invalid.
    constexpr MediaTime() = default;
    // value / timescale seconds; a timescale of 0 or below gives invalid.
    static constexpr MediaTime make(std::int64_t value, std::int32_t timescale)
    {
        return timescale > 0 ? MediaTime(value, timescale, Kind::Numeric) : MediaTime();
    }
    static constexpr MediaTime zero() { return make(0, 1); }
    static constexpr MediaTime invalid() { return {}; }
    static constexpr MediaTime indefinite() { return MediaTime(0, 0, Kind::Indefinite); }

    constexpr bool isValid() const { return m_kind != Kind::Invalid; } // numeric or indefinite
    constexpr bool isNumeric() const { return m_kind == Kind::Numeric; }
    constexpr bool isIndefinite() const { return m_kind == Kind::Indefinite; }
    constexpr std::int64_t value() const { return m_value; }         // 0 unless numeric
    constexpr std::int32_t timescale() const { return m_timescale; } // 0 unless numeric

    // Seconds as a double; NaN for invalid and indefinite.
    double seconds() const;

    // The same time counted in another scale, rounded as asked; invalid when the scale is not
    // positive or the count does not fit 64 bits. Non-numeric times stay as they are.
    MediaTime convertScale(std::int32_t timescale, Rounding = Rounding::HalfAwayFromZero) const;

    // -1, 0 or 1 in the order above.
    static int compare(MediaTime const&, MediaTime const&);
    friend bool operator==(MediaTime const& a, MediaTime const& b) { return compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(MediaTime const& a, MediaTime const& b) { return compare(a, b) <=> 0; }

    // Invalid when either is invalid, else indefinite when either is; numeric sums are exact in
    // the least common multiple of the scales, or in the larger scale, rounded, when that
    // multiple does not fit 32 bits. An overflow gives invalid.
    friend MediaTime operator+(MediaTime const&, MediaTime const&);
    friend MediaTime operator-(MediaTime const&, MediaTime const&);
    // Times a whole number, exact (invalid on overflow).
    MediaTime multipliedBy(std::int64_t) const;
    // Times numerator / denominator in the same scale, rounded; invalid for a denominator of 0.
    MediaTime multipliedByRatio(std::int64_t numerator, std::int64_t denominator, Rounding = Rounding::HalfAwayFromZero) const;

    static MediaTime minimum(MediaTime const& a, MediaTime const& b) { return b < a ? b : a; }
    static MediaTime maximum(MediaTime const& a, MediaTime const& b) { return a < b ? b : a; }

    std::string description() const; // "300/600", "indefinite", "invalid"

private:
    enum class Kind : std::uint8_t { Invalid, Numeric, Indefinite };
    constexpr MediaTime(std::int64_t value, std::int32_t timescale, Kind kind)
        : m_value(value)
        , m_timescale(timescale)
        , m_kind(kind)
    {
    }
    std::int64_t m_value = 0;
    std::int32_t m_timescale = 0;
    Kind m_kind = Kind::Invalid;
};

// A range of media time: start and duration, both numeric, the duration not negative. The start
// is inside, the end (start + duration) outside.
class MediaTimeRange {
public:
    constexpr MediaTimeRange() = default; // invalid
    static MediaTimeRange make(MediaTime start, MediaTime duration);
    static MediaTimeRange fromTo(MediaTime start, MediaTime end); // invalid when end < start
    static constexpr MediaTimeRange invalid() { return {}; }

    bool isValid() const { return m_start.isNumeric() && m_duration.isNumeric() && m_duration >= MediaTime::zero(); }
    bool isEmpty() const { return !isValid() || m_duration == MediaTime::zero(); }
    MediaTime const& start() const { return m_start; }
    MediaTime const& duration() const { return m_duration; }
    MediaTime end() const { return isValid() ? m_start + m_duration : MediaTime::invalid(); }
    bool contains(MediaTime const&) const;
    // The overlap (empty at the later start when the two do not meet); invalid when either is.
    MediaTimeRange intersection(MediaTimeRange const&) const;

    friend bool operator==(MediaTimeRange const&, MediaTimeRange const&) = default;

private:
    MediaTime m_start;
    MediaTime m_duration;
};

} // namespace media
