#include "platform/web/TreeView.h"

#include <algorithm>
#include <functional>

namespace web {

namespace {
// Mirrored by the style sheet's tree rules.
constexpr char kVarImageWidth[] = "--ks-tree-img-w";
constexpr char kVarImageHeight[] = "--ks-tree-img-h";
constexpr char kVarIndent[] = "--ks-tree-indent";
}  // namespace

CMP_REGISTER_CLASS(TIWTreeView, b) {
  b.Boolean("ShowFrame", &TIWTreeView::GetShowFrame, &TIWTreeView::SetShowFrame, false);
  b.Boolean("AutoIndent", &TIWTreeView::GetAutoIndent, &TIWTreeView::SetAutoIndent, true);
  b.Integer("Indent", &TIWTreeView::GetIndent, &TIWTreeView::SetIndent, 16);
  b.Integer("ItemImageWidth", &TIWTreeView::GetItemImageWidth, &TIWTreeView::SetItemImageWidth, 16);
  b.Integer("ItemImageHeight", &TIWTreeView::GetItemImageHeight, &TIWTreeView::SetItemImageHeight,
            16);
  b.Boolean("ExpandOnClient", &TIWTreeView::GetExpandOnClient, &TIWTreeView::SetExpandOnClient,
            true);
  b.Boolean("AsyncItemClick", &TIWTreeView::GetAsyncItemClick, &TIWTreeView::SetAsyncItemClick,
            false);
  b.Text("ScrollToName", &TIWTreeView::GetScrollToName, &TIWTreeView::SetScrollToName, "")
      .Stored(false);
  b.Event<TIWTreeItemClickEvent>("TreeItemClick", &TIWTreeView::GetTreeItemClick,
                                 &TIWTreeView::SetTreeItemClick);
}

void TIWTreeViewItem::SetName(const std::string& v) {
  if (v == FName) return;
  FTree->Items().Unname(this);
  FName = v;
  FTree->Items().Name(this);
  // The browser finds its items by name: a shown one renamed takes the whole tree.
  if (!(FLogged & TIWTreeView::kLogAdded)) FTree->LogWhole();
  FTree->Changed();
}

void TIWTreeViewItem::Touched() { FTree->Touch(this); }

TIWTreeViewItem* TIWTreeViewItems::Items(int Index) const {
  if (Index < 0 || Index >= Count())
    throw cmp::EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)];
}

TIWTreeViewItem* TIWTreeViewItems::Add(TIWTreeViewItem* Parent) { return Add(Parent, {}); }

TIWTreeViewItem* TIWTreeViewItems::Add(TIWTreeViewItem* Parent, std::string Name) {
  if (Parent && IndexOf(Parent) < 0)
    throw cmp::EListError("The parent item does not belong to this tree");
  auto* item = new TIWTreeViewItem(FTree, Parent);
  item->FName = Name.empty() ? FTree->HTMLName() + "_i" + std::to_string(FSerial++) : std::move(Name);
  item->FIndex = Count();
  FItems.push_back(item);
  this->Name(item);
  if (Parent) ++Parent->FChildCount;
  FTree->ItemAdded(item);
  return item;
}

void TIWTreeViewItems::Delete(int Index) {
  TIWTreeViewItem* doomed = Items(Index);
  FTree->Changed();
  // The item and everything below it: an item goes when an item above it does. Parents come
  // before their children in the list, so one pass in list order decides every item.
  std::vector<char> goes(FItems.size(), 0);
  goes[static_cast<size_t>(Index)] = 1;
  for (size_t i = static_cast<size_t>(Index) + 1; i < FItems.size(); ++i)
    if (TIWTreeViewItem* p = FItems[i]->FParent) goes[i] = goes[static_cast<size_t>(p->FIndex)];
  // A folder that loses its last child shows as a leaf.
  if (TIWTreeViewItem* p = doomed->FParent; p && --p->FChildCount == 0) FTree->Touch(p);
  std::vector<TIWTreeViewItem*> gone, kept;
  for (size_t i = 0; i < FItems.size(); ++i) (goes[i] ? gone : kept).push_back(FItems[i]);
  FItems.swap(kept);
  for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->FIndex = static_cast<int>(i);
  for (TIWTreeViewItem* it : gone) {
    Forget(it);
    FTree->ItemRemoved(it, it == doomed);
    delete it;
  }
}

