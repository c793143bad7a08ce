// Loading of module library files and expansion of long texts, at 1x, 10x and 100x the elements,
// and loading of the library shapes that once grew with the square of their size, at 1x and 10x
// (those whose lookups still would are cut short by the work limit).
// After the runs, every series prints its growth (time at 10x the elements over time at 1x) and its
// ratio to a baseline measured in the same run: for loading, openssl decrypting the same content
// plus a bare Expat parse of the plain file, fed in the reader's growing blocks (for a shape, the
// parse alone); for expansion, one copy of the text.

#include <benchmark/benchmark.h>
#include <expat.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LibraryShapes.h"
#include "library/CHalvIDE.h"
#include "messages/Application.h"

namespace {

const std::vector<int> SIZES = {1000, 10000, 100000};
const std::vector<int> EXPAND_SIZES = {10000, 100000, 1000000};
const char* const SHAPES[] = {"flat", "nested"};
// Elements of each library shape at 1x; the long attribute's are bytes.
const std::map<testsupport::LibraryShape, int> SHAPE_SIZES = {
    {testsupport::LibraryShape::ForeignReferences, 1000},
    {testsupport::LibraryShape::ManyLibraries, 3000},
    {testsupport::LibraryShape::RepeatedNestedIds, 10000},
    {testsupport::LibraryShape::LongAttribute, 400000},
    {testsupport::LibraryShape::SharedIdReferences, 1000},
    {testsupport::LibraryShape::ToolListedManyTimes, 1000},
    {testsupport::LibraryShape::ModulesAfterALargeOne, 10000},
    {testsupport::LibraryShape::LongNameListedManyTimes, 1000},
    {testsupport::LibraryShape::RepeatsBelowOneModule, 1000},
    {testsupport::LibraryShape::SharedSubtree, 1000},
    {testsupport::LibraryShape::CycleClosingReferences, 1000},
    {testsupport::LibraryShape::InheritedVendor, 300},
    {testsupport::LibraryShape::DefaultedAttribute, 2000},
    {testsupport::LibraryShape::CollidingIds, 5000},
    {testsupport::LibraryShape::CollidingNames, 1000},
};

// The shapes that read to their end, then those that the work limit cuts short at 10x.
std::vector<testsupport::LibraryShape> BenchmarkedShapes() {
    std::vector<testsupport::LibraryShape> shapes(std::begin(testsupport::LIBRARY_SHAPES),
                                                  std::end(testsupport::LIBRARY_SHAPES));
    shapes.insert(shapes.end(), std::begin(testsupport::BOUNDED_LIBRARY_SHAPES),
                  std::end(testsupport::BOUNDED_LIBRARY_SHAPES));
    return shapes;
}

std::vector<int> ShapeSizes(testsupport::LibraryShape shape) {
    const int size = SHAPE_SIZES.at(shape);
    return {size, 10 * size};
}
constexpr char KEY[] = "BenchmarkKey0001";

std::string Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    return command;
}

std::string KeyHex() {
    std::string hex;
    char digits[3];
    for (const char c : std::string(KEY)) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        hex += digits;
    }
    return hex;
}

// A key table whose pairs build the key (base + delta for even characters, base - delta for odd).
std::string KeyTable() {
    std::string table;
    const std::string key = KEY;
    for (size_t k = 0; k < key.size(); ++k) {
        const int delta = 1000 + static_cast<int>(k);
        const int base = 0x4000 + static_cast<unsigned char>(key[k]) + (k % 2 == 0 ? -delta : delta);
        table += " " + std::to_string(base) + " " + std::to_string(delta);
    }
    return table;
}

