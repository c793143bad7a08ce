#include "SolverRun.h"

#ifndef _WIN32
#include "win32/filestream.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Opens a file named as the Windows API names it, as the real solver does.
FILE* OpenFile(const char* name, const char* mode) {
#ifdef _WIN32
    return std::fopen(name, mode);
#else
    return OpenFileStreamA(name, mode);
#endif
}

constexpr double kDegree = 3.14159265358979323846 / 180.0;

bool ParseNumber(const std::string& text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(*value);
}

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Keywords that a solver reads for other purposes; the stand-in accepts and ignores them.
const char* const kIgnoredKeywords[] = {"DLLFILE", "VEHICLE_CODE", "PROGDIR", "SIMFILE", "LOGFILE", "TITLE"};

}  // namespace

SolverRun::SolverRun() : m_echo(nullptr), m_trace(nullptr) {
    if (const char* trace = std::getenv("VS_SOLVER_TRACE"); trace != nullptr && *trace != '\0') {
        m_trace = std::fopen(trace, "a");
    }
    Reset();
    Trace("loaded");
}

SolverRun::~SolverRun() {
    Trace("unloaded");
    Reset();
    if (m_trace != nullptr) {
        std::fclose(m_trace);
    }
}

void SolverRun::Reset() {
    m_t = m_tstart = 0.0;
    m_tstop = 10.0;
    m_tstep = 0.001;
    m_x = m_y = m_yaw = m_steer = m_ax = m_avz = 0.0;
    m_vx = 60.0;
    m_impSteer = m_impAx = 0.0;
    m_wheelbase = 2.8;
    m_steerRatio = 16.0;
    m_nImport = m_nExport = m_optPause = 0;
    m_exports.clear();
    m_imports.clear();
    m_activeImports.clear();
    m_unrecognised.clear();
    m_hiddenVariables.clear();
    m_step = m_stepCount = 0;
    m_error = m_stopped = false;
    m_faultAtStep = -1;
    m_faultAfterRead = m_zeroExportNames = m_zeroImportNames = false;
    m_echoFileName.clear();
    if (m_echo != nullptr) {
        std::fclose(m_echo);
        m_echo = nullptr;
    }
    m_doubles = {{"T", &m_t},
                 {"TSTART", &m_tstart},
                 {"TSTOP", &m_tstop},
                 {"TSTEP", &m_tstep},
                 {"Xo", &m_x},
                 {"Yo", &m_y},
                 {"Yaw", &m_yaw},
                 {"Vx", &m_vx},
                 {"AVz", &m_avz},
                 {"Steer_SW", &m_steer},
                 {"Ax", &m_ax},
                 {"IMP_STEER_SW", &m_impSteer},
                 {"IMP_AX", &m_impAx},
                 {"WHEELBASE", &m_wheelbase},
                 {"STEER_RATIO", &m_steerRatio},
                 {"VX0", &m_vx}};
    m_ints = {{"NIMPORT", &m_nImport}, {"NOUT_EXPORT", &m_nExport}, {"OPT_PAUSE", &m_optPause}};
}

