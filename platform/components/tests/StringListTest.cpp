// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/components/StringList.h"

using namespace cmp;

namespace {

// Checks how a string list turns into comma text and line text and back, and how it looks items
// up. The reading cases pair one text with the exact items it must give, and one parameterized
// test runs them all. The other tests fill a list by hand, and the write test feeds its own output
// back into the reader to tie both directions together.
struct CommaCase {
  const char* text;
  std::vector<std::string> items;
};

// googletest finds this by argument-dependent lookup, so it must stay in CommaCase's namespace; a
// failing case then shows its text.
void PrintTo(const CommaCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CommaTextRead : public testing::TestWithParam<CommaCase> {};

TEST_P(CommaTextRead, SplitsByThePlatformRules) {
  TStringList l;
  l.SetCommaText(GetParam().text);
  EXPECT_EQ(l.Items(), GetParam().items) << GetParam().text;
}

// Empty text gives no items, while a quoted empty string gives one empty item. A quote counts only
// at the start of an item: x"y stays as it is, and an unclosed quote runs to the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommaTextRead,
    testing::Values(CommaCase{"", {}}, CommaCase{"a", {"a"}}, CommaCase{"edName,edPass", {"edName", "edPass"}},
                    CommaCase{"a b", {"a", "b"}}, CommaCase{"  a ,  b  ", {"a", "b"}},
                    CommaCase{"\"a b\",c", {"a b", "c"}}, CommaCase{"\"a,b\"", {"a,b"}},
                    CommaCase{"\"say \"\"hi\"\"\"", {"say \"hi\""}}, CommaCase{"a,,b", {"a", "", "b"}},
                    CommaCase{"a,", {"a", ""}}, CommaCase{"\"\"", {""}},
                    CommaCase{"\"open", {"open"}}, CommaCase{"x\"y", {"x\"y"}}));

TEST(TStringListTest, CommaTextWriteQuotesOnlyWhatNeedsIt) {
  TStringList l({"edName", "a b", "x,y", "q\"q", ""});
  EXPECT_EQ(l.GetCommaText(), "edName,\"a b\",\"x,y\",\"q\"\"q\",");
  TStringList one({""});
  // A lone empty item has no comma to reveal it; written as nothing, it would read back as an
  // empty list.
  EXPECT_EQ(one.GetCommaText(), "\"\"");
  TStringList back;
  back.SetCommaText(l.GetCommaText());
  // The trailing empty item survives a round trip only as the comma-ended form.
  EXPECT_EQ(back.Items(), l.Items());
}

TEST(TStringListTest, DefaultsKeepOrderAndDuplicatesAndIgnoreCase) {
  TStringList l;
  l.Add("Zeta");
  l.Add("alpha");
  l.Add("zeta");
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l[0], "Zeta");
  // The first match wins: "zeta" at index 2 matches as well.
  EXPECT_EQ(l.IndexOf("ZETA"), 0);
  EXPECT_EQ(l.IndexOf("ÄRGER"), -1);
  l.Add("Ärger");
  EXPECT_EQ(l.IndexOf("äRGER"), 3);
  l.Delete(0);
  // The later items moved down by one, so "zeta" went from index 2 to 1.
  EXPECT_EQ(l.IndexOf("zeta"), 1);
  EXPECT_THROW(l.Delete(5), EListError);
}

TEST(TStringListTest, Text) {
  TStringList l;
  l.SetText("one\r\ntwo\nthree\rfour");
  EXPECT_EQ(l.Items(), (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(l.GetText(), "one\ntwo\nthree\nfour\n");
}

}  // namespace