// A valid tool module of one element per line, as library files are written.
void WriteTool(std::ostream& out, const char* element, int id, const char* indent) {
    out << indent << "<Module Name=\"Tool " << id << "\" Id=\"x" << id << "\" Vendor=\"V\">\n";
    const std::string inner = std::string(indent) + "  ";
    out << inner << "<Property Name=\"SHMKey\" Type=\"long\"><Value>" << 1000 + id << "</Value></Property>\n"
        << inner << "<Property Name=\"LibraryPath\" Type=\"path\"><Value>$(HALVORO_DIR)\\tools\\t" << id
        << "</Value></Property>\n"
        << inner << "<Property Name=\"DataTypes\" Type=\"list\"><Value>double,int</Value></Property>\n"
        << inner << "<Property Name=\"Dirs\" Type=\"list\"><Value>in,out</Value></Property>\n"
        << inner << "<Property Name=\"CosimModes\" Type=\"list\"><Value>sync</Value></Property>\n"
        << inner << "<Version Name=\"2016\" Label=\"2016.1\">\n"
        << inner << "  <Property Name=\"LaunchCommand\" Type=\"string\"><Value>run " << id
        << "</Value></Property>\n"
        << inner << "  <Property Name=\"OpenCommand\" Type=\"string\"><Value>open</Value></Property>\n"
        << inner << "</Version>\n"
        << indent << "</" << element << ">\n";
}

// One installation folder per shape and size: library\modules.hvx encrypted by the fixture tool, and
// for the baseline the plain file and its content encrypted by openssl in one piece.
class Files {
public:
    Files() {
        char folder[] = "/tmp/module-library-benchmark-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        m_folder = folder;
        const std::string keys = m_folder + "/keys.conf";
        std::ofstream(keys) << "DefaultLibraryKeyTable =" << KeyTable()
                            << "\nUserLibraryKeyTable =" << KeyTable() << "\n";
        setenv("CARSIM_LIBRARY_KEYS", keys.c_str(), 1);
        Run("mkdir -p '" + m_folder + "/tmp'");
        setenv("TMP", (m_folder + "/tmp").c_str(), 1);
        for (const char* shape : SHAPES) {
            for (const int size : SIZES) {
                const std::string root = Root(shape, size);
                Run("mkdir -p '" + root + "/library'");
                const std::string plain = root + "/plain.xml";
                {
                    std::ofstream out(plain);
                    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Libraries>\n<Library "
                           "Name=\"Tools\">\n";
                    if (std::string(shape) == "flat") {
                        for (int id = 1; id <= size; ++id) {
                            WriteTool(out, "Module", id, "  ");
                        }
                    } else {
                        out << "  <Module Name=\"Group\" Id=\"x" << size + 1 << "\" Vendor=\"V\">\n";
                        for (int id = 1; id <= size; ++id) {
                            WriteTool(out, "Module", id, "    ");
                        }
                        out << "  </Module>\n";
                    }
                    out << "</Library>\n</Libraries>\n";
                }
                Run(std::string(CARSIM_ENCRYPT_LIBRARY) + " " + KEY + " '" + plain + "' '" + root +
                    "/library/modules.hvx'");
                Run("openssl enc -aes-128-ecb -K " + KeyHex() + " -in '" + plain + "' -out '" + root +
                    "/plain.aes'");
            }
        }
        // A shape lies beside a default library of one tool, as a further plain library file.
        const std::string oneTool = m_folder + "/one-tool.xml";
        {
            std::ofstream out(oneTool);
            out << "<Libraries>\n<Library Name=\"Tools\">\n";
            WriteTool(out, "Module", 1, "  ");
            out << "</Library>\n</Libraries>\n";
        }
        const std::string smallest = m_folder + "/one-tool.hvx";
        Run(std::string(CARSIM_ENCRYPT_LIBRARY) + " " + KEY + " '" + oneTool + "' '" + smallest + "'");
        for (const testsupport::LibraryShape shape : BenchmarkedShapes()) {
            for (const int size : ShapeSizes(shape)) {
                const std::string root = Root(testsupport::LibraryShapeName(shape), size);
                Run("mkdir -p '" + root + "/library'");
                Run("cp '" + smallest + "' '" + root + "/library/modules.hvx'");
                std::ofstream(root + "/library/shape.hvf")
                    << testsupport::LibraryShapeText(shape, static_cast<size_t>(size));
            }
        }
    }
    ~Files() { std::system(("rm -rf '" + m_folder + "'").c_str()); }

