// SPDX-License-Identifier: MIT
#include "core/uPasswordPolicy.h"

#include <zxcvbn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/uSecControl.h"
#include "platform/components/Resources.h"
#include "platform/components/TextUtils.h"
#include "platform/data/OpenState.h"

namespace sec {

namespace {

// The shipped list, one lower-case password a line, sorted bytewise: searched in place, so the
// process keeps one copy (the embedded one) whatever the number of sessions.
class TCommonList {
 public:
  // A new password is judged by its length, an embedded list of common passwords, the account's
  // own names and zxcvbn's estimate of how guessable it is. Check applies these tests in a fixed
  // order and stops at the first that fails; the verdict carries a score in either case, and an
  // inactive policy gives the score alone. CheckNewPassword serves callers that have only a
  // manager: it gets the full name through FullNameOf and passes it to Check. The common list is
  // built on first use and shared by the process, its words being views into the embedded text,
  // which must therefore stay in memory.
  TCommonList() {
    std::optional<std::string_view> data = cmp::FindResource("common-passwords.txt");
    // Without the resource the list stays empty: Holds finds nothing and Count gives 0.
    if (!data) return;
    std::string_view rest = *data;
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (!line.empty()) FWords.push_back(line);
      // A last line without a newline ends here. Going on would add 1 to npos, which wraps to 0,
      // and the loop would never finish.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    // The file is sorted; sorting again costs little and keeps a hand-edited file working.
    if (!std::is_sorted(FWords.begin(), FWords.end())) std::sort(FWords.begin(), FWords.end());
  }
  bool Holds(std::string_view word) const {
    // Needs the bytewise order the constructor ensures, and a word already in lower case.
    return std::binary_search(FWords.begin(), FWords.end(), word);
  }
  size_t Count() const { return FWords.size(); }

