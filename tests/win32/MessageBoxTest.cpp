/*
 * Checks that MessageBoxA writes its caption in brackets and its text as one line to stderr and
 * returns IDOK, and that a null caption shows as "Error" and a null text as nothing.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "TestSupport.h"

using testsupport::StreamCapture;

TEST(MessageBoxTest, WritesOneFlushedLineWithCaptionAndReturnsOk) {
    StreamCapture capture(stderr);
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, "The file \"x\" is missing.", "Sorry", MB_OK | MB_ICONERROR));
    EXPECT_EQ("[Sorry] The file \"x\" is missing.\n", capture.Text());
}

TEST(MessageBoxTest, MissingTextsShowAsWindowsShowsThem) {
    StreamCapture capture(stderr);
    MessageBoxA(nullptr, nullptr, nullptr, MB_OK);
    EXPECT_EQ("[Error] \n", capture.Text());
}