    std::string Root(const std::string& shape, int size) const {
        return m_folder + "/" + shape + std::to_string(size);
    }
    std::string KeyHexText() const { return KeyHex(); }

private:
    std::string m_folder;
};

const Files* s_files = nullptr;

// The DOS form of a host path, as the installer hands the root to the module library.
std::string DosName(const std::string& hostPath) {
    std::string dos = "Z:" + hostPath;
    for (char& c : dos) {
        if (c == '/') {
            c = '\\';
        }
    }
    return dos;
}

// The library's information lines go to the standard output, which carries the results here.
// Its error lines (the shapes' modules are not valid tools) go to the standard error.
class QuietOutput {
public:
    QuietOutput() : m_savedOut(dup(1)), m_savedErr(dup(2)), m_null(open("/dev/null", O_WRONLY)) {}
    ~QuietOutput() {
        close(m_savedOut);
        close(m_savedErr);
        close(m_null);
    }
    void Off() const {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_null, 1);
        dup2(m_null, 2);
    }
    void On() const {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(m_savedOut, 1);
        dup2(m_savedErr, 2);
    }

private:
    int m_savedOut;
    int m_savedErr;
    int m_null;
};

void Load(benchmark::State& state, const std::string& shape, int size, bool mustLoad) {
    const std::string root = DosName(s_files->Root(shape, size));
    const QuietOutput quiet;
    for (auto _ : state) {
        state.PauseTiming();
        CHalvIDE::DeleteInstance();
        CHalvIDE* ide = CHalvIDE::GetInstance();
        ide->m_root = root;
        quiet.Off();
        state.ResumeTiming();
        const bool loaded = ide->Load();
        state.PauseTiming();
        quiet.On();
        CHalvIDE::DeleteInstance();
        state.ResumeTiming();
        if (mustLoad && !loaded) {
            state.SkipWithError("the library did not load");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * size);
}

// A bare Expat parse of the file, fed as the reader feeds it: blocks that double from 64 KiB.
bool ParseInGrowingBlocks(const std::string& path) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    FILE* file = std::fopen(path.c_str(), "r");
    bool parsed = file != nullptr;
    size_t block = 64 * 1024;
    bool final = false;
    while (parsed && !final) {
        void* buffer = XML_GetBuffer(parser, static_cast<int>(block));
        const size_t length = buffer != nullptr ? std::fread(buffer, 1, block, file) : 0;
        final = length < block;
        parsed =
            buffer != nullptr && XML_ParseBuffer(parser, static_cast<int>(length), final) == XML_STATUS_OK;
        block = std::min<size_t>(2 * block, 64 * 1024 * 1024);
    }
    if (file != nullptr) {
        std::fclose(file);
    }
    XML_ParserFree(parser);
    return parsed;
}

// What loading cannot do without: decrypting the content and parsing the plain text.
void Baseline(benchmark::State& state, const std::string& shape, int size) {
    const std::string root = s_files->Root(shape, size);
    const std::string decrypt = "openssl enc -d -aes-128-ecb -K " + s_files->KeyHexText() + " -in '" + root +
                                "/plain.aes' -out '" + root + "/decrypted.xml'";
    for (auto _ : state) {
        Run(decrypt);
        if (!ParseInGrowingBlocks(root + "/decrypted.xml")) {
            state.SkipWithError("the plain file did not parse");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * size);
}

// What loading a shape cannot do without: parsing it.
void ShapeBaseline(benchmark::State& state, const std::string& shape, int size) {
    const std::string path = s_files->Root(shape, size) + "/library/shape.hvf";
    for (auto _ : state) {
        if (!ParseInGrowingBlocks(path)) {
            state.SkipWithError("the shape did not parse");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * size);
}

// Long texts: many references, many unterminated "$(", and names built by nested references.
std::string ExpandText(const std::string& kind, int size) {
    std::string text;
    for (int i = 0; i < size; ++i) {
        if (kind == "references") {
            text += "a\\$(BENCH_A)";
        } else if (kind == "unterminated") {
            text += "b$(";
        } else {
            text += "$(BENCH_";
        }
    }
    if (kind == "nested") {
        text += "A" + std::string(static_cast<size_t>(size), ')');
    }
    return text;
}

void Expand(benchmark::State& state, const std::string& kind, int size) {
    const std::string text = ExpandText(kind, size);
    Application* application = Application::GetInstance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(application->Expand(text));
    }
    state.SetItemsProcessed(state.iterations() * size);
}

void CopyText(benchmark::State& state, const std::string& kind, int size) {
    const std::string text = ExpandText(kind, size);
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations() * size);
}

