// SPDX-License-Identifier: MIT
#include "platform/web/TreeView.h"

#include <algorithm>
#include <functional>

#include "platform/components/TextUtils.h"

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
  FTree->ItemsChanged();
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
  ItemsChanged();
  Changed();
  if (FLog.Whole || item->FLogged) return;
  item->FLogged = kLogTouched;
  FLog.Touched.push_back(item);
  if (FLog.Touched.size() + FLog.Added.size() + FLog.Removed.size() > MaxLogged()) LogWhole();
}

void TIWTreeView::ItemAdded(TIWTreeViewItem* item) {
  ItemsChanged();
  Changed();
  // A leaf that gets its first child shows as a folder.
  if (TIWTreeViewItem* p = item->FParent; p && p->FChildCount == 1) Touch(p);
  if (FLog.Whole) return;
  item->FLogged = kLogAdded;
  FLog.Added.push_back(item);
  if (FLog.Touched.size() + FLog.Added.size() + FLog.Removed.size() > MaxLogged()) LogWhole();
}

void TIWTreeView::ItemRemoved(TIWTreeViewItem* item, bool top) {
  ItemsChanged();
  if (FSelected == item) FSelected = nullptr;
  if (FShownStop.Item == item) FShownStop.Item = nullptr;
  if (FLog.Whole || item->FLogged & kLogAdded) {
    if (!FLog.Whole) std::erase(FLog.Added, item);
    return;
  }
  if (item->FLogged & kLogTouched) std::erase(FLog.Touched, item);
  if (!top) return;  // it goes with the item above it
  FLog.Removed.push_back(item->FName);
  if (FLog.Touched.size() + FLog.Added.size() + FLog.Removed.size() > MaxLogged()) LogWhole();
}

void TIWTreeView::ForgetLog() {
  for (TIWTreeViewItem* it : FLog.Touched) it->FLogged = 0;
  for (TIWTreeViewItem* it : FLog.Added) it->FLogged = 0;
  FLog = TItemLog();
}

void TIWTreeView::LogWhole() {
  ItemsChanged();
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
  FShownWindow = 0;
  FShownRoots.clear();
  if (!Windowed()) return;
  FShownWindow = WindowHash(ctx);
  for (const TIWTreeViewItem* it : WindowItems(nullptr))
    FShownRoots.emplace_back(it->GetName(), it->GetParentItem() == nullptr);
}

const TIWTreeView::TLinks& TIWTreeView::FilteredLinks(int* matches) const {
  if (!FFiltered.Valid) {
    // Children in list order as links (first child, next sibling, by list index; -1 for
    // none), made in one pass, so a large tree renders in linear time with no table per parent.
    TLinks& links = FFiltered.Links;
    const int count = FItems.Count();
    links.First.assign(static_cast<size_t>(count), -1);
    links.Next.assign(static_cast<size_t>(count), -1);
    links.Roots = -1;
    std::vector<int>& last = FFiltered.Last;
    last.assign(static_cast<size_t>(count), -1);
    int lastRoot = -1, found = 0;
    for (int i = 0; i < count; ++i) {
      const TIWTreeViewItem* p = FItems[i]->GetParentItem();
      if (!p) {
        if (!Matches(FItems[i])) continue;  // its children go with it
        ++found;
      }
      int& head = p ? links.First[static_cast<size_t>(p->Index())] : links.Roots;
      int& tail = p ? last[static_cast<size_t>(p->Index())] : lastRoot;
      if (tail < 0)
        head = i;
      else
        links.Next[static_cast<size_t>(tail)] = i;
      tail = i;
    }
    FFiltered.Matches = found;
    FFiltered.Valid = true;
  }
  if (matches) *matches = FFiltered.Matches;
  return FFiltered.Links;
}

std::vector<const TIWTreeViewItem*> TIWTreeView::WindowItems(bool* more) const {
  std::vector<const TIWTreeViewItem*> out;
  const TLinks& links = FilteredLinks();
  const std::vector<int>& first = links.First;
  const std::vector<int>& next = links.Next;
  const int roots = links.Roots;
  const size_t limit = FShownLimit > 0 ? static_cast<size_t>(FShownLimit) : SIZE_MAX;
  bool cut = false;
  std::function<void(int)> walk = [&](int i) {
    for (; i >= 0; i = next[static_cast<size_t>(i)]) {
      if (out.size() == limit) {
        cut = true;
        return;
      }
      out.push_back(FItems[i]);
      walk(first[static_cast<size_t>(i)]);
      if (cut) return;
    }
  };
  walk(roots);
  if (more) *more = cut;
  return out;
}

size_t TIWTreeView::WindowHash(const TRenderContext& ctx) const {
  TRenderContext whole = ctx;
  whole.WithoutItems = false;
  whole.ItemsAsNodes = false;
  return std::hash<std::string>()(ToHtml(Render(whole)));
}

bool TIWTreeView::ItemUpdates(const TRenderContext& ctx, TItemUpdate& out) {
  if (Windowed()) {
    // A window of a few hundred items goes whole when it changed; a mark that changed nothing
    // sends nothing.
    const std::vector<const TIWTreeViewItem*> now = WindowItems(nullptr);
    bool same = !FLog.Whole && now.size() == FShownRoots.size();
    for (size_t i = 0; same && i < now.size(); ++i) same = now[i]->GetName() == FShownRoots[i].first;
    // The same items in the window: their own changes travel one by one, as in a whole tree.
    if (same) {
      // What was added or removed lies outside the window.
      for (TIWTreeViewItem* it : FLog.Added) it->FLogged = 0;
      FLog.Added.clear();
      FLog.Removed.clear();
      return ItemChanges(ctx, out);
    }
    if (WindowHash(ctx) != FShownWindow) {
      // The window anew: what it showed goes, what it shows now comes, parents first.
      const TTabStop stop = StopOf(ctx);
      for (const auto& [name, root] : FShownRoots) {
        if (!root) continue;
        TItemOp& op = out.Ops.emplace_back();
        op.Kind = TItemOp::Del;
        op.Item = name;
      }
      for (const TIWTreeViewItem* it : now) {
        TItemOp& op = out.Ops.emplace_back();
        op.Kind = TItemOp::Add;
        op.Item = it->FName;
        if (it->FParent) op.Parent = it->FParent->FName;
        op.Node = RenderItem(it, stop);
      }
    }
    if (FScrollToName != FShownScroll) out.Scroll = FScrollToName;
    ForgetLog();
    return true;
  }
  if (FLog.Whole) return false;
  return ItemChanges(ctx, out);
}

