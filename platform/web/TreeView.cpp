#include "platform/web/TreeView.h"

#include <algorithm>

namespace web {

CMP_REGISTER_CLASS(TIWTreeView, b) {
  b.Boolean("ShowFrame", &TIWTreeView::GetShowFrame, &TIWTreeView::SetShowFrame, false);
  b.Boolean("AutoIndent", &TIWTreeView::GetAutoIndent, &TIWTreeView::SetAutoIndent, true);
  b.Integer("Indent", &TIWTreeView::GetIndent, &TIWTreeView::SetIndent, 16);
  b.Integer("ItemImageWidth", &TIWTreeView::GetItemImageWidth, &TIWTreeView::SetItemImageWidth, 16);
  b.Integer("ItemImageHeight", &TIWTreeView::GetItemImageHeight, &TIWTreeView::SetItemImageHeight,
            16);
  b.Boolean("ExpandOnClient", &TIWTreeView::GetExpandOnClient, &TIWTreeView::SetExpandOnClient,
            true);
  b.Text("ScrollToName", &TIWTreeView::GetScrollToName, &TIWTreeView::SetScrollToName, "")
      .Stored(false);
  b.Event<TIWTreeItemClickEvent>("TreeItemClick", &TIWTreeView::GetTreeItemClick,
                                 &TIWTreeView::SetTreeItemClick);
}

void TIWTreeViewItem::SetName(const std::string& v) {
  if (v == FName) return;
  std::string old = std::move(FName);
  FName = v;
  FTree->Items().Renamed(this, old);
}

TIWTreeViewItem* TIWTreeViewItems::Items(int Index) const {
  if (Index < 0 || Index >= Count())
    throw cmp::EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)];
}

TIWTreeViewItem* TIWTreeViewItems::Add(TIWTreeViewItem* Parent) {
  if (Parent && IndexOf(Parent) < 0)
    throw cmp::EListError("The parent item does not belong to this tree");
  auto* item = new TIWTreeViewItem(FTree, Parent);
  item->FName = FTree->HTMLName() + "_i" + std::to_string(FSerial++);
  item->FIndex = Count();
  FItems.push_back(item);
  FByName.emplace(item->FName, item);
  if (Parent) ++Parent->FChildCount;
  return item;
}

void TIWTreeViewItems::Delete(int Index) {
  TIWTreeViewItem* doomed = Items(Index);
  // The item and everything below it: an item goes when an item above it does. Parents come
  // before their children in the list, so one pass in list order decides every item.
  std::vector<char> goes(FItems.size(), 0);
  goes[static_cast<size_t>(Index)] = 1;
  for (size_t i = static_cast<size_t>(Index) + 1; i < FItems.size(); ++i)
    if (TIWTreeViewItem* p = FItems[i]->FParent) goes[i] = goes[static_cast<size_t>(p->FIndex)];
  if (doomed->FParent) --doomed->FParent->FChildCount;
  std::vector<TIWTreeViewItem*> gone, kept;
  for (size_t i = 0; i < FItems.size(); ++i) (goes[i] ? gone : kept).push_back(FItems[i]);
  FItems.swap(kept);
  for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->FIndex = static_cast<int>(i);
  for (TIWTreeViewItem* it : gone) {
    Forget(it);
    FTree->ItemRemoved(it);
    delete it;
  }
}

void TIWTreeViewItems::Clear() {
  std::vector<TIWTreeViewItem*> all;
  all.swap(FItems);
  FByName.clear();
  for (TIWTreeViewItem* it : all) {
    FTree->ItemRemoved(it);
    delete it;
  }
}

int TIWTreeViewItems::IndexOf(const TIWTreeViewItem* Item) const {
  if (!Item || Item->FTree != FTree) return -1;
  const auto i = static_cast<size_t>(Item->FIndex);
  return i < FItems.size() && FItems[i] == Item ? Item->FIndex : -1;
}

TIWTreeViewItem* TIWTreeViewItems::FindByName(std::string_view Name) const {
  TIWTreeViewItem* first = nullptr;
  auto [from, to] = FByName.equal_range(std::string(Name));
  for (auto it = from; it != to; ++it)
    if (!first || it->second->FIndex < first->FIndex) first = it->second;
  return first;
}

void TIWTreeViewItems::Forget(TIWTreeViewItem* Item) { Unname(Item, Item->FName); }

void TIWTreeViewItems::Unname(TIWTreeViewItem* Item, const std::string& Name) {
  auto [from, to] = FByName.equal_range(Name);
  for (auto it = from; it != to; ++it)
    if (it->second == Item) {
      FByName.erase(it);
      return;
    }
}

void TIWTreeViewItems::Renamed(TIWTreeViewItem* Item, const std::string& OldName) {
  Unname(Item, OldName);
  FByName.emplace(Item->FName, Item);
}

TIWTreeView::TIWTreeView(cmp::TComponent* AOwner) : TIWControl(AOwner), FItems(this) {}

TIWTreeView::~TIWTreeView() { FItems.Clear(); }

void TIWTreeView::ItemRemoved(TIWTreeViewItem* item) {
  if (FSelected == item) FSelected = nullptr;
}

bool TIWTreeView::IsCollapsed(const TIWTreeViewItem* item) const {
  return FExpandOnClient && FCollapsed.count(item->GetName()) > 0;
}

