#include "RatioReporter.h"

#include <cstdio>
#include <ostream>

namespace {

std::string Verdict(double ratio, double goal) {
    char text[64];
    if (goal == RatioReporter::REFERENCE) {
        std::snprintf(text, sizeof text, "%5.2fx (reference)", ratio);
        return text;
    }
    std::snprintf(text, sizeof text, "%5.2fx (goal %.2fx) %s", ratio, goal, ratio <= goal ? "met" : "MISSED");
    return text;
}

}  // namespace

void RatioReporter::AddRatio(const std::string& measured, const std::string& baseline, double goal) {
    Comparison c;
    c.kind = Comparison::Ratio;
    c.measured = measured;
    c.baseline = baseline;
    c.goal = goal;
    m_comparisons.push_back(c);
}

void RatioReporter::AddMarginalRatio(const std::string& measured, const std::string& baseline, int smallest,
                                     int largest, const std::string& unit, double goal) {
    Comparison c;
    c.kind = Comparison::Marginal;
    c.measured = measured;
    c.baseline = baseline;
    c.smallest = smallest;
    c.largest = largest;
    c.unit = unit;
    c.goal = goal;
    m_comparisons.push_back(c);
}

void RatioReporter::AddCounterRatio(const std::string& run, const std::string& ratioCounter,
                                    const std::string& baselineCounter, double goal) {
    Comparison c;
    c.kind = Comparison::Counter;
    c.measured = run;
    c.ratioCounter = ratioCounter;
    c.timeCounter = baselineCounter;
    c.goal = goal;
    m_comparisons.push_back(c);
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred || run.iterations == 0)
            continue;
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty())
            name += "/" + run.run_name.args;
        Figures& figures = m_figures[name];
        if (figures.median && !median)
            continue;
        figures.median = median;
        figures.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
        for (const auto& [counter, value] : run.counters) figures.counters[counter] = value.value;
    }
    ConsoleReporter::ReportRuns(runs);
}

const RatioReporter::Figures* RatioReporter::Find(const std::string& name) const {
    const auto found = m_figures.find(name);
    return found != m_figures.end() ? &found->second : nullptr;
}

std::string RatioReporter::Line(const Comparison& c) const {
    char line[400];
    switch (c.kind) {
        case Comparison::Ratio: {
            const Figures* measured = Find(c.measured);
            const Figures* baseline = Find(c.baseline);
            if (measured == nullptr || baseline == nullptr)
                return "";
            std::snprintf(line, sizeof line, "ratio %-20s %10.1f ns to %-26s %10.1f ns = %s\n",
                          c.measured.c_str(), measured->seconds * 1e9, c.baseline.c_str(),
                          baseline->seconds * 1e9,
                          Verdict(measured->seconds / baseline->seconds, c.goal).c_str());
            return line;
        }
        case Comparison::Marginal: {
            const Figures* measuredSmall = Find(c.measured + "/" + std::to_string(c.smallest));
            const Figures* measuredLarge = Find(c.measured + "/" + std::to_string(c.largest));
            const Figures* baselineSmall = Find(c.baseline + "/" + std::to_string(c.smallest));
            const Figures* baselineLarge = Find(c.baseline + "/" + std::to_string(c.largest));
            if (measuredSmall == nullptr || measuredLarge == nullptr || baselineSmall == nullptr ||
                baselineLarge == nullptr)
                return "";
            const double units = c.largest - c.smallest;
            const double measured = (measuredLarge->seconds - measuredSmall->seconds) / units;
            const double baseline = (baselineLarge->seconds - baselineSmall->seconds) / units;
            std::snprintf(line, sizeof line, "ratio per %s of %s (%d to %d) %.2f ns to %s %.2f ns = %s\n",
                          c.unit.c_str(), c.measured.c_str(), c.smallest, c.largest, measured * 1e9,
                          c.baseline.c_str(), baseline * 1e9, Verdict(measured / baseline, c.goal).c_str());
            return line;
        }
        case Comparison::Counter: {
            const Figures* run = Find(c.measured);
            if (run == nullptr || run->counters.count(c.ratioCounter) == 0 ||
                run->counters.count(c.timeCounter) == 0)
                return "";
            // The run's own ratio, taken block by block alongside, not the ratio of the two medians.
            std::snprintf(
                line, sizeof line, "ratio %-20s %10.1f ns to its %s %10.1f ns, measured alongside = %s\n",
                c.measured.c_str(), run->seconds * 1e9, c.timeCounter.c_str(),
                run->counters.at(c.timeCounter), Verdict(run->counters.at(c.ratioCounter), c.goal).c_str());
            return line;
        }
    }
    return "";
}

void RatioReporter::Finalize() {
    for (const Comparison& c : m_comparisons) GetOutputStream() << Line(c);
    ConsoleReporter::Finalize();
}