void TIWTreeViewItems::Clear() {
  std::vector<TIWTreeViewItem*> all;
  all.swap(FItems);
  FByName.Clear();
  if (!all.empty()) {
    FTree->Changed();
    FTree->LogWhole();  // a refill follows: the tree goes whole
  }
  for (TIWTreeViewItem* it : all) {
    FTree->ItemRemoved(it, true);
    delete it;
  }
}

int TIWTreeViewItems::IndexOf(const TIWTreeViewItem* Item) const {
  if (!Item || Item->FTree != FTree) return -1;
  const auto i = static_cast<size_t>(Item->FIndex);
  return i < FItems.size() && FItems[i] == Item ? Item->FIndex : -1;
}

TIWTreeViewItem* TIWTreeViewItems::FindByName(std::string_view Name) const {
  return FByName.Find(Name);
}

void TIWTreeViewItems::Forget(TIWTreeViewItem* Item) { Unname(Item); }

void TIWTreeViewItems::Name(TIWTreeViewItem* Item) { FByName.Insert(Item); }

void TIWTreeViewItems::Unname(TIWTreeViewItem* Item) { FByName.Erase(Item); }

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

TIWTreeView::TIWTreeView(cmp::TComponent* AOwner) : TIWControl(AOwner), FItems(this) {}

TIWTreeView::~TIWTreeView() { FItems.Clear(); }

void TIWTreeView::SetSelected(TIWTreeViewItem* item) {
  if (item == FSelected) return;
  // Both items show whether they are the selected one.
  if (FSelected) Touch(FSelected);
  FSelected = item;
  if (item && FItems.IndexOf(item) >= 0) Touch(item);
  Changed();
}

void TIWTreeView::SetExpandOnClient(bool v) {
  if (v == FExpandOnClient) return;
  LogWhole();
  Set(FExpandOnClient, v);
}

void TIWTreeView::Touch(TIWTreeViewItem* item) {
  Changed();
  if (FLog.Whole || item->FLogged) return;
  item->FLogged = kLogTouched;
  FLog.Touched.push_back(item);
  if (FLog.Touched.size() + FLog.Added.size() + FLog.Removed.size() > kMaxLogged) LogWhole();
}

void TIWTreeView::ItemAdded(TIWTreeViewItem* item) {
  Changed();
  // A leaf that gets its first child shows as a folder.
  if (TIWTreeViewItem* p = item->FParent; p && p->FChildCount == 1) Touch(p);
  if (FLog.Whole) return;
  item->FLogged = kLogAdded;
  FLog.Added.push_back(item);
  if (FLog.Touched.size() + FLog.Added.size() + FLog.Removed.size() > kMaxLogged) LogWhole();
}

void TIWTreeView::ItemRemoved(TIWTreeViewItem* item, bool top) {
  if (FSelected == item) FSelected = nullptr;
  if (FShownStop.Item == item) FShownStop.Item = nullptr;
  if (FLog.Whole || item->FLogged & kLogAdded) {
    if (!FLog.Whole) std::erase(FLog.Added, item);
    return;
  }
  if (item->FLogged & kLogTouched) std::erase(FLog.Touched, item);
  if (!top) return;  // it goes with the item above it
  FLog.Removed.push_back(item->FName);
  if (FLog.Touched.size() + FLog.Added.size() + FLog.Removed.size() > kMaxLogged) LogWhole();
}

void TIWTreeView::ForgetLog() {
  for (TIWTreeViewItem* it : FLog.Touched) it->FLogged = 0;
  for (TIWTreeViewItem* it : FLog.Added) it->FLogged = 0;
  FLog = TItemLog();
}

void TIWTreeView::LogWhole() {
  ForgetLog();
  FLog.Whole = true;
}

