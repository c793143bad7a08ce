// Sub-key enumeration by index: the cost of one RegEnumKeyExW call near the end of a key with many
// sub-keys, against the same calls on a key with few (the baseline). Index access takes constant
// time, so the ratio stays near 1 whatever the number of sub-keys; a walk from the first sub-key
// on every call makes it grow with that number.

#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int BASELINE_KEYS = 1000;
constexpr int CALLS = 1000;  // the last indices of the key, one call each

std::string RegistryFile(int subKeys) {
    const std::string name = (std::filesystem::temp_directory_path() /
                              ("carsim-bench-registry-" + std::to_string(subKeys) + ".reg"))
                                 .string();
    std::ofstream file(name, std::ios::trunc);
    file << "Windows Registry Editor Version 5.00\n";
    for (int i = 0; i < subKeys; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "{%08d}", i);
        file << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Uninstall\\" << key << "]\n\"DisplayName\"=\"Tool " << i
             << "\"\n";
    }
    return name;
}

void EnumerateLastSubKeys(benchmark::State& state) {
    const int subKeys = static_cast<int>(state.range(0));
    const std::string file = RegistryFile(subKeys);
    setenv("WIN32_COMPAT_REGISTRY", file.c_str(), 1);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Uninstall", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        state.SkipWithError("the registry file did not load");
        return;
    }
    wchar_t name[520];
    for (auto _ : state) {
        for (int index = subKeys - CALLS; index < subKeys; ++index) {
            DWORD length = 520;
            benchmark::DoNotOptimize(RegEnumKeyExW(key, static_cast<DWORD>(index), name, &length, nullptr,
                                                   nullptr, nullptr, nullptr));
        }
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
    RegCloseKey(key);
    unsetenv("WIN32_COMPAT_REGISTRY");
    std::filesystem::remove(file);
}
BENCHMARK(EnumerateLastSubKeys)->Arg(BASELINE_KEYS)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Keeps the console output and the time per call of every run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                perCall[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
    }
    std::map<std::string, double> perCall;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string baseline = "EnumerateLastSubKeys/" + std::to_string(BASELINE_KEYS);
    const auto base = reporter.perCall.find(baseline);
    if (base == reporter.perCall.end() || base->second <= 0) {
        return 0;
    }
    std::printf("\nTime per call relative to %d sub-keys (constant-time index access stays near 1):\n",
                BASELINE_KEYS);
    for (const auto& [name, time] : reporter.perCall) {
        std::printf("  %-28s %8.2f\n", name.c_str(), time / base->second);
    }
    return 0;
}
