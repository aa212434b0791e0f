// SPDX-License-Identifier: MIT
// The tree's name index: items found by name in constant time, however many thousand.
#include <functional>

#include "platform/web/TreeView.h"

namespace web {

namespace {
// Marks a slot whose item left: probing goes on past it.
TIWTreeViewItem* const kGone = reinterpret_cast<TIWTreeViewItem*>(alignof(TIWTreeViewItem));
}  // namespace

void TIWTreeViewItems::TNameIndex::Insert(TIWTreeViewItem* Item) {
  if ((FUsed + 1) * 2 > FSlots.size()) Grow();
  const size_t hash = std::hash<std::string_view>{}(Item->FName);
  const size_t mask = FSlots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    TSlot& s = FSlots[i];
    if (s.Item && s.Item != kGone) continue;
    if (!s.Item) ++FUsed;
    s = {hash, Item};
    ++FLive;
    return;
  }
}

void TIWTreeViewItems::TNameIndex::Erase(const TIWTreeViewItem* Item) {
  if (FSlots.empty()) return;
  const size_t hash = std::hash<std::string_view>{}(Item->FName);
  const size_t mask = FSlots.size() - 1;
  for (size_t i = hash & mask; FSlots[i].Item; i = (i + 1) & mask)
    if (FSlots[i].Item == Item) {
      FSlots[i].Item = kGone;
      --FLive;
      return;
    }
}

TIWTreeViewItem* TIWTreeViewItems::TNameIndex::Find(std::string_view Name) const {
  if (FSlots.empty()) return nullptr;
  const size_t hash = std::hash<std::string_view>{}(Name);
  const size_t mask = FSlots.size() - 1;
  TIWTreeViewItem* first = nullptr;  // of several of that name, the first in the list
  for (size_t i = hash & mask; FSlots[i].Item; i = (i + 1) & mask) {
    const TSlot& s = FSlots[i];
    if (s.Item != kGone && s.Hash == hash && s.Item->FName == Name &&
        (!first || s.Item->FIndex < first->FIndex))
      first = s.Item;
  }
  return first;
}

void TIWTreeViewItems::TNameIndex::Grow() {
  std::vector<TSlot> old;
  old.swap(FSlots);
  // Twice the live items at least; erased slots are dropped on the way.
  size_t size = 16;
  while (size < (FLive + 1) * 4) size *= 2;
  FSlots.assign(size, TSlot());
  FUsed = FLive = 0;
  const size_t mask = size - 1;
  for (const TSlot& s : old) {
    if (!s.Item || s.Item == kGone) continue;
    size_t i = s.Hash & mask;
    while (FSlots[i].Item) i = (i + 1) & mask;
    FSlots[i] = s;
    ++FUsed;
    ++FLive;
  }
}

void TIWTreeViewItems::TNameIndex::Clear() {
  FSlots.clear();
  FUsed = FLive = 0;
}

}  // namespace web