TIWTreeView::TTabStop TIWTreeView::StopOf(const TRenderContext& ctx) const {
  // One tab stop for the whole tree, on the selected item (else the first); the arrow keys move
  // from there, and the browser moves the stop along.
  TTabStop stop;
  if (IsEnabledInPage()) {
    stop.Index = TabIndexOf(ctx, *this);
    stop.Item = FSelected && FItems.IndexOf(FSelected) >= 0 ? FSelected
                : FItems.Count() > 0                       ? FItems[0]
                                                           : nullptr;
  }
  return stop;
}

void TIWTreeView::ItemsShown(const TRenderContext& ctx) {
  ForgetLog();
  FShownScroll = FScrollToName;
  FShownStop = StopOf(ctx);
}

bool TIWTreeView::ItemUpdates(const TRenderContext& ctx, TItemUpdate& out) {
  if (FLog.Whole) return false;
  // The stop moved (or its number did): the items that carried and now carry it.
  const TTabStop stop = StopOf(ctx);
  if (stop.Index != FShownStop.Index || stop.Item != FShownStop.Item) {
    for (const TIWTreeViewItem* it : {FShownStop.Item, stop.Item}) {
      auto* item = const_cast<TIWTreeViewItem*>(it);
      if (!item || FLog.Whole || item->FLogged) continue;
      item->FLogged = kLogTouched;
      FLog.Touched.push_back(item);
    }
  }
  out.Ops.reserve(FLog.Removed.size() + FLog.Touched.size() + FLog.Added.size());
  for (const std::string& name : FLog.Removed) {
    TItemOp& op = out.Ops.emplace_back();
    op.Kind = TItemOp::Del;
    op.Item = name;
  }
  for (const TIWTreeViewItem* it : FLog.Touched) {
    TItemOp& op = out.Ops.emplace_back();
    op.Kind = TItemOp::Set;
    op.Item = it->FName;
    op.Node = RenderItem(it, stop);
  }
  for (const TIWTreeViewItem* it : FLog.Added) {
    TItemOp& op = out.Ops.emplace_back();
    op.Kind = TItemOp::Add;
    op.Item = it->FName;
    if (it->FParent) op.Parent = it->FParent->FName;
    op.Node = RenderItem(it, stop);
  }
  if (FScrollToName != FShownScroll) out.Scroll = FScrollToName;
  return true;
}

bool TIWTreeView::IsCollapsed(const TIWTreeViewItem* item) const {
  return FExpandOnClient && FCollapsed.count(item->GetName()) > 0;
}

void TIWTreeView::SetCollapsed(const TIWTreeViewItem* item, bool collapsed) {
  bool changed = collapsed ? FCollapsed.insert(item->GetName()).second
                           : FCollapsed.erase(item->GetName()) > 0;
  if (changed && FItems.IndexOf(item) >= 0) Touch(const_cast<TIWTreeViewItem*>(item));
  if (changed) Changed();
}

void TIWTreeView::ReadPostedValue(const TPostedValues& values) {
  auto it = values.find(HTMLName());
  if (it == values.end()) return;
  // The names of the collapsed items, one per line.
  std::set<std::string, std::less<>> before;
  before.swap(FCollapsed);
  std::string_view rest = it->second;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view name = rest.substr(0, nl);
    if (!name.empty() && FItems.FindByName(name)) FCollapsed.emplace(name);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  if (FCollapsed != before) Changed();
}

