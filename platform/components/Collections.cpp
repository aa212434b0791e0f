// SPDX-License-Identifier: MIT
#include "platform/components/Collections.h"

#include <algorithm>

#include "platform/components/TextUtils.h"

namespace cmp {

// Membership and order live in the collection's FItems vector, which items edit themselves: the
// constructor appends the new item and the destructor erases it. Add therefore only calls the item
// class's factory, and Delete and Clear only delete items, leaving the vector to follow. Insert
// builds on Add and then moves the item with SetIndex.
CMP_REGISTER_CLASS(TCollectionItem, b) {}
CMP_REGISTER_CLASS(TCollection, b) {}

TCollectionItem::TCollectionItem(TCollection* Collection) : FCollection(Collection) {
  if (FCollection) FCollection->FItems.push_back(this);
}

TCollectionItem::~TCollectionItem() {
  if (FCollection) {
    auto& v = FCollection->FItems;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

int TCollectionItem::GetIndex() const {
  if (!FCollection) return -1;
  auto& v = FCollection->FItems;
  return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}

void TCollectionItem::SetIndex(int Value) {
  int cur = GetIndex();
  if (cur < 0 || cur == Value) return;
  auto& v = FCollection->FItems;
  if (Value < 0 || Value >= static_cast<int>(v.size()))
    throw EListError("List index out of bounds (" + IntToStr(Value) + ")");
  // Value is the position after the move: with A, B, C, D, moving A from 0 to 2 first leaves B, C,
  // D, then gives B, C, A, D.
  v.erase(v.begin() + cur);
  v.insert(v.begin() + Value, this);
}

TCollection::TCollection(const TClassInfo& ItemClass) : FItemClass(&ItemClass) {}

TCollection::~TCollection() { Clear(); }

TCollectionItem* TCollection::Items(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  return FItems[Index];
}

TCollectionItem* TCollection::Add() {
  if (!FItemClass->CreateItem)
    throw EConvertError("Class " + FItemClass->Name + " cannot be created as a collection item");
  return FItemClass->CreateItem(this);
}

TCollectionItem* TCollection::Insert(int Index) {
  // Checked before Add, so a bad index creates nothing. Index may equal Count, which leaves the
  // new item last.
  if (Index < 0 || Index > Count())
    throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  TCollectionItem* item = Add();
  item->SetIndex(Index);
  return item;
}

void TCollection::Delete(int Index) { delete Items(Index); }

void TCollection::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

void TCollection::Assign(const TPersistent* Source) {
  auto* src = dynamic_cast<const TCollection*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  // Must come before Clear, which would otherwise destroy the items about to be copied.
  if (src == this) return;
  Clear();
  for (TCollectionItem* item : src->FItems) Add()->Assign(item);
}

}  // namespace cmp
