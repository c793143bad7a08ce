#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ScopedEnvironment.h"
#include "values/CHalvFileValue.h"
#include "values/CHalvLongValue.h"
#include "values/CHalvStringListValue.h"
#include "values/CHalvStringValue.h"
#include "files/FilePath.h"

namespace {

using Strings = std::vector<std::string>;

}  // namespace

TEST(PlatformNames, NamesMapToKeysExactly) {
    struct Case {
        const char* name;
        bool known;
        PlatformKey key;
    };
    const Case cases[] = {
        {"win32", true, 0},  {"win64", true, 1},   {"glnx86", true, 2}, {"glnxa64", true, 3},
        {"WIN64", false, 9}, {"win64 ", false, 9}, {"", false, 9},      {"win", false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformKey key = 9;
        EXPECT_EQ(PlatformKeyFromName(c.name, key), c.known);
        EXPECT_EQ(key, c.key);
    }
    EXPECT_EQ(PLATFORM_ALL, 4);
    EXPECT_EQ(PlatformNames[PLATFORM_ALL], nullptr);
}

TEST(LongValue, NumbersAreReadAndClamped) {
    struct Case {
        const char* text;
        int32_t value;
        const char* asText;
    };
    const Case cases[] = {
        {"12abc", 12, "12"},
        {"   -7", -7, "-7"},
        {"\t\n+42", 42, "42"},
        {"abc", 0, "0"},
        {"", 0, "0"},
        {"-", 0, "0"},
        {"- 5", 0, "0"},
        {"007", 7, "7"},
        {"99999999999", 2147483647, "2147483647"},
        {"2147483647", 2147483647, "2147483647"},
        {"2147483648", 2147483647, "2147483647"},
        {"-2147483648", -2147483647 - 1, "-2147483648"},
        {"-2147483649", -2147483647 - 1, "-2147483648"},
        {"-99999999999999999999999999", -2147483647 - 1, "-2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        CHalvLongValue value(c.text, 2);
        EXPECT_EQ(value.GetLong(), c.value);
        EXPECT_EQ(value.ToString(), c.asText);
        EXPECT_EQ(value.m_platform, 2);
    }
}

TEST(ListValue, TextsSplitAtCommasWithoutTrimming) {
    struct Case {
        const char* text;
        Strings elements;
        const char* joined;
    };
    const std::vector<Case> cases = {
        {"a,,b,", {"a", "b"}, "a,b"},
        {",a", {"a"}, "a"},
        {"a , b", {"a ", " b"}, "a , b"},
        {"", {}, ""},
        {",,,", {}, ""},
        {" ", {" "}, " "},
        {"win32,win64", {"win32", "win64"}, "win32,win64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        CHalvStringListValue value(c.text, PLATFORM_ALL);
        ASSERT_NE(value.GetList(), nullptr);
        EXPECT_EQ(*value.GetList(), c.elements);
        EXPECT_EQ(value.ToString(), c.joined);
    }
}

TEST(ListValue, FurtherTextsExtendTheList) {
    CHalvStringListValue value("a,b", PLATFORM_ALL);
    value.SetFromString("c");
    EXPECT_EQ(*value.GetList(), (Strings{"a", "b", "c"}));
    EXPECT_EQ(value.ToString(), "a,b,c");
}

TEST(StringAndLongValues, FurtherTextsReplaceTheValue) {
    CHalvStringValue text(" first ", 0);
    text.SetFromString(" second ");
    EXPECT_EQ(text.ToString(), " second ");
    CHalvLongValue number("5", 0);
    number.SetFromString("6");
    EXPECT_EQ(number.GetLong(), 6);
}

TEST(FileValue, TextsAreExpandedAndAppendedAsWholeComponents) {
    const testsupport::ScopedEnvironment environment("CARSIM_VALUES_TEST_DIR", "C:\\Halvoro");
    CHalvFileValue value("lib\\a.dll", 1);
    EXPECT_EQ(value.ToString(), "lib\\a.dll");
    EXPECT_EQ(value.GetPath().m_components, Strings{"lib\\a.dll"});

    value.SetFromString("$(CARSIM_VALUES_TEST_DIR)\\./x");
    EXPECT_EQ(value.GetPath().m_components, (Strings{"lib\\a.dll", "C:\\Halvoro\\./x"}));
    EXPECT_EQ(value.ToString(), "lib\\a.dll\\C:\\Halvoro\\./x");
    EXPECT_FALSE(value.GetPath().m_absolute);
}

TEST(Values, EachClassAnswersOnlyItsOwnSlot) {
    std::vector<std::unique_ptr<CHalvValue>> values;
    values.push_back(std::make_unique<CHalvStringValue>("12", PLATFORM_ALL));
    values.push_back(std::make_unique<CHalvLongValue>("12", PLATFORM_ALL));
    values.push_back(std::make_unique<CHalvFileValue>("12", PLATFORM_ALL));
    values.push_back(std::make_unique<CHalvStringListValue>("12", PLATFORM_ALL));
    const bool isLong[] = {false, true, false, false};
    const bool isPath[] = {false, false, true, false};
    const bool isList[] = {false, false, false, true};
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        const CHalvValue& value = *values[i];
        EXPECT_EQ(value.ToString(), "12");
        EXPECT_EQ(value.GetLong(), isLong[i] ? 12 : 0);
        const FilePath path = value.GetPath();
        EXPECT_EQ(path.m_components.empty(), !isPath[i]);
        EXPECT_EQ(path.m_prefix, "");
        EXPECT_EQ(path.m_separator, "\\");
        EXPECT_FALSE(path.m_absolute);
        EXPECT_EQ(value.GetList() != nullptr, isList[i]);
        EXPECT_EQ(value.m_platform, PLATFORM_ALL);
    }
}

TEST(Values, KeyIsKeptThroughFurtherTexts) {
    for (PlatformKey key = 0; key <= PLATFORM_ALL; ++key) {
        SCOPED_TRACE(key);
        CHalvStringListValue list("a", key);
        list.SetFromString("b");
        CHalvFileValue file("a", key);
        file.SetFromString("b");
        EXPECT_EQ(list.m_platform, key);
        EXPECT_EQ(file.m_platform, key);
    }
}
