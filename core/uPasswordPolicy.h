// SPDX-License-Identifier: MIT
#pragma once
// TvixPasswordPolicy: the rules a new password must meet, a persistent part of the security
// manager (stored with the manager's form, owned by it). Length in characters, a list of common
// passwords shipped with the library, the user's own names, and a strength estimate; no
// composition rules. Off unless a host turns it on, so existing passwords keep working: the
// rules apply only when a password is set.
//
//   manager->GetPasswordPolicy()->SetActive(true);
//   sec::TPasswordVerdict v = manager->GetPasswordPolicy()->Check(typed, "alice", "Alice Smith");
//   if (!v.Accepted) lbMessage->SetCaption(v.Reason);
#include <string>

#include "platform/components/Classes.h"

namespace sec {

class TvixSecurityManager;

// What a policy says of a password. Score is the strength estimate, 0 (guessed at once) to
// 4 (very hard to guess); Reason a short sentence for the person when refused.
struct TPasswordVerdict {
  bool Accepted = true;
  int Score = 0;
  std::string Reason;
};

// The texts a refusal shows, short enough for one line of a dialog; the lengths are put in by
// Check.
inline constexpr const char* kPasswordTooShort = "Use at least %d characters.";
inline constexpr const char* kPasswordTooLong = "Use at most %d characters.";
inline constexpr const char* kPasswordCommon = "This password is too common.";
inline constexpr const char* kPasswordHasUserName = "The password must not hold the user name.";
inline constexpr const char* kPasswordHasFullName = "The password must not hold the full name.";
inline constexpr const char* kPasswordGuessable = "Too easy to guess: add a word or two.";

// Rules for new passwords. Lengths count Unicode characters (code points), not bytes.
class TvixPasswordPolicy : public cmp::TPersistent {
  CMP_CLASS(TvixPasswordPolicy, cmp::TPersistent)

  TvixPasswordPolicy() = default;

  // Accepted when Active is off. Otherwise the first rule broken, in the order: too short, too
  // long, common, holds the user name, holds a part of the full name, too weak. The score is
  // estimated whatever the verdict (for a meter).
  TPasswordVerdict Check(const std::string& Password, const std::string& UserName,
                         const std::string& FullName) const;

  // The strength estimate alone: 0 to 4, taking the user's names as words a guesser knows.
  static int Strength(const std::string& Password, const std::string& UserName,
                      const std::string& FullName);
  // Whether the shipped list holds the password, ignoring letter case.
  static bool IsCommon(const std::string& Password);
  // How many passwords the shipped list holds.
  static size_t CommonCount();
  // A word for a score, for the meter: "very weak", "weak", "fair", "good", "strong".
  static const char* StrengthWord(int Score);

  bool GetActive() const { return FActive; }
  void SetActive(bool Value) { FActive = Value; }
  int64_t GetMinLength() const { return FMinLength; }
  void SetMinLength(int64_t Value) { FMinLength = Value < 1 ? 1 : Value; }
  // Never below 64: long passphrases must always fit.
  int64_t GetMaxLength() const { return FMaxLength; }
  void SetMaxLength(int64_t Value) { FMaxLength = Value < 64 ? 64 : Value; }
  bool GetCheckCommon() const { return FCheckCommon; }
  void SetCheckCommon(bool Value) { FCheckCommon = Value; }
  bool GetCheckUserNames() const { return FCheckUserNames; }
  void SetCheckUserNames(bool Value) { FCheckUserNames = Value; }
  // The lowest score accepted, 0 to 4 (0 turns the estimate off).
  int64_t GetMinScore() const { return FMinScore; }
  void SetMinScore(int64_t Value) { FMinScore = Value < 0 ? 0 : Value > 4 ? 4 : Value; }

 private:
  bool FActive = false;
  int64_t FMinLength = 8;
  int64_t FMaxLength = 64;
  bool FCheckCommon = true;
  bool FCheckUserNames = true;
  int64_t FMinScore = 3;
};

// The full name in UserName's row of the manager's user table; empty when the binding names no
// such column, the row is not found, or the table has a row being edited (it is not moved).
std::string FullNameOf(TvixSecurityManager& Manager, const std::string& UserName);
// The manager's policy applied to a new password of UserName, with his full name from his row.
TPasswordVerdict CheckNewPassword(TvixSecurityManager& Manager, const std::string& UserName,
                                  const std::string& Password);

}  // namespace sec