std::span<const TIWEventSlot> TIWTreeView::Events() const {
  // The same handler either way: a page rendered before AsyncItemClick was set still posts.
  static constexpr TIWEventSlot kEvents[] = {
      {wire::kKindItem, true,
       [](const TIWControl& c) {
         auto& t = static_cast<const TIWTreeView&>(c);
         return t.FAsyncItemClick && static_cast<bool>(t.FTreeItemClick);
       },
       [](TIWControl& c, cmp::TStringList& params) { static_cast<TIWTreeView&>(c).ItemClicked(params); }},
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
  // Every caption clicks the same way: the tree says how, once.
  if (IsEnabledInPage()) MarkEvent(n, wire::kAttrClick, wire::kKindItem);
  // The item scrolled to is the items' business: an answer of item changes carries it.
  if (!ctx.WithoutItems) n.Attr(wire::kAttrScroll, FScrollToName);
  n.Style("overflow", "auto");
  if (FShowFrame) n.Style("border", "1px solid #7f9db9");
  // What every item shares is said once, for the tree: picture size and indent (the style
  // sheet reads them), so a large tree's page carries little more than its names.
  n.Style(kVarImageWidth, std::to_string(FImageWidth) + "px");
  n.Style(kVarImageHeight, std::to_string(FImageHeight) + "px");
  if (FAutoIndent) n.Style(kVarIndent, std::to_string(FIndent) + "px");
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
  if (ctx.WithoutItems) return n;
  // Children in list order as links (first child, next sibling, by list index; -1 for none),
  // made in one pass, so a large tree renders in linear time with no table per parent.
  TLinks links;
  const int count = FItems.Count();
  links.First.assign(static_cast<size_t>(count), -1);
  links.Next.assign(static_cast<size_t>(count), -1);
  std::vector<int> last(static_cast<size_t>(count), -1);
  int lastRoot = -1;
  for (int i = 0; i < count; ++i) {
    const TIWTreeViewItem* p = FItems[i]->GetParentItem();
    int& head = p ? links.First[static_cast<size_t>(p->Index())] : links.Roots;
    int& tail = p ? last[static_cast<size_t>(p->Index())] : lastRoot;
    if (tail < 0)
      head = i;
    else
      links.Next[static_cast<size_t>(tail)] = i;
    tail = i;
  }
  if (ctx.ItemsAsNodes) {
    RenderLevel(list, links.Roots, links, StopOf(ctx));
  } else {
    // Many thousand items are written straight as HTML, as RenderItem would render them.
    THtmlStream out;
    out.Reserve(static_cast<size_t>(count) * 96);
    WriteLevel(out, links.Roots, links, StopOf(ctx));
    list.Add(std::move(out).Take());
  }
  return n;
}

void TIWTreeView::WriteLevel(THtmlStream& out, int first, const TLinks& links,
                             const TTabStop& stop) const {
  std::string css;
  for (int i = first; i >= 0; i = links.Next[static_cast<size_t>(i)]) {
    const TIWTreeViewItem* item = FItems[i];
    const int child = links.First[static_cast<size_t>(i)];
    const bool folder = item->HasChildren();
    const bool collapsed = folder && IsCollapsed(item);
    out.Open("li");
    out.Attr(wire::kAttrItem, item->GetName());
    if (folder) {
      css = "ks-folder";
      if (collapsed) css.append(" ").append(wire::kClassCollapsed);
      if (item == FSelected) css += " ks-selected";
      out.Attr("class", css);
    } else if (item == FSelected) {
      out.Attr("class", "ks-selected");
    }
    out.EndOpen();
    if (folder) {
      out.Open("span");
      out.Attr("class", FExpandOnClient ? wire::kClassToggle : "ks-space");
      out.EndOpen();
      out.Close("span");
    }
    const std::string& img = folder ? (collapsed ? item->GetImageClosedFolder() : item->GetImageOpenFolder())
                                    : item->GetImageDocument();
    if (!img.empty()) {
      out.Open("img");
      out.Attr("src", img);
      out.Attr("alt", "");
      if (folder && FExpandOnClient && item->GetImageOpenFolder() != item->GetImageClosedFolder()) {
        out.Attr(wire::kAttrOpen, item->GetImageOpenFolder());
        out.Attr(wire::kAttrClosed, item->GetImageClosedFolder());
      }
      out.EndOpen();
    }
    out.Open("a");
    if (stop.Index >= 0 && item == stop.Item) out.Attr("tabindex", std::to_string(stop.Index));
    out.Attr("class", wire::kClassCaption);
    if (std::string c = ColorToCss(item->GetFont()->GetColor()); !c.empty()) out.Attr("style", "color:" + c + ";");
    out.EndOpen();
    out.Raw(item->GetCaption());
    out.Close("a");
    if (child >= 0) {
      out.Open("ul");
      out.EndOpen();
      WriteLevel(out, child, links, stop);
      out.Close("ul");
    }
    out.Close("li");
  }
}

void TIWTreeView::RenderLevel(THtmlNode& into, int first, const TLinks& links,
                              const TTabStop& stop) const {
  if (first < 0) return;
  size_t siblings = 0;
  for (int i = first; i >= 0; i = links.Next[static_cast<size_t>(i)]) ++siblings;
  into.Children().reserve(siblings);
  for (int i = first; i >= 0; i = links.Next[static_cast<size_t>(i)]) {
    THtmlNode& li = into.Add(RenderItem(FItems[i], stop));
    if (const int child = links.First[static_cast<size_t>(i)]; child >= 0)
      RenderLevel(li.Add(THtmlNode("ul")), child, links, stop);
  }
}

THtmlNode TIWTreeView::RenderItem(const TIWTreeViewItem* item, const TTabStop& stop) const {
  // Only what differs from an item's defaults is written: a leaf has no class, a caption no
  // tab stop but on one item, and the script finds the item's name and the tree from the
  // elements around a click.
  const bool folder = item->HasChildren();
  const bool collapsed = folder && IsCollapsed(item);
  THtmlNode li("li");
  li.Attr(wire::kAttrItem, item->GetName());
  if (folder) li.AddClass("ks-folder");
  if (collapsed) li.AddClass(wire::kClassCollapsed);
  if (item == FSelected) li.AddClass("ks-selected");
  li.Children().reserve(3);
  // A leaf's place for the toggle is the style sheet's padding.
  if (folder) li.Add(THtmlNode("span")).AddClass(FExpandOnClient ? wire::kClassToggle : "ks-space");
  const std::string& img = folder ? (collapsed ? item->GetImageClosedFolder() : item->GetImageOpenFolder())
                                  : item->GetImageDocument();
  if (!img.empty()) {
    THtmlNode& im = li.Add(THtmlNode("img"));
    im.Attr("src", img);
    im.Attr("alt", "");
    // The script swaps the picture as the folder opens and closes; one picture for both
    // needs no swap.
    if (folder && FExpandOnClient && item->GetImageOpenFolder() != item->GetImageClosedFolder()) {
      im.Attr(wire::kAttrOpen, item->GetImageOpenFolder());
      im.Attr(wire::kAttrClosed, item->GetImageClosedFolder());
    }
  }
  THtmlNode& caption = li.Add(THtmlNode("a"));
  caption.AddClass(wire::kClassCaption);
  if (stop.Index >= 0 && item == stop.Item) caption.Attr("tabindex", std::to_string(stop.Index));
  if (std::string c = ColorToCss(item->GetFont()->GetColor()); !c.empty()) caption.Style("color", c);
  caption.Add(THtmlNode::Raw(item->GetCaption()));
  return li;
}

void TIWTreeView::ShowPosted(THtmlNode& shown) const {
  // As the script leaves it: each folder's class and picture, and the hidden field.
  std::function<void(THtmlNode&)> walk = [&](THtmlNode& n) {
    const std::string* name = n.Tag() == "li" ? n.FindAttr(wire::kAttrItem) : nullptr;
    if (name && n.ClassText().find("ks-folder") != std::string::npos) {
      const bool collapsed = FExpandOnClient && FCollapsed.count(*name) > 0;
      const bool selected = n.ClassText().find("ks-selected") != std::string::npos;
      std::string& cls = n.MutableClass();
      cls = "ks-folder";
      if (collapsed) cls += std::string(" ") + wire::kClassCollapsed;
      if (selected) cls += " ks-selected";
      for (THtmlNode& c : n.Children())
        if (c.Tag() == "img" && c.FindAttr(wire::kAttrOpen))
          c.Attr("src", *c.FindAttr(collapsed ? wire::kAttrClosed : wire::kAttrOpen));
    }
    if (n.Tag() == "input" && n.FindAttr("name") && *n.FindAttr("name") == HTMLName()) {
      std::string value;
      for (const std::string& c : FCollapsed) value += (value.empty() ? "" : "\n") + c;
      n.Attr("value", value);
    }
    for (THtmlNode& c : n.Children()) walk(c);
  };
  walk(shown);
}

}  // namespace web