 private:
  std::vector<std::string_view> FWords;
};

const TCommonList& CommonList() {
  static const TCommonList list;
  return list;
}

// Counts UTF-8 characters, not bytes: é is C3 A9, and A9 masked with C0 gives 80, so it counts as
// one.
size_t CodePoints(const std::string& s) {
  // Continuation bytes (10xxxxxx) do not start a character.
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Format(const char* text, int64_t n) {
  char buf[160];
  // text is the format itself, so its conversion must take an int, to which n is cast. Output past
  // 159 characters is cut off.
  std::snprintf(buf, sizeof buf, text, static_cast<int>(n));
  return buf;
}

// The words of a full name long enough to mean something inside a password.
std::vector<std::string> NameParts(const std::string& FullName) {
  std::vector<std::string> parts;
  std::string word;
  auto flush = [&] {
    // Ann-Marie de Vries gives three parts, Ann, Marie and Vries in folded case; de is too short
    // and would turn up in many unrelated passwords.
    if (CodePoints(word) >= 3) parts.push_back(cmp::FoldCase(word));
    word.clear();
  };
  for (char c : FullName) {
    if (c == ' ' || c == '-' || c == '.' || c == ',' || c == '\t') {
      flush();
    } else {
      word += c;
    }
  }
  // The last word has no separator after it, so it is added here.
  flush();
  return parts;
}

bool Contains(const std::string& folded, const std::string& part) {
  // find reports an empty part in every string, so without the first test an empty name would
  // refuse every password.
  return !part.empty() && folded.find(part) != std::string::npos;
}

// zxcvbn's bands of guesses (10^3, 10^6, 10^8, 10^10) as bits of entropy.
int ScoreOfBits(double bits) {
  // Converts bits to a power of ten: 20 bits are about 10^6.02 guesses and score 2, 30 bits about
  // 10^9.03 and score 3.
  const double guesses10 = bits * std::log10(2.0);
  if (guesses10 < 3) return 0;
  if (guesses10 < 6) return 1;
  if (guesses10 < 8) return 2;
  if (guesses10 < 10) return 3;
  return 4;
}

}  // namespace

CMP_REGISTER_CLASS(TvixPasswordPolicy, b) {
  using P = TvixPasswordPolicy;
  b.Boolean("Active", &P::GetActive, &P::SetActive, false);
  b.Integer("MinLength", &P::GetMinLength, &P::SetMinLength, 8);
  b.Integer("MaxLength", &P::GetMaxLength, &P::SetMaxLength, 64);
  b.Boolean("CheckCommon", &P::GetCheckCommon, &P::SetCheckCommon, true);
  b.Boolean("CheckUserNames", &P::GetCheckUserNames, &P::SetCheckUserNames, true);
  b.Integer("MinScore", &P::GetMinScore, &P::SetMinScore, 3);
}

int TvixPasswordPolicy::Strength(const std::string& Password, const std::string& UserName,
                                 const std::string& FullName) {
  if (Password.empty()) return 0;
  std::vector<std::string> words;
  if (!UserName.empty()) words.push_back(UserName);
  for (const std::string& p : NameParts(FullName)) words.push_back(p);
  std::vector<const char*> dict;
  // Pointers are taken only once words is complete, since a growing vector may move its strings
  // and leave earlier pointers dangling.
  for (const std::string& w : words) dict.push_back(w.c_str());
  // The estimator finds the end of the dictionary by this null entry.
  dict.push_back(nullptr);
  // The estimator reads only the first few hundred characters well; the maximum length bounds
  // what reaches it.
  const std::string text = Password.substr(0, 256);
  // The null last argument asks for no match details, so there is no list to free afterwards.
  return ScoreOfBits(ZxcvbnMatch(text.c_str(), dict.data(), nullptr));
}

bool TvixPasswordPolicy::IsCommon(const std::string& Password) {
  // The list is in lower case, so PassWord is looked up as password and found if that is listed.
  return CommonList().Holds(cmp::LowerCaseAscii(Password));
}

size_t TvixPasswordPolicy::CommonCount() { return CommonList().Count(); }

const char* TvixPasswordPolicy::StrengthWord(int Score) {
  static const char* const kWords[] = {"very weak", "weak", "fair", "good", "strong"};
  // A score outside 0 to 4 takes the nearest word instead of reading past the array.
  return kWords[std::clamp(Score, 0, 4)];
}

TPasswordVerdict TvixPasswordPolicy::Check(const std::string& Password,
                                           const std::string& UserName,
                                           const std::string& FullName) const {
  TPasswordVerdict v;
  const size_t length = CodePoints(Password);
  // A password far over the maximum is refused before the estimator spends time on it.
  v.Score = FActive && length > static_cast<size_t>(FMaxLength) ? 0 : Strength(Password, UserName, FullName);
  if (!FActive) return v;
  auto refuse = [&](std::string why) {
    v.Accepted = false;
    v.Reason = std::move(why);
    return v;
  };
  // Of several failings only the first is reported: length, then common, then names, then score.
  if (length < static_cast<size_t>(FMinLength)) return refuse(Format(kPasswordTooShort, FMinLength));
  if (length > static_cast<size_t>(FMaxLength)) return refuse(Format(kPasswordTooLong, FMaxLength));
  if (FCheckCommon && IsCommon(Password)) return refuse(kPasswordCommon);
  if (FCheckUserNames) {
    const std::string folded = cmp::FoldCase(Password);
    // Names under three characters are not looked for; a user called al would otherwise be refused
    // signal.
    if (CodePoints(UserName) >= 3 && Contains(folded, cmp::FoldCase(UserName)))
      return refuse(kPasswordHasUserName);
    for (const std::string& part : NameParts(FullName))
      if (Contains(folded, part)) return refuse(kPasswordHasFullName);
  }
  // The comparison is strict, so a score equal to the minimum passes and a minimum of 0 lets every
  // score through.
  if (v.Score < FMinScore) return refuse(kPasswordGuessable);
  return v;
}

std::string FullNameOf(TvixSecurityManager& Manager, const std::string& UserName) {
  TvixUserBindary& users = *Manager.GetUserBindary();
  db::TDataSet* ds = users.DataSet();
  if (!ds || users.GetFullNameField().empty()) return {};
  // An open data set in any state but browsing is left alone, as Locate would move it off the
  // record being edited. The check then goes on without the full name.
  if (ds->State() != db::dsBrowse && ds->GetActive()) return {};
  db::TOpenState opened(ds, true);
  // An unknown user gives an empty name, from which NameParts makes no words, so the full-name
  // test refuses nothing.
  if (!users.Locate(UserName)) return {};
  return users.FieldByName(users.GetFullNameField())->AsString();
}

TPasswordVerdict CheckNewPassword(TvixSecurityManager& Manager, const std::string& UserName,
                                  const std::string& Password) {
  const TvixPasswordPolicy& policy = *Manager.GetPasswordPolicy();
  // An inactive policy refuses nothing, so the table look-up is spared; the score it still returns
  // then takes no account of the full name.
  return policy.Check(Password, UserName, policy.GetActive() ? FullNameOf(Manager, UserName) : "");
}

}  // namespace sec
