// Seeded mutations of small inputs for the readers' fuzz tests: byte and bit changes, values at
// the edges of their range, and cuts, copies and removals of runs of bytes. The same seed gives
// the same inputs, so a failure can be replayed; a run stops after a count or a time budget.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace testing_support {

class Mutator {
public:
    explicit Mutator(std::uint32_t seed)
        : m_random(seed)
    {
    }

    // One to eight mutations of `input`, which stays as it is.
    std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> const& input)
    {
        std::vector<std::uint8_t> out = input;
        int const count = 1 + int(next(8));
        for (int i = 0; i < count; ++i)
            mutateOnce(out);
        return out;
    }

    // Mutations only inside [from, to) of the input (clamped), for inputs whose interesting part
    // is one region (a segment of a file).
    std::vector<std::uint8_t> mutateWithin(std::vector<std::uint8_t> const& input, std::size_t from, std::size_t to)
    {
        std::vector<std::uint8_t> out = input;
        to = std::min(to, out.size());
        if (from >= to)
            return mutate(input);
        int const count = 1 + int(next(4));
        for (int i = 0; i < count; ++i) {
            std::size_t const at = from + next(to - from);
            switch (next(4)) {
            case 0:
                out[at] ^= std::uint8_t(1u << next(8));
                break;
            case 1:
                out[at] = std::uint8_t(next(256));
                break;
            case 2:
                out[at] = kEdges[next(sizeof kEdges)];
                break;
            default:
                if (at + 1 < to)
                    out[at + 1] = std::uint8_t(next(256));
                out[at] = 0xFF;
                break;
            }
        }
        return out;
    }

    std::size_t next(std::size_t bound) { return bound == 0 ? 0 : std::size_t(m_random() % bound); }

private:
    static constexpr std::uint8_t kEdges[] = { 0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF };

    void mutateOnce(std::vector<std::uint8_t>& out)
    {
        if (out.empty()) {
            out.push_back(std::uint8_t(next(256)));
            return;
        }
        std::size_t const at = next(out.size());
        std::size_t const length = 1 + next(std::min<std::size_t>(out.size() - at, 64));
        switch (next(8)) {
        case 0:
            out[at] ^= std::uint8_t(1u << next(8));
            break;
        case 1:
            out[at] = std::uint8_t(next(256));
            break;
        case 2:
            out[at] = kEdges[next(sizeof kEdges)];
            break;
        case 3: // a 16- or 32-bit field at an edge of its range
            for (std::size_t k = 0; k < std::min<std::size_t>(1 + next(4), out.size() - at); ++k)
                out[at + k] = next(2) ? 0xFF : 0x00;
            break;
        case 4:
            out.erase(out.begin() + long(at), out.begin() + long(at + length));
            break;
        case 5: {
            std::vector<std::uint8_t> const run(out.begin() + long(at), out.begin() + long(at + length));
            std::size_t const where = next(out.size() + 1);
            out.insert(out.begin() + long(where), run.begin(), run.end());
            break;
        }
        case 6:
            out.resize(at);
            break;
        default:
            for (std::size_t k = 0; k < length; ++k)
                out[at + k] = std::uint8_t(next(256));
            break;
        }
    }

    std::mt19937 m_random;
};

// Runs `body(i)` for i = 0, 1, ... until `count` runs or `budget` seconds have passed, whichever
// comes first (a sanitizer build is several times slower), but never fewer than the first 128, so
// a loaded machine still runs a meaningful number. Returns how many ran.
template <typename Body>
int runMutations(int count, double budget, Body&& body)
{
    auto const start = std::chrono::steady_clock::now();
    int i = 0;
    for (; i < count; ++i) {
        if (i >= 128 && i % 16 == 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > budget)
            break;
        body(i);
    }
    return i;
}

} // namespace testing_support
