// One way for every benchmark to print its comparisons: each run's repetitions are collected by
// name (aggregate rows are ignored, so the figure never comes from a single repetition), and each
// pair prints one line from the medians:
//   name  ours X ms  peer Y ms  ratio Z  (median of N)  target T
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

// Runs that failed or were skipped: `skipped` in newer Google Benchmark, `error_occurred` before.
template <typename Run>
auto runWasSkipped(Run const& run, int) -> decltype(bool(run.skipped))
{
    return bool(run.skipped);
}
template <typename Run>
bool runWasSkipped(Run const& run, long)
{
    return run.error_occurred;
}

struct Comparison {
    std::string name;  // what the line is called
    std::string ours;  // benchmark name of our side
    std::string peer;  // benchmark name of the peer
    double target = 0; // the ratio to meet; 0 prints none
};

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        for (auto const& run : runs) {
            if (run.run_type != Run::RT_Iteration || runWasSkipped(run, 0))
                continue;
            m_times[run.run_name.function_name + run.run_name.args].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Median real time of a benchmark in its display unit, or a negative value when it did not run.
    double median(std::string const& name) const
    {
        auto it = m_times.find(name);
        if (it == m_times.end() || it->second.empty())
            return -1;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        std::size_t const n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::size_t repetitions(std::string const& name) const
    {
        auto it = m_times.find(name);
        return it == m_times.end() ? 0 : it->second.size();
    }

    // Prints one line per comparison whose two sides both ran. Returns how many missed their target.
    int printComparisons(std::vector<Comparison> const& comparisons) const
    {
        int missed = 0;
        std::printf("\n");
        for (auto const& c : comparisons) {
            double const a = median(c.ours), b = median(c.peer);
            if (a < 0 || b <= 0)
                continue;
            double const ratio = a / b;
            std::size_t const n = std::min(repetitions(c.ours), repetitions(c.peer));
            std::printf("%-34s ours %9.3f ms  peer %9.3f ms  ratio %.3f  (median of %zu)", c.name.c_str(), a, b, ratio, n);
            if (c.target > 0) {
                std::printf("  target %.2f%s", c.target, ratio <= c.target ? "" : "  MISSED");
                missed += ratio > c.target;
            }
            std::printf("\n");
        }
        std::fflush(stdout);
        return missed;
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};

} // namespace bench_support