// Keeps the time per iteration of every run for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                std::string name = run.benchmark_name();
                const std::string realTime = "/real_time";
                if (name.size() > realTime.size() &&
                    name.compare(name.size() - realTime.size(), realTime.size(), realTime) == 0) {
                    name.resize(name.size() - realTime.size());
                }
                m_seconds[name] = run.GetAdjustedRealTime();
            }
        }
    }

    void PrintRatios(const std::string& series, const std::string& baseline,
                     const std::vector<int>& sizes) const {
        std::printf("%-22s", series.c_str());
        double previous = 0;
        for (const int size : sizes) {
            const double time = Time(series + "/" + std::to_string(size));
            const double base = Time(baseline + "/" + std::to_string(size));
            if (previous > 0 && time > 0) {
                std::printf("  x10 -> %5.1fx time", time / previous);
            }
            if (time > 0 && base > 0) {
                std::printf("  [%d: %.2fx baseline]", size, time / base);
            }
            previous = time;
        }
        std::printf("\n");
    }

private:
    double Time(const std::string& name) const {
        const auto found = m_seconds.find(name);
        return found != m_seconds.end() ? found->second : 0;
    }

    std::map<std::string, double> m_seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setenv("HALVORO_DIR", "C:\\Halvoro", 1);
    setenv("BENCH_A", "value", 1);
    const Files files;
    s_files = &files;
    for (const char* shape : SHAPES) {
        for (const int size : SIZES) {
            const std::string suffix = std::string(shape) + "/" + std::to_string(size);
            benchmark::RegisterBenchmark(("Load/" + suffix).c_str(), Load, shape, size, true)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("Baseline/" + suffix).c_str(), Baseline, shape, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    for (const testsupport::LibraryShape shape : BenchmarkedShapes()) {
        const std::string name = testsupport::LibraryShapeName(shape);
        for (const int size : ShapeSizes(shape)) {
            const std::string suffix = name + "/" + std::to_string(size);
            benchmark::RegisterBenchmark(("Load/" + suffix).c_str(), Load, name, size, false)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("Parse/" + suffix).c_str(), ShapeBaseline, name, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    for (const char* kind : {"references", "unterminated", "nested"}) {
        for (const int size : EXPAND_SIZES) {
            const std::string suffix = std::string(kind) + "/" + std::to_string(size);
            benchmark::RegisterBenchmark(("Expand/" + suffix).c_str(), Expand, kind, size)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("Copy/" + suffix).c_str(), CopyText, kind, size)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nGrowth at 10x the elements, and time over the baseline run alongside:\n");
    for (const char* shape : SHAPES) {
        reporter.PrintRatios(std::string("Load/") + shape, std::string("Baseline/") + shape, SIZES);
    }
    for (const testsupport::LibraryShape shape : BenchmarkedShapes()) {
        const std::string name = testsupport::LibraryShapeName(shape);
        reporter.PrintRatios("Load/" + name, "Parse/" + name, ShapeSizes(shape));
    }
    std::printf(
        "(baseline of loading: openssl enc -d of the same content plus a bare Expat parse in the\n"
        " reader's growing blocks; of a shape: the parse alone)\n");
    for (const char* kind : {"references", "unterminated", "nested"}) {
        reporter.PrintRatios(std::string("Expand/") + kind, std::string("Copy/") + kind, EXPAND_SIZES);
    }
    std::printf("(baseline of expansion: one copy of the text)\n");
    return 0;
}
