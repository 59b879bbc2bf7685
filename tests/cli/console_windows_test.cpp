// The Windows console side of the command line, under the Japanese locale of the tests.
#include <windows.h>

#include <gtest/gtest.h>

#include "cli/console.h"

namespace vellox::cli {
namespace {

TEST(WindowsConsoleTest, AnsiTextIsPrintedAsUtf8) {
  ASSERT_EQ(GetACP(), 932u) << "the tests run with the Japanese code page";
  // "表" is 0x95 0x5C in code page 932, its second byte a backslash; "ｱ" a single byte.
  EXPECT_EQ(Utf8FromSystemText("Z:\\\x95\x5c\\a.dat"), "Z:\\\xe8\xa1\xa8\\a.dat");
  EXPECT_EQ(Utf8FromSystemText("\xb1"), "\xef\xbd\xb1");
  EXPECT_EQ(Utf8FromSystemText("plain.dat"), "plain.dat");
  EXPECT_EQ(Utf8FromSystemText(""), "");
}

}  // namespace
}  // namespace vellox::cli
