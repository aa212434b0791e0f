// SPDX-License-Identifier: MIT
#include "platform/data/Filter.h"

#include <cctype>

#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"

namespace db {

// Splits the text in one pass from left to right, with i as the shared position. Each round of the
// loop reads a column, an equals sign and a quoted value, then either stops at the end or requires
// AND. So [Full Name]='it''s' and Active='1' gives the terms (Full Name, it's) and (Active, 1).
// Any mismatch goes to fail, which throws; its return type just lets callers write return fail().
std::vector<TFilterTerm> ParseFilter(const std::string& s, const std::string& source) {
  std::vector<TFilterTerm> terms;
  size_t i = 0;
  auto fail = [&]() -> std::vector<TFilterTerm> {
    throw cmp::EDatabaseError("Unsupported filter expression for " + source + ": " + s +
                              " (expected column='value' terms joined by AND)");
  };
  auto blank = [&] {
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  };
  blank();
  if (i == s.size()) return terms;
  while (true) {
    std::string name;
    if (s[i] == '[' || s[i] == '"') {
      char close = s[i] == '[' ? ']' : '"';
      size_t e = s.find(close, i + 1);
      if (e == std::string::npos || e == i + 1) return fail();
      name = s.substr(i + 1, e - i - 1);
      i = e + 1;
    } else {
      size_t st = i;
      // Bytes from 0x80 up are accepted so that UTF-8 letters can stand in an unquoted name.
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' ||
                              static_cast<unsigned char>(s[i]) >= 0x80))
        ++i;
      if (i == st) return fail();
      name = s.substr(st, i - st);
    }
    blank();
    if (i >= s.size() || s[i] != '=') return fail();
    ++i;
    blank();
    if (i >= s.size() || s[i] != '\'') return fail();
    ++i;
    std::string value;
    while (true) {
      if (i >= s.size()) return fail();
      if (s[i] == '\'') {
        if (i + 1 < s.size() && s[i + 1] == '\'') {
          value += '\'';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      value += s[i++];
    }
    terms.push_back({std::move(name), std::move(value)});
    blank();
    if (i == s.size()) break;
    if (i + 3 > s.size() || cmp::UpperCaseAscii(s.substr(i, 3)) != "AND") return fail();
    i += 3;
    // AND must be followed by a blank, though none is needed before it: a='1'AND b='2' passes,
    // a='1' ANDb='2' does not.
    if (i >= s.size() || static_cast<unsigned char>(s[i]) > ' ') return fail();
    blank();
    // A trailing AND is refused here, which also ensures that s[i] exists when the loop starts
    // again.
    if (i == s.size()) return fail();
  }
  return terms;
}

}  // namespace db
