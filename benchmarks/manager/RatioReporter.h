#pragma once
// The console report of Google Benchmark, followed by the ratios of measured runs to the baselines
// measured alongside them in the same run. A repeated run counts with its median.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The goal of a ratio that is shown for reference only.
    static constexpr double REFERENCE = 0.0;

    // Runs are named by function and argument ("free_step/256"), without the time type.
    void AddRatio(const std::string& measured, const std::string& baseline, double goal);
    // What each unit (a port, say) adds to a run between the smallest and the largest argument,
    // against the same for the baseline.
    void AddMarginalRatio(const std::string& measured, const std::string& baseline, int smallest, int largest,
                          const std::string& unit, double goal);
    // A ratio that the run measured itself, as a counter, with the baseline's time in another.
    void AddCounterRatio(const std::string& run, const std::string& ratioCounter,
                         const std::string& baselineCounter, double goal);

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Figures {
        double seconds = 0.0;  // per iteration
        std::map<std::string, double> counters;
        bool median = false;
    };
    struct Comparison {
        enum Kind { Ratio, Marginal, Counter } kind = Ratio;
        std::string measured, baseline;         // run names (Ratio), families (Marginal)
        int smallest = 0, largest = 0;          // Marginal
        std::string unit;                       // Marginal
        std::string ratioCounter, timeCounter;  // Counter
        double goal = 0.0;
    };
    const Figures* Find(const std::string& name) const;
    std::string Line(const Comparison& c) const;

    std::vector<Comparison> m_comparisons;
    std::map<std::string, Figures> m_figures;
};