bool TIWTreeView::ItemChanges(const TRenderContext& ctx, TItemUpdate& out) {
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
      {wire::kKindFetch, true,
       [](const TIWControl& c) { return static_cast<bool>(static_cast<const TIWTreeView&>(c).FOnFetch); },
       [](TIWControl& c, cmp::TStringList& params) { static_cast<TIWTreeView&>(c).Fetched(params); }},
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

void TIWTreeView::Fetched(const cmp::TStringList& params) {
  static constexpr std::pair<std::string_view, TTreeFetch> kTo[] = {
      {wire::kFetchNext, TTreeFetch::Next}, {wire::kFetchPrior, TTreeFetch::Prior},
      {wire::kFetchFirst, TTreeFetch::First}, {wire::kFetchLast, TTreeFetch::Last}};
  for (const std::string& p : params.Items()) {
    auto to = wire::ParamValue(p, wire::kParamFetch);
    if (!to) continue;
    for (auto [name, value] : kTo)
      if (*to == name) return FOnFetch(this, value);
    return;  // an unknown direction asks for nothing
  }
}

THtmlNode TIWTreeView::RenderElement(const TRenderContext& ctx) const {
  THtmlNode n("div");
  n.Attr(wire::kAttrTree, "1");
  // Every caption clicks the same way: the tree says how, once.
  if (IsEnabledInPage()) MarkEvent(n, wire::kAttrClick, wire::kKindItem);
  if (FOnFetch && IsEnabledInPage()) n.Attr(wire::kAttrFetch, "1");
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
  // Said above the items, so that the element alone shows whether the window holds them all.
  bool more = false;
  if (FShownLimit > 0) WindowItems(&more);
  if (more) n.Add(THtmlNode("p")).AddClass("ks-more").AddText("More items than shown: search to narrow them.");
  THtmlNode& list = n.Add(THtmlNode("ul"));
  list.AddClass("ks-tree");
  // A windowed tree's element differs from a whole one's: a change between them sends it whole.
  if (Windowed()) list.AddClass("ks-window");
  list.Attr("role", "tree");
  if (ctx.WithoutItems) return n;
  const TLinks& links = FilteredLinks();
  const int count = FItems.Count();
  int64_t budget = FShownLimit > 0 ? FShownLimit : INT64_MAX;
  if (ctx.ItemsAsNodes) {
    RenderLevel(list, links.Roots, links, StopOf(ctx), budget);
  } else {
    // Many thousand items are written straight as HTML, as RenderItem would render them.
    THtmlStream out;
    out.Reserve(static_cast<size_t>(std::min<int64_t>(count, budget)) * 96);
    WriteLevel(out, links.Roots, links, StopOf(ctx), budget);
    list.Add(std::move(out).Take());
  }
  return n;
}

void TIWTreeView::SetFilter(const std::string& v) {
  std::string folded = cmp::LowerCaseAscii(v);
  if (folded == FFilter) return;
  FFilter = std::move(folded);
  LogWhole();  // which forgets the filtered links
  Changed();
}

void TIWTreeView::SetShownLimit(int64_t v) {
  if (v < 0) v = 0;
  if (v == FShownLimit) return;
  FShownLimit = v;
  LogWhole();
  Changed();
}

bool TIWTreeView::Matches(const TIWTreeViewItem* item) const {
  if (FFilter.empty()) return true;
  const std::string& c = item->GetCaption();
  auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  // A plain name, the common case, is searched where it stands.
  if (c.find_first_of("<&") == std::string::npos) {
    if (FFilter.size() > c.size()) return false;
    for (size_t at = 0; at + FFilter.size() <= c.size(); ++at) {
      size_t k = 0;
      while (k < FFilter.size() && lower(c[at + k]) == FFilter[k]) ++k;
      if (k == FFilter.size()) return true;
    }
    return false;
  }
  // The caption's text: tags left out, the escapes of the names read back.
  std::string text;
  text.reserve(c.size());
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] == '<') {
      size_t end = c.find('>', i);
      if (end == std::string::npos) break;
      i = end;
    } else if (c[i] == '&') {
      static constexpr std::pair<std::string_view, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
      bool done = false;
      for (auto [e, ch] : kEntities)
        if (std::string_view(c).substr(i, e.size()) == e) {
          text += ch;
          i += e.size() - 1;
          done = true;
          break;
        }
      if (!done) text += '&';
    } else {
      text += lower(c[i]);
    }
  }
  return text.find(FFilter) != std::string::npos;
}

int TIWTreeView::MatchCount() const {
  int n = 0;
  FilteredLinks(&n);
  return n;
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
      for (THtmlNode& c : n.Children()) {
        if (c.Tag() == "img" && c.FindAttr(wire::kAttrOpen))
          c.Attr("src", *c.FindAttr(collapsed ? wire::kAttrClosed : wire::kAttrOpen));
        if (c.Tag() == "a") c.Attr("aria-expanded", collapsed ? "false" : "true");
      }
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
