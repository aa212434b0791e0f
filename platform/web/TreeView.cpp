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

int TIWTreeViewItem::Index() const { return FTree->Items().IndexOf(this); }

bool TIWTreeViewItem::HasChildren() const {
  const TIWTreeViewItems& items = FTree->Items();
  for (int i = 0; i < items.Count(); ++i)
    if (items[i]->FParent == this) return true;
  return false;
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
  FItems.push_back(item);
  return item;
}

void TIWTreeViewItems::Delete(int Index) {
  TIWTreeViewItem* doomed = Items(Index);
  // The item and everything below it, found by walking up from every item.
  std::vector<TIWTreeViewItem*> gone;
  for (TIWTreeViewItem* it : FItems)
    for (TIWTreeViewItem* p = it; p; p = p->FParent)
      if (p == doomed) {
        gone.push_back(it);
        break;
      }
  FItems.erase(std::remove_if(FItems.begin(), FItems.end(),
                              [&](TIWTreeViewItem* it) {
                                return std::find(gone.begin(), gone.end(), it) != gone.end();
                              }),
               FItems.end());
  for (TIWTreeViewItem* it : gone) {
    FTree->ItemRemoved(it);
    delete it;
  }
}

void TIWTreeViewItems::Clear() {
  std::vector<TIWTreeViewItem*> all;
  all.swap(FItems);
  for (TIWTreeViewItem* it : all) {
    FTree->ItemRemoved(it);
    delete it;
  }
}

int TIWTreeViewItems::IndexOf(const TIWTreeViewItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

TIWTreeViewItem* TIWTreeViewItems::FindByName(std::string_view Name) const {
  for (TIWTreeViewItem* it : FItems)
    if (it->FName == Name) return it;
  return nullptr;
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

THtmlNode TIWTreeView::RenderElement(const TRenderContext&) const {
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
  RenderLevel(list, nullptr, children);
  return n;
}

void TIWTreeView::RenderLevel(THtmlNode& into, const TIWTreeViewItem* parent,
                              const TChildren& children) const {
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
    if (std::string c = ColorToCss(item->GetFont()->GetColor()); !c.empty()) caption.Style("color", c);
    caption.Add(THtmlNode::Raw(item->GetCaption()));
    if (folder) {
      THtmlNode& sub = li.Add(THtmlNode("ul"));
      if (FAutoIndent) sub.Style("padding-left", std::to_string(FIndent) + "px");
      RenderLevel(sub, item, children);
    }
  }
}

}  // namespace web
