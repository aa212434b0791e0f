// SPDX-License-Identifier: MIT
#pragma once
// What the dialogs' trees share: every item keeps the plain name it shows in its user data, the
// selected item is highlighted, and a form keeps each tree's selection as an index into the
// tree's flat item list (-1 for none).
#include <string>

#include "platform/web/TreeView.h"

namespace secweb {

// Adds an item under Parent (null: at the top) showing Name escaped, with Name in its user data;
// ItemName is its name in the tree (empty: a default one).
web::TIWTreeViewItem* AddTreeItem(web::TIWTreeView* Tree, web::TIWTreeViewItem* Parent,
                                  const std::string& Name, std::string ItemName = {});
// The plain name an item keeps in its user data; empty for a null item or one without it.
std::string TreeItemName(const web::TIWTreeViewItem* Item);
// The item at a flat index of a tree; null outside the list (-1 included).
web::TIWTreeViewItem* TreeItemAt(const web::TIWTreeView* Tree, int Index);
// White text, and CaptionHtml (HTML by contract, escaped by the caller) inside the highlight
// markup as the caption.
void HighlightItem(web::TIWTreeViewItem* Item, const std::string& CaptionHtml);
// What an item shows once the highlight has left it: blue text and its escaped plain name.
void UnhighlightItem(web::TIWTreeViewItem* Item);

// One tree of a form with the form's index of its selected item. Both are the form's fields;
// this refers to them and so lives no longer than the form.
class TTreeSelection {
 public:
  TTreeSelection(web::TIWTreeView* const& Tree, int& Index) : FTree(Tree), FIndex(Index) {}
  TTreeSelection(const TTreeSelection&) = delete;
  TTreeSelection& operator=(const TTreeSelection&) = delete;

  web::TIWTreeView* Tree() const { return FTree; }
  // The selected item; null for none.
  web::TIWTreeViewItem* Selected() const { return TreeItemAt(FTree, FIndex); }
  // Moves the highlight to Item (its escaped plain name), which becomes the tree's selected
  // and scrolled-to item. An item of another tree, or none, changes nothing.
  void Select(web::TIWTreeViewItem* Item);
  // Empties the tree and forgets its selection.
  void Clear();
  // Removes the selected item (with the items below it) and forgets the selection.
  void DeleteSelected();
  // Forgets the selection; the items keep their look.
  void Forget() { FIndex = -1; }
  // Brings the index back to the tree's selected item after items were added.
  void Reindex();

 private:
  web::TIWTreeView* const& FTree;
  int& FIndex;
};

}  // namespace secweb
