// SPDX-License-Identifier: MIT
#pragma once
// TCollection / TCollectionItem: an ordered list of persistent items of one class, owned by the
// collection. An item adds itself to its collection when created and leaves it when freed.
#include <string>
#include <vector>

#include "platform/components/Classes.h"

namespace cmp {

class TCollection;

// An item of a TCollection, which owns it; freeing it removes it from the collection.
class TCollectionItem : public TPersistent {
  CMP_CLASS(TCollectionItem, TPersistent)

  explicit TCollectionItem(TCollection* Collection);
  ~TCollectionItem() override;

  TCollection* Collection() const { return FCollection; }
  TPersistent* GetOwner() const override;
  int GetIndex() const;
  void SetIndex(int Value);
  // What collection editors show; defaults to the class name.
  virtual std::string GetDisplayName() const { return ClassName(); }

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;  // not owned; the collection owns this item
};

// An owned, ordered list of items of one class, stored with forms as an array of objects.
class TCollection : public TPersistent {
  CMP_CLASS(TCollection, TPersistent)

  // ItemClass must be creatable from a collection (a constructor taking TCollection*).
  explicit TCollection(const TClassInfo& ItemClass);
  ~TCollection() override;

  const TClassInfo& ItemClass() const { return *FItemClass; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TCollectionItem* Items(int Index) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int Index);
  void Delete(int Index);
  void Clear();
  // Replaces the items by copies of Source's items (each copied with the item's Assign).
  void Assign(const TPersistent* Source) override;

 private:
  friend class TCollectionItem;
  const TClassInfo* FItemClass;
  std::vector<TCollectionItem*> FItems;  // owned
};

}  // namespace cmp
