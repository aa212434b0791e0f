// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/components/DateUtils.h"
#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"

using namespace cmp;

// Pins down the text helpers and the date helpers by literal inputs and results: comparison
// without case, UTF-8 checks and conversion, quoting, trimming and number parsing, escaping of
// control characters, and dates as day numbers and ISO text. The tests share no state, and only
// the last check depends on the clock.
TEST(TextUtilsTest, CaseRules) {
  EXPECT_TRUE(SameText("Straße", "STRASSE"));
  EXPECT_TRUE(SameText("ÉCOLE", "école"));
  EXPECT_FALSE(SameText("abc", "abd"));
  EXPECT_FALSE(SameText("Caption", "Captions"));
  EXPECT_TRUE(SameText("\u212Aelvin", "KELVIN"));  // the Kelvin sign folds to k: lengths differ
  EXPECT_EQ(UpperCaseAscii("aäz!"), "AäZ!");
  EXPECT_EQ(FoldCase("ABC"), "abc");
}

TEST(TextUtilsTest, Utf8) {
  EXPECT_TRUE(IsValidUtf8("héllo €𝄞"));
  EXPECT_FALSE(IsValidUtf8("\xC3"));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));      // overlong
  std::u16string w = Utf8ToUtf16("a€𝄞");
  // The first two characters take one unit each and the clef, beyond U+FFFF, a surrogate pair: 1 +
  // 1 + 2 = 4.
  EXPECT_EQ(w.size(), 4u);
  EXPECT_EQ(Utf16ToUtf8(w), "a€𝄞");
}

TEST(TextUtilsTest, Helpers) {
  EXPECT_EQ(QuotedStr("O'Brien"), "'O''Brien'");
  EXPECT_EQ(Trim("  x y \t"), "x y");
  EXPECT_EQ(StrToIntDef(" 42 ", 0), 42);
  // One stray letter spoils the whole text: the result is the default, not the leading 4.
  EXPECT_EQ(StrToIntDef("4x", -1), -1);
}

// Each row holds an input, its printable form and its form as valid UTF-8. The printable form
// escapes control and invisible characters as well as broken bytes; the valid form changes broken
// bytes only. A backslash is not doubled, so the printable form cannot be turned back with
// certainty.
TEST(TextUtilsTest, PrintableTextEscapesWhatATerminalOrARecordWouldObey) {
  struct {
    std::string in, printable, valid;
  } cases[] = {
      {"plain \\ text", "plain \\ text", "plain \\ text"},
      {"J\xc3\xbcrgen", "J\xc3\xbcrgen", "J\xc3\xbcrgen"},
      {"a\x1b[31mb", "a\\x1b[31mb", "a\x1b[31mb"},
      {"x\nlogin accepted", "x\\x0alogin accepted", "x\nlogin accepted"},
      {"\xe2\x80\xae" "evil", "\\u202e" "evil", "\xe2\x80\xae" "evil"},  // right-to-left override
      {"a\xc2\x85" "b", "a\\x85" "b", "a\xc2\x85" "b"},                // C1 next line
      {"zero\xe2\x80\x8bwidth", "zero\\u200bwidth", "zero\xe2\x80\x8bwidth"},
      {"bad\xff\xc3", "bad\\xff\\xc3", "bad\\xff\\xc3"},               // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmp::PrintableText(c.in), c.printable) << c.in;
    EXPECT_EQ(cmp::ValidUtf8Text(c.in), c.valid) << c.in;
    EXPECT_TRUE(cmp::IsValidUtf8(cmp::ValidUtf8Text(c.in))) << c.in;
  }
  EXPECT_TRUE(cmp::HasControlChars("a\tb"));
  EXPECT_TRUE(cmp::HasControlChars("a\xc2\x9b" "b"));
  EXPECT_FALSE(cmp::HasControlChars("J\xc3\xbcrgen Smith"));
}

TEST(DateUtilsTest, EpochAndIso) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  // Day 0 is 30 December 1899, so 31 December is 1 and 1 January is 2.
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  TDateTime dt = EncodeDate(2026, 12, 20) + EncodeTime(13, 5, 9);
  EXPECT_EQ(DateTimeToIso(dt), "2026-12-20T13:05:09");
  EXPECT_EQ(*IsoToDateTime("2026-12-20 13:05:09"), dt);
  // A time alone falls on day 0, so it equals the bare fraction of a day.
  EXPECT_EQ(*IsoToDateTime("13:05:09"), EncodeTime(13, 5, 9));
  EXPECT_EQ(DateToIso(*IsoToDateTime("2024-02-29")), "2024-02-29");
  EXPECT_FALSE(IsoToDateTime("2023-02-29"));
  EXPECT_FALSE(IsoToDateTime("yesterday"));
  EXPECT_EQ(TimeToIso(EncodeTime(1, 2, 3, 45)), "01:02:03.045");
  EXPECT_THROW(EncodeDate(2026, 13, 1), EConvertError);
  TDateTime now = Now();
  // Compared exactly: splitting off the date must not lose a bit of the time.
  EXPECT_EQ(DateOf(now) + TimeOf(now), now);
}