void TIWTreeView::SetCollapsed(const TIWTreeViewItem* item, bool collapsed) {
  if (collapsed)
    FCollapsed.insert(item->GetName());
  else
    FCollapsed.erase(item->GetName());
}

void TIWTreeView::ReadPostedValue(const TPostedValues& values) {
  auto it = values.find(HTMLName());
  if (it == values.end()) return;
  // The names of the collapsed items, one per line.
  FCollapsed.clear();
  std::string_view rest = it->second;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view name = rest.substr(0, nl);
    if (!name.empty() && FItems.FindByName(name)) FCollapsed.emplace(name);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
}

std::span<const TIWEventSlot> TIWTreeView::Events() const {
  static constexpr TIWEventSlot kEvents[] = {
      {wire::kKindItem, false,
       [](const TIWControl& c) { return static_cast<bool>(static_cast<const TIWTreeView&>(c).FTreeItemClick); },
       [](TIWControl& c, cmp::TStringList& params) { static_cast<TIWTreeView&>(c).ItemClicked(params); }}};
  return kEvents;
}

void TIWTreeView::ItemClicked(const cmp::TStringList& params) {
  for (const std::string& p : params.Items()) {
    auto name = wire::ParamValue(p, wire::kParamItem);
    if (!name) continue;
    // An item that went since the page was rendered is not clicked.
    if (TIWTreeViewItem* item = FItems.FindByName(*name))
      FTreeItemClick(this, item);
    return;
  }
}

THtmlNode TIWTreeView::RenderElement(const TRenderContext& ctx) const {
  THtmlNode n("div");
  n.Attr(wire::kAttrTree, "1");
  if (!FScrollToName.empty()) n.Attr(wire::kAttrScroll, FScrollToName);
  n.Style("overflow", "auto");
  if (FShowFrame) n.Style("border", "1px solid #7f9db9");
  if (FExpandOnClient) {
    std::string collapsed;
    for (const std::string& name : FCollapsed) {
      if (!collapsed.empty()) collapsed += '\n';
      collapsed += name;
    }
    THtmlNode& state = n.Add(THtmlNode("input"));
    state.Attr("type", "hidden");
    state.Attr("name", HTMLName());
    state.Attr("value", collapsed);
  }
  THtmlNode& list = n.Add(THtmlNode("ul"));
  list.AddClass("ks-tree");
  // Children by parent in one pass, so a large tree renders in linear time.
  TChildren children;
  for (int i = 0; i < FItems.Count(); ++i) children[FItems[i]->GetParentItem()].push_back(FItems[i]);
  // One tab stop for the whole tree, on the selected item (else the first); the arrow keys move
  // from there, and the browser moves the stop along.
  TTabStop stop;
  if (IsEnabledInPage()) {
    stop.Index = TabIndexOf(ctx, *this);
    stop.Item = FSelected && FItems.IndexOf(FSelected) >= 0 ? FSelected
                : FItems.Count() > 0                       ? FItems[0]
                                                           : nullptr;
  }
  RenderLevel(list, nullptr, children, stop);
  return n;
}

void TIWTreeView::RenderLevel(THtmlNode& into, const TIWTreeViewItem* parent,
                              const TChildren& children, const TTabStop& stop) const {
  auto level = children.find(parent);
  if (level == children.end()) return;
  bool clickable = IsEnabledInPage();
  into.Children().reserve(level->second.size());
  for (const TIWTreeViewItem* item : level->second) {
    bool folder = children.count(item) > 0;
    bool collapsed = folder && IsCollapsed(item);
    THtmlNode& li = into.Add(THtmlNode("li"));
    li.AddClass(folder ? "ks-folder" : "ks-leaf");
    if (collapsed) li.AddClass(wire::kClassCollapsed);
    li.Attr(wire::kAttrItem, item->GetName());
    if (item == FSelected) li.AddClass("ks-selected");
    if (folder && FExpandOnClient) li.Add(THtmlNode("span")).AddClass(wire::kClassToggle);
    else li.Add(THtmlNode("span")).AddClass("ks-space");
    const std::string& img = folder ? (collapsed ? item->GetImageClosedFolder() : item->GetImageOpenFolder())
                                    : item->GetImageDocument();
    if (!img.empty()) {
      THtmlNode& im = li.Add(THtmlNode("img"));
      im.Attr("src", img);
      im.Attr("alt", "");
      im.Attr("width", std::to_string(FImageWidth));
      im.Attr("height", std::to_string(FImageHeight));
      if (folder) {
        im.Attr(wire::kAttrOpen, item->GetImageOpenFolder());
        im.Attr(wire::kAttrClosed, item->GetImageClosedFolder());
      }
    }
    THtmlNode& caption = li.Add(THtmlNode("a"));
    caption.AddClass("ks-caption");
    if (clickable) MarkPart(caption, wire::kKindItem, wire::kParamItem + item->GetName());
    if (stop.Index >= 0) caption.Attr("tabindex", item == stop.Item ? std::to_string(stop.Index) : "-1");
    if (std::string c = ColorToCss(item->GetFont()->GetColor()); !c.empty()) caption.Style("color", c);
    caption.Add(THtmlNode::Raw(item->GetCaption()));
    if (folder) {
      THtmlNode& sub = li.Add(THtmlNode("ul"));
      if (FAutoIndent) sub.Style("padding-left", std::to_string(FIndent) + "px");
      RenderLevel(sub, item, children, stop);
    }
  }
}

}  // namespace web
