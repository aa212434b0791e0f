// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "SecTablesTest.h"
#include "core/uPasswordPolicy.h"
#include "platform/components/TypeInfo.h"

using namespace sec;
using namespace sectest;

namespace {

// Tests the rules for new passwords, first on a bare TvixPasswordPolicy and then through
// CheckNewPassword with a user's row in a database. Check returns a verdict with acceptance,
// reason and score. A policy starts inactive and accepts everything, so tests of the rules switch
// it on first.
struct TCase {
  const char* Password;
  const char* Reason;  // nullptr: accepted
};

TEST(PasswordPolicyTest, RefusesByTheFirstRuleBroken) {
  TvixPasswordPolicy p;
  p.SetActive(true);
  // Names the default minimum. The rows keep pointers into this string, so it has to outlive them.
  const std::string tooShort = "Use at least 8 characters.";
  const TCase cases[] = {
      {"", tooShort.c_str()},
      {"x7#Kq2!", tooShort.c_str()},
      // Seven characters in fourteen bytes: lengths count characters.
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", tooShort.c_str()},
      {"iloveyou", kPasswordCommon},
      {"PASSWORD1", kPasswordCommon},  // letter case does not hide a common one
      {"qwertyuiop123", kPasswordCommon},
      {"Xalice-rocks-42!", kPasswordHasUserName},
      {"Blue-SMITH-lantern", kPasswordHasFullName},
      {"abcabcabcabcabc", kPasswordGuessable},  // a pattern too long for the list
      {"1234567890", kPasswordCommon},
      {"violet Tuesday lantern", nullptr},
      {"correct horse battery staple", nullptr},
      {"Straße 9 am Hafen", nullptr},
  };
  for (const TCase& c : cases) {
    // Each row is checked for the same user. "Xalice-rocks-42!" holds both the login name and the
    // first name, and the login name is reported; "Blue-SMITH-lantern" holds just one word of the
    // full name, in other letter case.
    TPasswordVerdict v = p.Check(c.Password, "Alice", "Alice Smith");
    EXPECT_EQ(v.Accepted, c.Reason == nullptr) << c.Password;
    // A null Reason becomes empty text before the comparison, so an accepted password must come
    // without a reason.
    EXPECT_EQ(v.Reason, c.Reason ? c.Reason : "") << c.Password;
  }
}

TEST(PasswordPolicyTest, LengthLimitsCountCharactersAndTheMaximumStaysAtLeast64) {
  TvixPasswordPolicy p;
  p.SetActive(true);
  p.SetMaxLength(10);
  // The 10 set above is raised to 64, not refused.
  EXPECT_EQ(p.GetMaxLength(), 64);
  const std::string words = "violet tuesday lantern harbour ";  // 31 characters
  // 31 + 31 + 2 = 64 characters, exactly the maximum; one more letter tips it over.
  std::string at64 = words + words + "ab";
  ASSERT_EQ(at64.size(), 64u);
  EXPECT_TRUE(p.Check(at64, "alice", "").Accepted);
  TPasswordVerdict over = p.Check(at64 + "c", "alice", "");
  EXPECT_FALSE(over.Accepted);
  EXPECT_EQ(over.Reason, "Use at most 64 characters.");
  // 64 characters of two bytes each are not "too long".
  std::string wide;
  // Each round adds four characters in six bytes, which ends at 64 characters in 96 bytes, so a
  // limit on bytes would refuse it. The letters x and y are no hex digits and therefore end the
  // escapes before them.
  for (int i = 0; i < 16; ++i) wide += "\xc3\xa9x\xc3\xb6y";
  // Only the length reason is ruled out, because so regular a pattern may still be refused by
  // another rule.
  EXPECT_NE(p.Check(wide, "alice", "").Reason, over.Reason);

  p.SetMinLength(12);
  // Eleven characters, one short of the new minimum, which the message must show in place of 8.
  EXPECT_EQ(p.Check("violet tues", "alice", "").Reason,
            "Use at least 12 characters.");
}

TEST(PasswordPolicyTest, OffByDefaultAndEveryRuleCanBeTurnedOff) {
  TvixPasswordPolicy p;
  EXPECT_FALSE(p.GetActive());
  TPasswordVerdict v = p.Check("a", "a", "");
  EXPECT_TRUE(v.Accepted);
  EXPECT_EQ(v.Score, 0);  // still estimated, for a meter

  p.SetActive(true);
  p.SetCheckCommon(false);
  p.SetCheckUserNames(false);
  p.SetMinScore(0);
  // Common and equal to the login name, yet accepted with those checks off. The length rule still
  // applies, and eight characters just meet it.
  EXPECT_TRUE(p.Check("iloveyou", "iloveyou", "").Accepted);
  p.SetMinScore(9);
  // A minimum above the scale is lowered to 4, the top score.
  EXPECT_EQ(p.GetMinScore(), 4);
}

TEST(PasswordPolicyTest, TheShippedListAndTheEstimate) {
  EXPECT_GT(TvixPasswordPolicy::CommonCount(), 96000u);  // the 100,000 most common, case folded
  EXPECT_TRUE(TvixPasswordPolicy::IsCommon("123456"));
  EXPECT_TRUE(TvixPasswordPolicy::IsCommon("Sunshine"));
  EXPECT_FALSE(TvixPasswordPolicy::IsCommon("violet tuesday lantern"));
  // The user's own names are words a guesser knows.
  EXPECT_LT(TvixPasswordPolicy::Strength("Korvelander", "korvelander", ""),
            TvixPasswordPolicy::Strength("Korvelander", "bob", ""));
  EXPECT_EQ(TvixPasswordPolicy::Strength("", "", ""), 0);
  EXPECT_EQ(TvixPasswordPolicy::Strength("correct horse battery staple", "", ""), 4);
  EXPECT_STREQ(TvixPasswordPolicy::StrengthWord(0), "very weak");
  EXPECT_STREQ(TvixPasswordPolicy::StrengthWord(4), "strong");
}

TEST(PasswordPolicyTest, IsStoredWithTheManager) {
  TvixSecurityManager m(nullptr);
  EXPECT_TRUE(cmp::HasStoredProperty(m, "PasswordPolicy"));
  // A reference to the manager's own policy, so the values set by name below must show up in its
  // getters.
  TvixPasswordPolicy& p = *m.GetPasswordPolicy();
  cmp::SetPropValue(p, "Active", cmp::TValue(true));
  cmp::SetPropValue(p, "MinLength", cmp::TValue(int64_t{10}));
  EXPECT_TRUE(p.GetActive());
  EXPECT_EQ(p.GetMinLength(), 10);
}

// A class of its own gives these tests a separate suite name, which the instantiation below needs.
class PasswordPolicyDbTest : public TSecTablesTest {};

TEST_P(PasswordPolicyDbTest, ANewPasswordIsCheckedAgainstTheUsersFullNameFromHisRow) {
  Form->AddUser("carol", "old");  // full name "carol Example"
  TvixSecurityManager& m = *Form->Manager;
  EXPECT_TRUE(CheckNewPassword(m, "carol", "Example-Horse-99!").Accepted);  // policy off
  m.GetPasswordPolicy()->SetActive(true);
  // "Example" is a word of the full name. The caller passes no full name, so it has to come from
  // the user's row.
  EXPECT_EQ(CheckNewPassword(m, "carol", "Example-Horse-99!").Reason, kPasswordHasFullName);
  // The row is found whatever the letter case of the login name.
  EXPECT_EQ(CheckNewPassword(m, "CAROL", "Example-Horse-99!").Reason, kPasswordHasFullName);
  // Without a row there is no full name to compare, and the password passes the other rules.
  EXPECT_TRUE(CheckNewPassword(m, "nobody", "Example-Horse-99!").Accepted);
  // The lookup must not leave the Users table open when it was closed before.
  EXPECT_FALSE(Form->Users->GetActive());  // left as found
}

INSTANTIATE_TEST_SUITE_P(Backends, PasswordPolicyDbTest, ::testing::Values("sqlite", "postgres"));

}  // namespace
