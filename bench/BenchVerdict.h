// The one judge of every benchmark's summary: spreads (minimum, median and
// maximum over the repetitions), each figure against its target, and the exit
// code. A benchmark whose figure is missing (it did no work), rests on fewer
// runs than it needs or misses its target fails: the program returns non-zero
// and says which figure and why.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Spread {
    double min = 0, median = 0, max = 0;
    size_t runs = 0;
};

inline Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {values.front(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.back(), n};
}

class Verdict {
public:
    // Ratios and most figures are judged on their median over at least
    // `minRuns` interleaved repetitions.
    static constexpr size_t kMinRuns = 5;

    // A figure whose median must stay at or below `target`.
    void atMost(const std::string &what, const std::vector<double> &values, double target, size_t minRuns = kMinRuns)
    {
        judge(what, values, target, true, minRuns);
    }
    // A figure whose median must reach at least `target`.
    void atLeast(const std::string &what, const std::vector<double> &values, double target, size_t minRuns = kMinRuns)
    {
        judge(what, values, target, false, minRuns);
    }
    // A figure shown beside the judged ones, with no target of its own.
    void show(const std::string &what, const std::vector<double> &values)
    {
        const Spread s = spreadOf(values);
        if (s.runs == 0)
            std::printf("  %-60s no runs\n", what.c_str());
        else
            std::printf("  %-60s %2zu runs: min %8.3f  median %8.3f  max %8.3f\n", what.c_str(), s.runs, s.min,
                        s.median, s.max);
    }
    // Work the benchmark must have done for its figures to mean anything (a
    // list that was cut into pages, a reply that was read).
    void didWork(const std::string &what, bool done)
    {
        if (!done) {
            std::printf("  FAILED: no work: %s\n", what.c_str());
            failed_ = true;
        }
    }
    bool failed() const { return failed_; }

    // The closing line, and the exit code for main().
    int finish() const
    {
        std::printf("%s\n", failed_ ? "a target is missed or a benchmark did no work" : "every target met");
        return failed_ ? 1 : 0;
    }

private:
    void judge(const std::string &what, const std::vector<double> &values, double target, bool atMost, size_t minRuns)
    {
        const Spread s = spreadOf(values);
        const char *bound = atMost ? "at most" : "at least";
        if (s.runs < minRuns) {
            std::printf("  FAILED: %s: %zu runs, fewer than %zu (target: median %s %.2f)\n", what.c_str(), s.runs,
                        minRuns, bound, target);
            failed_ = true;
            return;
        }
        const bool met = atMost ? s.median <= target : s.median >= target;
        std::printf("  %-60s %2zu runs: min %8.3f  median %8.3f  max %8.3f  (target: median %s %.2f)%s\n",
                    what.c_str(), s.runs, s.min, s.median, s.max, bound, target, met ? "" : "  MISSED");
        failed_ = failed_ || !met;
    }

    bool failed_ = false;
};

} // namespace bench
