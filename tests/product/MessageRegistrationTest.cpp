/*
 * Runs an external probe program through a pipe and checks both its exit status and its full
 * standard output against a fixed transcript. The transcript describes when the message catalogue
 * exists and which registrars hold sets 0 and 10, from before static initialisation to after
 * static destruction. The status is asserted first, and the captured output is printed when it
 * fails.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct ProbeRun {
    std::string output;
    int status = -1;
};

ProbeRun RunProbe() {
    // The status stays -1 when popen fails, so the status assertion fails with empty output.
    ProbeRun run;
    FILE* pipe = popen(REGISTRATION_PROBE, "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[256];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, read);
    }
    run.status = pclose(pipe);
    return run;
}

}  // namespace

TEST(MessageRegistration, CatalogueLivesFromFirstRegistrarToLastAcrossTranslationUnits) {
    const ProbeRun run = RunProbe();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output,
              "before static initialisation: catalogue absent\n"
              "at entry: catalogue exists, set 0 filled, set 10 filled\n"
              "set 0 kept by 1 registrar(s), set 10 kept by 1 registrar(s)\n"
              "set 0 rows 62, set 10 rows 24\n"
              "late registrar keeps nothing\n"
              "after a late registrar ends: catalogue unchanged\n"
              "while only the first registrar lives: catalogue exists\n"
              "after static destruction: catalogue absent\n");
}
