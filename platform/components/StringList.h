// SPDX-License-Identifier: MIT
#pragma once
// TStringList with the platform's defaults: insertion order, duplicates kept, IndexOf
// ignoring case (Unicode folding).
#include <string>
#include <string_view>
#include <vector>

#include "platform/components/Classes.h"

namespace cmp {

// A list of texts with the platform's defaults: unsorted, duplicates kept, IndexOf ignoring case,
// comma text.
class TStringList : public TPersistent {
  CMP_CLASS(TStringList, TPersistent)

  TStringList() = default;
  explicit TStringList(std::vector<std::string> items) : FItems(std::move(items)) {}

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& operator[](int Index) const { return Get(Index); }
  const std::string& Get(int Index) const;
  void Put(int Index, std::string S);
  int Add(std::string S);
  void Insert(int Index, std::string S);
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  // -1 when absent.
  int IndexOf(std::string_view S) const;
  const std::vector<std::string>& Items() const { return FItems; }

  // Items separated by commas or blanks; a double-quoted item may hold either, with quotes
  // doubled inside. Writing quotes only the items that need it.
  std::string GetCommaText() const;
  void SetCommaText(std::string_view Value);
  // One item per line, each followed by a line break; reading splits on LF, CR or CR LF.
  std::string GetText() const;
  void SetText(std::string_view Value);

  void Assign(const TPersistent* Source) override;
  bool operator==(const TStringList& o) const { return FItems == o.FItems; }

 private:
  std::vector<std::string> FItems;
};

}  // namespace cmp
