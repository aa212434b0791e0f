// SPDX-License-Identifier: MIT
#pragma once
// The filter expressions a data set accepts: column='value' terms joined by AND. The parser
// only splits the text; the data set looks the columns up and binds the values.
#include <string>
#include <vector>

namespace db {

// One term of a data set's filter: a column and the value it must have.
struct TFilterTerm {
  std::string Column;  // as written, without its [ ] or " " quotes
  std::string Value;   // with doubled quotes made single

  bool operator==(const TFilterTerm&) const = default;
};

// The terms of text (none for blank text). Raises cmp::EDatabaseError for anything else,
// naming source ("table \"Users\"") and the text.
std::vector<TFilterTerm> ParseFilter(const std::string& text, const std::string& source);

}  // namespace db
