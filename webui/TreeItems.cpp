// SPDX-License-Identifier: MIT
#include "webui/TreeItems.h"

#include "platform/web/Html.h"

namespace secweb {

using web::TIWTreeView;
using web::TIWTreeViewItem;

// Builds tree items whose captions are HTML while their plain names stay in user data, from which
// a caption is escaped anew when the highlight moves. TTreeSelection keeps the form's index, the
// tree's selected item and the highlight in step; the index is a position, so it needs Reindex
// after items are inserted.
TIWTreeViewItem* AddTreeItem(TIWTreeView* Tree, TIWTreeViewItem* Parent, const std::string& Name,
                             std::string ItemName) {
  TIWTreeViewItem* item = Tree->Items().Add(Parent, std::move(ItemName));
  item->SetCaption(web::HtmlEscape(Name));
  item->SetUserData(new cmp::TStringList(std::vector<std::string>{Name}));
  return item;
}

std::string TreeItemName(const TIWTreeViewItem* Item) {
  const cmp::TStringList* data = Item ? Item->GetUserData() : nullptr;
  return data && data->Count() > 0 ? data->Get(0) : std::string();
}

TIWTreeViewItem* TreeItemAt(const TIWTreeView* Tree, int Index) {
  return Index >= 0 && Index < Tree->Items().Count() ? Tree->Items().Items(Index) : nullptr;
}

void HighlightItem(TIWTreeViewItem* Item, const std::string& CaptionHtml) {
  Item->GetFont()->SetColor(web::clWhite);
  Item->SetCaption("<span style=\"background-color:blue\">" + CaptionHtml + "</span>");
}

void UnhighlightItem(TIWTreeViewItem* Item) {
  Item->GetFont()->SetColor(web::clBlue);
  Item->SetCaption(web::HtmlEscape(TreeItemName(Item)));
}

void TTreeSelection::Select(TIWTreeViewItem* Item) {
  const int index = Item ? FTree->Items().IndexOf(Item) : -1;
  if (index < 0) return;
  // The old item is found through FIndex, so its highlight goes before the index changes.
  if (TIWTreeViewItem* previous = Selected()) UnhighlightItem(previous);
  FIndex = index;
  FTree->SetSelected(Item);
  FTree->SetScrollToName(Item->GetName());
  HighlightItem(Item, web::HtmlEscape(TreeItemName(Item)));
}

void TTreeSelection::Clear() {
  FTree->Items().Clear();
  FTree->SetSelected(nullptr);
  FIndex = -1;
}

void TTreeSelection::DeleteSelected() {
  // The item is looked up before FIndex is reset; without one, only the selection is cleared.
  if (TIWTreeViewItem* item = Selected()) FTree->Items().Delete(item);
  FTree->SetSelected(nullptr);
  FIndex = -1;
}

void TTreeSelection::Reindex() {
  // The tree holds the item itself, so an item pushed from position 3 to 4 is still found.
  TIWTreeViewItem* selected = FTree->GetSelected();
  FIndex = selected ? FTree->Items().IndexOf(selected) : -1;
}

}  // namespace secweb
