/*
 * Tests BusSignal parsing and evaluation, and ParseBusOptions. These cover its defaults, given
 * values and the key read from the environment text, refusal with a non-empty reason, and the rule
 * against negative imposed times. Each table-driven loop sets SCOPED_TRACE so that a failure names
 * its case.
 */
#include "BusOptions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct SignalCase {
    const char* text;
    double time;
    double value;
};

TEST(BusSignalTest, SignalsGiveTheirValueAtATime) {
    // Traced: ramp:1:-3 at 0.5 gives 1 - 3·0.5 = -0.5; sine:2:0.25 at 1 gives 2·sin(2π·0.25) = 2;
    // sine:3:1 at 0.5 compares against 3·sin(π) itself, so rounding near zero matches within
    // 1e-12.
    const SignalCase cases[] = {
        {"const:2.5", 7.0, 2.5}, {"const:-1e3", 0.0, -1000.0}, {"ramp:1:-3", 0.5, -0.5},
        {"ramp:0:2", 0.0, 0.0},  {"sine:2:0.25", 1.0, 2.0},    {"sine:3:1", 0.5, 3.0 * std::sin(M_PI)},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.text);
        BusSignal signal;
        std::string error;
        ASSERT_TRUE(signal.Parse(c.text, &error)) << error;
        EXPECT_NEAR(signal.Value(c.time), c.value, 1e-12);
    }
}

TEST(BusSignalTest, MalformedSignalsAreRefused) {
    // Missing or extra fields, non-numbers, an unknown kind, an infinite value and trailing
    // characters.
    for (const char* text : {"", "const", "const:", "const:1:2", "ramp:1", "ramp:a:1", "sine:1:2:3",
                             "square:1", "const:inf", "const:1x"}) {
        SCOPED_TRACE(text);
        BusSignal signal;
        std::string error;
        EXPECT_FALSE(signal.Parse(text, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(BusOptionsTest, OptionsAndTheirDefaults) {
    BusOptions options;
    std::string error;
    // The second argument is the environment's key text; nullptr means none, so the built-in
    // default key stays.
    ASSERT_TRUE(ParseBusOptions({}, nullptr, &options, &error)) << error;
    EXPECT_EQ(options.key, 0x484C5652);
    EXPECT_EQ(options.toolId, 210);
    EXPECT_EQ(options.step, 0.01);
    EXPECT_EQ(options.stop, 1.0);

    BusOptions given;
    ASSERT_TRUE(ParseBusOptions(
        {"--key", "0x10", "--tool-id", "7", "--start", "-0.5", "--step", "0.5", "--stop", "3", "--input",
         "a=const:1", "--input", "b=ramp:0:1", "--csv", "out.csv", "--timeout", "2"},
        "99", &given, &error))
        << error;
    EXPECT_EQ(given.key, 0x10);
    EXPECT_EQ(given.toolId, 7);
    EXPECT_EQ(given.start, -0.5);
    EXPECT_EQ(given.step, 0.5);
    EXPECT_EQ(given.stop, 3.0);
    ASSERT_EQ(given.inputs.size(), 2u);
    EXPECT_EQ(given.inputs[1].port, "b");
    EXPECT_EQ(given.inputs[1].signal.Value(4.0), 4.0);
    EXPECT_EQ(given.csvPath, "out.csv");
    EXPECT_EQ(given.timeout, 2.0);

    BusOptions fromEnvironment;
    ASSERT_TRUE(ParseBusOptions({}, "4660", &fromEnvironment, &error));
    EXPECT_EQ(fromEnvironment.key, 4660);
}

TEST(BusOptionsTest, BadCommandLinesAreRefusedWithAReason) {
    // A zero or negative step, a zero key or time-out, a missing value, an empty port name, no
    // '=', an unknown option, a fractional tool id, an empty path and a NaN start.
    const std::vector<std::vector<std::string>> cases = {
        {"--step", "0"},    {"--step", "-1"},     {"--key", "0"},          {"--key", "abc"},
        {"--timeout", "0"}, {"--stop"},           {"--input", "=const:1"}, {"--input", "a"},
        {"--frobnicate"},   {"--tool-id", "1.5"}, {"--csv", ""},           {"--start", "nan"},
    };
    for (const auto& args : cases) {
        // Cases with a single element, such as "--stop", trace the option alone.
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        BusOptions options;
        std::string error;
        EXPECT_FALSE(ParseBusOptions(args, nullptr, &options, &error));
        EXPECT_FALSE(error.empty());
    }
    BusOptions options;
    std::string error;
    // Bad environment text is refused too, with a reason that names the variable.
    EXPECT_FALSE(ParseBusOptions({}, "not-a-key", &options, &error));
    EXPECT_NE(error.find("HALVORO_BUS_KEY"), std::string::npos);
}

// The imposed times are start + k * step; a negative one would be read as the stop (-3) or as a
// run outside the co-simulation (-2), or meet no tool time at all.
TEST(BusOptionsTest, StartAndStepMustNotImposeANegativeTime) {
    struct Case {
        std::vector<std::string> args;
        bool accepted;
    };
    // The first imposed time is start + step, which must not be negative: -1 + 1 = 0 and -0.5 +
    // 0.75 = 0.25 pass, while -1 + 0.5 = -0.5 and -1e-9 + 1e-10 = -9e-10 fail.
    const Case cases[] = {
        {{"--start", "-4", "--step", "1"}, false},        {{"--start", "-3", "--step", "1"}, false},
        {{"--start", "-2.5", "--step", "0.5"}, false},    {{"--start", "-1", "--step", "0.5"}, false},
        {{"--start", "-1e-9", "--step", "1e-10"}, false}, {{"--start", "-1", "--step", "1"}, true},
        {{"--start", "-0.5", "--step", "0.75"}, true},    {{"--start", "2", "--step", "0.1"}, true},
    };
    for (const Case& c : cases) {
        // args[1] and args[3] are the start and step values.
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        BusOptions options;
        std::string error;
        EXPECT_EQ(ParseBusOptions(c.args, nullptr, &options, &error), c.accepted) << error;
        if (!c.accepted) {
            EXPECT_NE(error.find("negative"), std::string::npos) << error;
        }
    }
}

}  // namespace
