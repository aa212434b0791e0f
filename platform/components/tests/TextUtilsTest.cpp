/*
 * Checks case folding, UTF-8 conversion, small text helpers and the conversion of dates to and
 * from ISO text.
 */
#include <gtest/gtest.h>

#include "platform/components/DateUtils.h"
#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"

using namespace cmp;

TEST(TextUtilsTest, CaseRules) {
  // Folding may change the length: ß matches SS.
  EXPECT_TRUE(SameText("Straße", "STRASSE"));
  EXPECT_TRUE(SameText("ÉCOLE", "école"));
  EXPECT_FALSE(SameText("abc", "abd"));
  // Only a to z are changed, so ä stays as it is.
  EXPECT_EQ(UpperCaseAscii("aäz!"), "AäZ!");
  EXPECT_EQ(FoldCase("ABC"), "abc");
}

TEST(TextUtilsTest, Utf8) {
  EXPECT_TRUE(IsValidUtf8("héllo €𝄞"));
  // A lead byte without its continuation byte.
  EXPECT_FALSE(IsValidUtf8("\xC3"));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));      // overlong
  std::u16string w = Utf8ToUtf16("a€𝄞");
  // The first two characters take one unit each and the last a surrogate pair, so 1 + 1 + 2 = 4.
  EXPECT_EQ(w.size(), 4u);
  EXPECT_EQ(Utf16ToUtf8(w), "a€𝄞");
}

TEST(TextUtilsTest, Helpers) {
  EXPECT_EQ(QuotedStr("O'Brien"), "'O''Brien'");
  EXPECT_EQ(Trim("  x y \t"), "x y");
  EXPECT_EQ(StrToIntDef(" 42 ", 0), 42);
  EXPECT_EQ(StrToIntDef("4x", -1), -1);
}

TEST(DateUtilsTest, EpochAndIso) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  // Dates count days from 30 December 1899, so 31 December is 1 and 1 January is 2.
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  TDateTime dt = EncodeDate(2026, 12, 20) + EncodeTime(13, 5, 9);
  EXPECT_EQ(DateTimeToIso(dt), "2026-12-20T13:05:09");
  EXPECT_EQ(*IsoToDateTime("2026-12-20 13:05:09"), dt);
  // A time alone gives just the fraction of a day.
  EXPECT_EQ(*IsoToDateTime("13:05:09"), EncodeTime(13, 5, 9));
  EXPECT_EQ(DateToIso(*IsoToDateTime("2024-02-29")), "2024-02-29");
  EXPECT_FALSE(IsoToDateTime("2023-02-29"));
  EXPECT_FALSE(IsoToDateTime("yesterday"));
  // Milliseconds are written here, but left out above where they are zero.
  EXPECT_EQ(TimeToIso(EncodeTime(1, 2, 3, 45)), "01:02:03.045");
  EXPECT_THROW(EncodeDate(2026, 13, 1), EConvertError);
  TDateTime now = Now();
  EXPECT_EQ(DateOf(now) + TimeOf(now), now);
}
