// SPDX-License-Identifier: MIT
// The filter parser on its own: what it accepts, how it splits it, and what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/components/Exceptions.h"
#include "platform/data/Filter.h"

using db::ParseFilter;
using db::TFilterTerm;
using testing::HasSubstr;

namespace {

// Runs the filter parser on literal strings, with no database behind it. The first test pairs each
// accepted text with the exact column and value terms it must yield, in order; the second feeds
// texts that must raise EDatabaseError. The table "T" argument is only a label for the source,
// which the error message has to repeat.
TEST(FilterTest, SplitsTermsJoinedByAnd) {
  struct Case {
    const char* text;
    std::vector<TFilterTerm> terms;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"FormName='IWForm1'", {{"FormName", "IWForm1"}}},
      {"  FormName  =  'a b'  ", {{"FormName", "a b"}}},
      {"A='1' and B='2' AND c_3=''", {{"A", "1"}, {"B", "2"}, {"c_3", ""}}},
      {"Name='O''Brien'", {{"Name", "O'Brien"}}},
      {"Name=''''", {{"Name", "'"}}},
      {"[Full Name]='x'", {{"Full Name", "x"}}},
      {"\"Full Name\"='x'", {{"Full Name", "x"}}},
      {"Größe='groß'", {{"Größe", "groß"}}},
      {"A='x AND B=''y'''", {{"A", "x AND B='y'"}}},
      {"A='1'\tAND\nB='2'", {{"A", "1"}, {"B", "2"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A doubled quote inside a value stands for one, so '''' is an opening quote, one quote
    // character and a closing quote.
    EXPECT_EQ(ParseFilter(c.text, "table \"T\""), c.terms);
  }
}

TEST(FilterTest, RefusesEverythingElseNamingTheSourceAndTheText) {
  for (const char* bad : {"A='x' OR 1=1", "A=x", "A<>'x'", "A='x", "A='x'; DROP TABLE T", "A='x' AND",
                          "A='x' ANDB='y'", "A='x' B='y'", "1=1", "='x'", "[]='x'", "[A='x'", "A", "A=",
                          "A='x' AND AND B='y'", "A LIKE 'x%'", "(A='x')"}) {
    SCOPED_TRACE(bad);
    try {
      ParseFilter(bad, "table \"T\"");
      // A non-fatal failure, so the loop still tries the remaining texts.
      ADD_FAILURE() << "accepted";
    } catch (const cmp::EDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr("table \"T\""));
      EXPECT_THAT(e.what(), HasSubstr(bad));
    }
  }
}

}  // namespace