void SolverRun::Trace(const char* format, ...) {
    if (m_trace == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(m_trace, format, args);
    va_end(args);
    std::fputc('\n', m_trace);
    std::fflush(m_trace);
}

void SolverRun::Fail(const std::string& reason) {
    m_error = true;
    Trace("error %s", reason.c_str());
    std::fprintf(stderr, "VS solver: %s\n", reason.c_str());
    std::fflush(stderr);
}

double SolverRun::Read(const char* simfile, vs_setdef_function* setdef, vs_scan_function* scan) {
    Reset();
    if (setdef != nullptr) {
        setdef();
    }
    FILE* file = simfile != nullptr ? OpenFile(simfile, "r") : nullptr;
    if (file == nullptr) {
        Fail(std::string("cannot open the simfile ") + (simfile != nullptr ? simfile : "(none)"));
        return m_tstart;
    }
    std::string line;
    bool ended = false;
    for (int c = std::fgetc(file); !ended; c = std::fgetc(file)) {
        if (c != '\n' && c != EOF) {
            line += static_cast<char>(c);
            continue;
        }
        const std::string text = Trim(line);
        line.clear();
        if (!text.empty() && text[0] != '!' && text[0] != '#') {
            const std::string::size_type split = text.find_first_of(" \t");
            const std::string keyword = text.substr(0, split);
            const std::string value = split == std::string::npos ? std::string() : Trim(text.substr(split));
            ended = !ReadLine(keyword, value, scan);
        }
        ended = ended || c == EOF;
    }
    std::fclose(file);
    Trace("vs_setdef_and_read %s", simfile);

    m_nExport = static_cast<int>(m_exports.size());
    m_nImport = static_cast<int>(m_imports.size());
    if (!m_error && !(m_tstep > 0.0)) {
        Fail("TSTEP must be positive");
    }
    if (!m_error && m_tstop < m_tstart) {
        Fail("TSTOP lies before TSTART");
    }
    if (!m_error && m_faultAfterRead) {
        Fail("error after reading the simfile (FAULT_AFTER_READ)");
    }
    m_stepCount = m_error ? 0 : std::lround((m_tstop - m_tstart) / m_tstep);
    m_t = m_tstart;
    return m_tstart;
}

// One keyword line; false ends the reading.
bool SolverRun::ReadLine(const std::string& keyword, const std::string& value, vs_scan_function* scan) {
    if (keyword == "END") {
        return false;
    }
    double number = 0.0;
    const auto doubleVariable = m_doubles.find(keyword);
    if (doubleVariable != m_doubles.end() && keyword.compare(0, 4, "IMP_") != 0 && keyword != "T") {
        if (!ParseNumber(value, &number)) {
            Fail("keyword " + keyword + " needs a number, not \"" + value + "\"");
        } else {
            *doubleVariable->second = number;
        }
    } else if (keyword == "OPT_PAUSE") {
        m_optPause = std::atoi(value.c_str());
    } else if (keyword == "EXPORT" || keyword == "IMPORT") {
        if (value.empty()) {
            Fail("keyword " + keyword + " needs a variable name");
        } else {
            (keyword == "EXPORT" ? m_exports : m_imports).push_back(value);
        }
    } else if (keyword == "ECHOFILE") {
        m_echoFileName = value;
    } else if (keyword == "FAULT_AFTER_READ") {
        m_faultAfterRead = true;
    } else if (keyword == "FAULT_AT_STEP") {
        m_faultAtStep = std::atol(value.c_str());
    } else if (keyword == "FAULT_NAMES_ZERO") {
        m_zeroExportNames = m_zeroExportNames || value == "EXPORT";
        m_zeroImportNames = m_zeroImportNames || value == "IMPORT";
    } else if (keyword == "FAULT_NO_VARIABLE") {
        m_hiddenVariables.push_back(value);
    } else if (std::find(std::begin(kIgnoredKeywords), std::end(kIgnoredKeywords), keyword) ==
               std::end(kIgnoredKeywords)) {
        std::string keywordText = keyword;
        std::string valueText = value;
        if (scan == nullptr || scan(&keywordText[0], &valueText[0]) == 0) {
            m_unrecognised.push_back(keyword);
        }
    }
    return true;
}

void SolverRun::UpdateOutputs() {
    const double speed = m_vx / 3.6;
    m_avz = speed / m_wheelbase * std::tan(m_steer / m_steerRatio * kDegree) / kDegree;
}

void SolverRun::Initialize(double t, vs_calc_function* calc, vs_echo_function* echo) {
    Trace("vs_initialize %.6f", t);
    m_t = t;
    UpdateOutputs();
    if (calc != nullptr) {
        calc(m_t, VS_LOC_SETUP);
    }
    WriteEchoFile(echo);
}

void SolverRun::WriteEchoFile(vs_echo_function* echo) {
    if (m_echoFileName.empty()) {
        return;
    }
    m_echo = OpenFile(m_echoFileName.c_str(), "w");
    if (m_echo == nullptr) {
        Fail("cannot write the echo file " + m_echoFileName);
        return;
    }
    std::fputs("PARSFILE\n! Echo of the parameters of this run (VS solver stand-in)\n\n", m_echo);
    if (echo != nullptr) {
        echo(VS_LOC_ECHO_TOP);
    }
    std::fprintf(m_echo, "TSTART %.6g\nTSTOP %.6g\nTSTEP %.6g\nWHEELBASE %.6g\nSTEER_RATIO %.6g\nVX0 %.6g\n",
                 m_tstart, m_tstop, m_tstep, m_wheelbase, m_steerRatio, m_vx);
    for (const std::string& name : m_exports) {
        std::fprintf(m_echo, "EXPORT %s\n", name.c_str());
    }
    for (const std::string& name : m_imports) {
        const bool active = m_activeImports["IMP_" + name];
        std::fprintf(m_echo, "IMPORT %s%s\n", name.c_str(), active ? "" : " ! not activated");
    }
    if (echo != nullptr) {
        echo(VS_LOC_ECHO_PARAMETERS);
    }
    for (const std::string& keyword : m_unrecognised) {
        std::fprintf(m_echo, "! Keyword not recognised: %s\n", keyword.c_str());
    }
    if (echo != nullptr) {
        echo(VS_LOC_ECHO_END);
    }
    std::fputs("END\n", m_echo);
    std::fclose(m_echo);
    m_echo = nullptr;
}

void SolverRun::Integrate(double* t, vs_calc_function* calc) {
    Trace("vs_integrate %.6f", *t);
    if (m_stopped || m_error) {
        return;
    }
    m_t = *t;
    UpdateOutputs();
    if (calc != nullptr) {
        calc(m_t, VS_LOC_STEP);
    }
    if (m_stopped) {
        return;  // ended from inside the exchange
    }
    m_steer = m_activeImports["IMP_STEER_SW"] ? m_impSteer : 0.0;
    m_ax = m_activeImports["IMP_AX"] ? m_impAx : 0.0;
    const double h = m_tstep;
    if (m_ax != 0.0) {
        m_vx = std::max(0.0, m_vx + m_ax * h * 3.6);
    }
    const double speed = m_vx / 3.6;
    const double yawRate = speed / m_wheelbase * std::tan(m_steer / m_steerRatio * kDegree);
    const double yaw = m_yaw * kDegree;
    m_x += speed * std::cos(yaw) * h;
    m_y += speed * std::sin(yaw) * h;
    m_yaw += yawRate * h / kDegree;
    ++m_step;
    m_t = *t = m_tstart + static_cast<double>(m_step) * h;
    UpdateOutputs();
    if (m_step == m_faultAtStep) {
        Fail("error in integration step " + std::to_string(m_step) + " (FAULT_AT_STEP)");
    }
}

void SolverRun::Terminate(double t, vs_echo_function* echo) {
    Trace("vs_terminate %.6f %s", t, echo != nullptr ? "echo" : "no-echo");
    m_stopped = true;
    m_t = t;
}

void SolverRun::FreeAll() {
    Trace("vs_free_all");
    // The pause option outlives the run data: it is asked for after the release.
    const int optPause = m_optPause;
    Reset();
    m_optPause = optPause;
}

double* SolverRun::DoubleVariable(const char* name) {
    Trace("vs_get_var_ptr %s", name);
    if (name == nullptr ||
        std::find(m_hiddenVariables.begin(), m_hiddenVariables.end(), name) != m_hiddenVariables.end()) {
        return nullptr;
    }
    const auto found = m_doubles.find(name);
    return found != m_doubles.end() ? found->second : nullptr;
}

int* SolverRun::IntVariable(const char* name) {
    Trace("vs_get_var_ptr_int %s", name);
    if (name == nullptr ||
        std::find(m_hiddenVariables.begin(), m_hiddenVariables.end(), name) != m_hiddenVariables.end()) {
        return nullptr;
    }
    const auto found = m_ints.find(name);
    return found != m_ints.end() ? found->second : nullptr;
}

int SolverRun::CopyNames(const std::vector<std::string>& from, char** to) {
    for (std::size_t i = 0; i < from.size(); ++i) {
        std::snprintf(to[i], VS_NAME_CAPACITY + 1, "%s", from[i].c_str());
    }
    return static_cast<int>(from.size());
}

int SolverRun::ExportNames(char** names) {
    Trace("vs_get_export_names");
    return m_zeroExportNames ? 0 : CopyNames(m_exports, names);
}

int SolverRun::ImportNames(char** names) {
    Trace("vs_get_import_names");
    return m_zeroImportNames ? 0 : CopyNames(m_imports, names);
}

void SolverRun::Statement(const char* keyword, const char* name, int mode) {
    Trace("vs_statement %s %s %d", keyword, name, mode);
    if (keyword != nullptr && name != nullptr && std::strcmp(keyword, "IMPORT") == 0) {
        m_activeImports[name] = mode != 0;
    }
}

void SolverRun::WriteToEcho(const char* text) {
    if (m_echo != nullptr && text != nullptr) {
        std::fputs(text, m_echo);
    }
}

namespace {
// Lives from the loading of the library to its release, which the trace shows.
SolverRun g_run;
}  // namespace

SolverRun& TheRun() {
    return g_run;
}
