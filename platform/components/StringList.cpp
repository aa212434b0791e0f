// SPDX-License-Identifier: MIT
#include "platform/components/StringList.h"

#include "platform/components/TextUtils.h"

namespace cmp {

// Edits a vector of strings by checked index and converts it to and from comma text and line text.
// Both readers clear the list first and then append through Add, so loading replaces the old
// items. A bad index raises EListError before the vector is touched.
CMP_REGISTER_CLASS(TStringList, b) {}

static void CheckIndex(int Index, int Count) {
  if (Index < 0 || Index >= Count)
    throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
}

const std::string& TStringList::Get(int Index) const {
  CheckIndex(Index, Count());
  return FItems[Index];
}

void TStringList::Put(int Index, std::string S) {
  CheckIndex(Index, Count());
  FItems[Index] = std::move(S);
}

int TStringList::Add(std::string S) {
  FItems.push_back(std::move(S));
  return Count() - 1;
}

void TStringList::Insert(int Index, std::string S) {
  // Index may equal Count(), which appends; the other index methods refuse that value.
  if (Index < 0 || Index > Count())
    throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  FItems.insert(FItems.begin() + Index, std::move(S));
}

void TStringList::Delete(int Index) {
  CheckIndex(Index, Count());
  FItems.erase(FItems.begin() + Index);
}

int TStringList::IndexOf(std::string_view S) const {
  // The sought text is folded once, each item on its turn; the first match wins.
  std::string folded = FoldCase(S);
  for (int i = 0; i < Count(); ++i)
    if (FoldCase(FItems[i]) == folded) return i;
  return -1;
}

static bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' ' && c != '\0'; }

std::string TStringList::GetCommaText() const {
  // One empty item must be written as a pair of quotes, because empty output would read back as no
  // items.
  if (Count() == 1 && FItems[0].empty()) return "\"\"";
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = FItems[i];
    bool quote = false;
    for (char c : s)
      if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',') {
        quote = true;
        break;
      }
    if (i) out += ',';
    // Doubles inner quotes: a"b is written as "a""b".
    out += quote ? QuotedStr(s, '"') : s;
  }
  return out;
}

void TStringList::SetCommaText(std::string_view v) {
  Clear();
  size_t p = 0, n = v.size();
  auto skipBlanks = [&] {
    while (p < n && IsBlank(v[p])) ++p;
  };
  skipBlanks();
  // A NUL outside quotes ends the text; IsBlank leaves it out so that skipBlanks stops there too.
  while (p < n && v[p] != '\0') {
    std::string s;
    if (v[p] == '"') {
      ++p;
      while (p < n) {
        if (v[p] == '"') {
          // Two quotes in a row stand for one and the item goes on; a single one closes it. An
          // item still open at the end of the text is kept as read.
          if (p + 1 < n && v[p + 1] == '"') {
            s += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += v[p++];
      }
    } else {
      // May take no characters: in ",a" the first item is empty and the comma is consumed below,
      // so the loop still advances.
      size_t start = p;
      while (p < n && static_cast<unsigned char>(v[p]) > ' ' && v[p] != ',') ++p;
      s.assign(v.substr(start, p - start));
    }
    Add(std::move(s));
    skipBlanks();
    if (p < n && v[p] == ',') {
      if (p + 1 >= n) Add("");  // a trailing comma ends with an empty item
      ++p;
      skipBlanks();
    }
  }
}

std::string TStringList::GetText() const {
  std::string out;
  for (const auto& s : FItems) {
    out += s;
    out += '\n';
  }
  return out;
}

void TStringList::SetText(std::string_view v) {
  Clear();
  size_t p = 0, n = v.size();
  while (p < n) {
    size_t start = p;
    while (p < n && v[p] != '\n' && v[p] != '\r') ++p;
    Add(std::string(v.substr(start, p - start)));
    // CR and then LF are each optional, so CR LF counts as one break while LF LF leaves an empty
    // item between. A last line without a break is added too.
    if (p < n && v[p] == '\r') ++p;
    if (p < n && v[p] == '\n') ++p;
  }
}

void TStringList::Assign(const TPersistent* Source) {
  if (auto* s = dynamic_cast<const TStringList*>(Source)) {
    if (s != this) FItems = s->FItems;
    return;
  }
  TPersistent::Assign(Source);
}

}  // namespace cmp
