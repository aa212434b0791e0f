// SPDX-License-Identifier: MIT
#include "platform/web/PageDiff.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>

#include "platform/web/AppForm.h"
#include "platform/web/EventProtocol.h"
#include "platform/web/Html.h"

namespace web {

namespace {

size_t ShallowHash(const THtmlNode& n) {
  std::string s;
  WriteShallow(n, s);
  return std::hash<std::string>{}(s);
}

std::string IdOf(const THtmlNode& n) {
  const std::string* id = n.FindAttr("id");
  return id ? *id : std::string();
}

// Epochs are unique across forms, so a hash never passes for another form's.
uint64_t NextEpoch() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

// The page's own element with a marker per top-level control: what its shallow HTML is,
// without rendering the controls.
size_t PageHash(const TIWAppForm& form) {
  THtmlNode page = form.RenderBodyShell();
  for (const TIWControl* c : form.TopControls()) {
    THtmlNode& stub = page.Add(THtmlNode("i"));
    stub.Attr("id", c->HTMLName());
    stub.SetControl(c);
  }
  return ShallowHash(page);
}

// Where the control's element is in the page: its position in each container up to the form.
std::vector<size_t> PagePath(const TIWControl* c, const TIWAppForm& form) {
  std::vector<size_t> path;
  for (; c->GetParent(); c = c->GetParent()) {
    const auto& siblings = c->GetParent()->Controls();
    path.push_back(static_cast<size_t>(std::find(siblings.begin(), siblings.end(), c) - siblings.begin()));
  }
  path.push_back(form.CreationIndex(c));
  std::reverse(path.begin(), path.end());
  return path;
}

// The control is in the page: its form shows it at the top level or inside containers that
// render their children (a hidden one renders an empty placeholder instead).
bool InPage(const TIWControl* c, const TIWAppForm& form, const TRenderContext& ctx) {
  for (; c->GetParent(); c = c->GetParent())
    if (!c->GetParent()->GetVisible() && !ctx.RenderInvisible) return false;
  return c->Owner() == &form;
}

size_t Depth(const TIWControl* c) {
  size_t d = 0;
  for (; c->GetParent(); c = c->GetParent()) ++d;
  return d;
}

TIWItemizedControl* Itemized(const TIWControl* c) {
  return dynamic_cast<TIWItemizedControl*>(const_cast<TIWControl*>(c));
}

TRenderContext WithoutItems(TRenderContext ctx) {
  ctx.WithoutItems = true;
  return ctx;
}

// Whether a control of many items is in the element (rendered without items, it is cheap to
// ask; sent, it must be rendered whole).
bool HoldsItems(const THtmlNode& n) {
  if (n.Control() && Itemized(n.Control())) return true;
  for (const THtmlNode& c : n.Children())
    if (HoldsItems(c)) return true;
  return false;
}

bool Covered(const TIWControl* c, const std::vector<const TIWControl*>& sent) {
  for (const TIWControl* a = c->GetParent(); a; a = a->GetParent())
    if (std::find(sent.begin(), sent.end(), a) != sent.end()) return true;
  return false;
}

}  // namespace

namespace {
std::atomic<bool>& CheckingFlag() {
  static std::atomic<bool> on = [] {
    const char* v = std::getenv("KS_CHECK_PAGE_DIFF");
    return v && std::string(v) == "1";
  }();
  return on;
}
}  // namespace

bool TPageDiff::Checking() { return CheckingFlag().load(std::memory_order_relaxed); }
void TPageDiff::SetChecking(bool on) { CheckingFlag() = on; }

void TPageDiff::Note(const THtmlNode& n, const TRenderContext& ctx, bool items) {
  auto* c = const_cast<TIWControl*>(n.Control());
  TIWItemizedControl* itemized = Itemized(c);
  // A control of many items is compared by its own element; its items it keeps track of.
  c->FShownHash = itemized && !ctx.WithoutItems ? ShallowHash(c->Render(WithoutItems(ctx))) : ShallowHash(n);
  c->FShownEpoch = FEpoch;
  if (!itemized || !items) return;
  itemized->ItemsShown(ctx);
  if (Checking()) {
    TRenderContext whole = ctx;
    whole.WithoutItems = false;
    whole.ItemsAsNodes = true;
    FShownItems[c] = {FEpoch, c->Render(whole)};
  }
}

void TPageDiff::NoteTree(const THtmlNode& n, const TRenderContext& ctx) {
  if (n.Control()) Note(n, ctx);
  for (const THtmlNode& c : n.Children()) NoteTree(c, ctx);
}

void TPageDiff::ClearChanged(TIWAppForm& form) {
  for (TIWControl* c : form.FChanged) c->FChangedIn = nullptr;
  form.FChanged.clear();
  form.FPageChanged = false;
  form.FAllChanged = false;
}

void TPageDiff::Baseline(TIWAppForm& form) {
  FEpoch = NextEpoch();
  FShownItems.clear();
  form.RefreshTabs();
  // The page as the browser shows it, its trees without their items: what they show is noted
  // as it stands, at the cost of the controls, not of the items.
  const TRenderContext ctx = WithoutItems(form.RenderContext());
  THtmlNode body = form.RenderBodyShell();
  for (const TIWControl* c : form.TopControls()) body.Add(c->Render(ctx));
  FPageHash = ShallowHash(body);
  for (const THtmlNode& c : body.Children()) NoteTree(c, ctx);
  ClearChanged(form);
}

void TPageDiff::NoteShownPage(TIWAppForm& form) {
  if (FKnown) return;
  Baseline(form);
  FKnown = true;
}

void TPageDiff::Begin(TIWAppForm& form, const std::vector<TIWControl*>& posted) {
  bool known = FKnown;
  FKnown = false;
  if (!known) return Baseline(form);
  form.RefreshTabs();
  const TRenderContext ctx = WithoutItems(form.RenderContext());
  // Only the controls the post changed (or that show outside state) can differ from their hash.
  for (TIWControl* c : posted)
    if (c->FChangedIn || c->Volatile()) NotePosted(c->Render(ctx), ctx, true);
}

// The posted control as the browser shows it, with the parts of its children's elements that
// it renders itself (a tab control shows the posted page and hides the others). Its items
// keep their changes: what the browser changed of them itself, the post told.
void TPageDiff::NotePosted(const THtmlNode& n, const TRenderContext& ctx, bool top) {
  if (n.Control() && (top || !n.Control()->RendersAlone())) {
    Note(n, ctx, false);
    if (TIWItemizedControl* itemized = Itemized(n.Control()); itemized && Checking()) {
      auto it = FShownItems.find(n.Control());
      if (it != FShownItems.end() && it->second.first == FEpoch) itemized->ShowPosted(it->second.second);
    }
  } else if (n.Control()) {
    return;
  }
  for (const THtmlNode& c : n.Children()) NotePosted(c, ctx, false);
}

// Every control of a fresh rendering against what the browser shows: the answer when
// everything may have changed (a control of many items then goes whole), and, Reference, the
// check of the marked answer (a control of many items compared whole with its copy).
void TPageDiff::WalkWhole(const THtmlNode& n, bool sent, bool reference,
                          std::vector<const THtmlNode*>& out) const {
  if (n.Control() && !sent) {
    const TIWControl* c = n.Control();
    bool changed;
    if (Itemized(c)) {
      auto it = reference ? FShownItems.find(c) : FShownItems.end();
      changed = it == FShownItems.end() || it->second.first != FEpoch ||
                ToHtml(it->second.second) != ToHtml(n);
    } else {
      changed = c->FShownEpoch != FEpoch || c->FShownHash != ShallowHash(n);
    }
    if (changed) {
      out.push_back(&n);
      sent = true;  // its children travel with it
    }
  }
  for (const THtmlNode& c : n.Children()) WalkWhole(c, sent, reference, out);
}

bool TPageDiff::Finish(TIWAppForm& form, TUpdates& updates, TItemUpdates& items) {
  form.RefreshTabs();
  const TRenderContext ctx = form.RenderContext();
  const TRenderContext shell = WithoutItems(ctx);
  const bool checking = Checking();
  if (form.FPageChanged || checking) {
    size_t page = PageHash(form);
    if (checking && page != ShallowHash(form.RenderBody())) {
      std::cerr << "page diff: the page's marker list disagrees with its rendering\n";
      std::abort();
    }
    if (page != FPageHash) {
      ClearChanged(form);
      return false;
    }
  }

  // The marked controls (and those showing outside state), parents first, so a control that
  // travels with its changed container is not rendered again.
  for (TIWControl* c : form.Index().Volatile) c->Changed();
  std::vector<TIWControl*> marked;
  marked.swap(form.FChanged);
  for (TIWControl* c : marked) c->FChangedIn = nullptr;
  const bool all = form.FAllChanged;
  form.FPageChanged = form.FAllChanged = false;

  std::vector<THtmlNode> sentNodes;
  std::vector<std::pair<TIWControl*, TItemUpdate>> itemized;
  if (!all) {
    std::vector<std::pair<size_t, TIWControl*>> byDepth;
    byDepth.reserve(marked.size());
    for (TIWControl* c : marked)
      if (InPage(c, form, ctx)) byDepth.emplace_back(Depth(c), c);
    std::sort(byDepth.begin(), byDepth.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const TIWControl*> sent;
    for (auto& [depth, c] : byDepth) {
      if (Covered(c, sent)) continue;
      THtmlNode n = c->Render(shell);
      if (c->FShownEpoch == FEpoch && c->FShownHash == ShallowHash(n)) {
        TIWItemizedControl* items = Itemized(c);
        if (!items) continue;
        // Its own element is as shown: its changed items travel, unless too many changed.
        TItemUpdate u;
        u.Id = c->HTMLName();
        if (items->ItemUpdates(ctx, u)) {
          if (!u.Empty()) itemized.emplace_back(c, std::move(u));
          continue;
        }
      }
      sent.push_back(c);
      sentNodes.push_back(HoldsItems(n) ? c->Render(ctx) : std::move(n));
    }
    if (sentNodes.size() > 1) {
      std::vector<std::pair<std::vector<size_t>, size_t>> order;
      for (size_t i = 0; i < sentNodes.size(); ++i)
        order.emplace_back(PagePath(sentNodes[i].Control(), form), i);
      std::sort(order.begin(), order.end());
      std::vector<THtmlNode> sorted;
      for (auto& [path, i] : order) sorted.push_back(std::move(sentNodes[i]));
      sentNodes.swap(sorted);
    }
  }

  if (all || checking) {
    struct {
      THtmlNode Body;
      std::vector<const THtmlNode*> Sent;
    } whole{form.RenderBody(), {}};
    for (const THtmlNode& c : whole.Body.Children()) WalkWhole(c, false, !all, whole.Sent);
    if (all) {
      for (const THtmlNode* n : whole.Sent) sentNodes.push_back(*n);
    } else {
      CheckAnswer(whole.Sent, sentNodes, itemized, ctx, form);
    }
  }

  for (const THtmlNode& n : sentNodes) {
    updates.emplace_back(IdOf(n), ToHtml(n));
    NoteTree(n, ctx);
  }
  for (auto& [c, u] : itemized) {
    for (TItemOp& op : u.Ops) {
      if (op.Kind != TItemOp::Del) op.Html = ToHtml(op.Node);
      op.Node = THtmlNode();
    }
    Itemized(c)->ItemsShown(ctx);
    if (checking) {
      TRenderContext nodes = ctx;
      nodes.ItemsAsNodes = true;
      FShownItems[c] = {FEpoch, c->Render(nodes)};
    }
    items.push_back(std::move(u));
  }
  FKnown = true;
  return true;
}

// The marked answer against the reference: the same controls sent whole, and the item changes
// of each other control, applied to what the browser showed, give its fresh rendering.
void TPageDiff::CheckAnswer(const std::vector<const THtmlNode*>& changed,
                            const std::vector<THtmlNode>& sentNodes,
                            const std::vector<std::pair<TIWControl*, TItemUpdate>>& itemized,
                            const TRenderContext& ctx, const TIWAppForm& form) const {
  auto fail = [&](const std::string& why) {
    std::cerr << "page diff of " << form.ClassName() << ": " << why << "\n";
    std::abort();
  };
  auto applied = [&](const TIWControl* c, const TItemUpdate& u) {
    auto it = FShownItems.find(c);
    if (it == FShownItems.end() || it->second.first != FEpoch)
      fail("no copy of what " + c->HTMLName() + " shows");
    THtmlNode shown = it->second.second;
    ApplyItemUpdate(shown, u);
    return ToHtml(shown);
  };
  std::vector<const THtmlNode*> whole;
  for (const THtmlNode* n : changed) {
    auto u = std::find_if(itemized.begin(), itemized.end(),
                          [&](const auto& p) { return p.first == n->Control(); });
    if (u == itemized.end()) {
      whole.push_back(n);
    } else if (applied(u->first, u->second) != ToHtml(*n)) {
      fail("the item changes of " + u->first->HTMLName() + " do not give its rendering");
    }
  }
  for (const auto& item : itemized) {
    TIWControl* const c = item.first;
    if (std::none_of(changed.begin(), changed.end(), [&](const THtmlNode* n) { return n->Control() == c; }) &&
        applied(c, item.second) != ToHtml(c->Render(ctx)))
      fail("the item changes of " + c->HTMLName() + " change what it shows");
  }
  bool same = whole.size() == sentNodes.size();
  for (size_t i = 0; same && i < sentNodes.size(); ++i) same = ToHtml(*whole[i]) == ToHtml(sentNodes[i]);
  if (!same) {
    std::string names = "the marked controls [";
    for (const THtmlNode& n : sentNodes) names += " " + IdOf(n);
    names += " ] differ from the changed ones [";
    for (const THtmlNode* n : whole) names += " " + IdOf(*n);
    fail(names + " ]: a change marked nothing");
  }
}

namespace {

struct TFound {
  THtmlNode* List = nullptr;   // the list that holds the item
  size_t At = 0;
  THtmlNode* Owner = nullptr;  // the item whose list it is; null for the top list
};

bool FindItem(THtmlNode& list, THtmlNode* owner, const std::string& name, TFound& out) {
  for (size_t i = 0; i < list.Children().size(); ++i) {
    THtmlNode& li = list.Children()[i];
    const std::string* n = li.FindAttr(wire::kAttrItem);
    if (n && *n == name) {
      out = {&list, i, owner};
      return true;
    }
    for (THtmlNode& c : li.Children())
      if (c.Tag() == "ul" && FindItem(c, &li, name, out)) return true;
  }
  return false;
}

THtmlNode* TopList(THtmlNode& control) {
  for (THtmlNode& c : control.Children())
    if (c.Tag() == "ul") return &c;
  return nullptr;
}

THtmlNode* ListOf(THtmlNode& li) {
  for (THtmlNode& c : li.Children())
    if (c.Tag() == "ul") return &c;
  return nullptr;
}

}  // namespace

void ApplyItemUpdate(THtmlNode& control, const TItemUpdate& update) {
  THtmlNode* top = TopList(control);
  if (!top) return;
  for (const TItemOp& op : update.Ops) {
    TFound f;
    switch (op.Kind) {
      case TItemOp::Del:
        if (!FindItem(*top, nullptr, op.Item, f)) break;
        f.List->Children().erase(f.List->Children().begin() + static_cast<std::ptrdiff_t>(f.At));
        // A folder that lost its last child has no list left.
        if (f.Owner && f.List->Children().empty())
          std::erase_if(f.Owner->Children(), [](const THtmlNode& c) { return c.Tag() == "ul"; });
        break;
      case TItemOp::Set: {
        if (!FindItem(*top, nullptr, op.Item, f)) break;
        THtmlNode& li = f.List->Children()[f.At];
        THtmlNode fresh = op.Node;
        if (THtmlNode* children = ListOf(li)) fresh.Add(std::move(*children));
        li = std::move(fresh);
        break;
      }
      case TItemOp::Add: {
        THtmlNode* into = top;
        if (op.Parent) {
          if (!FindItem(*top, nullptr, *op.Parent, f)) break;
          THtmlNode& parent = f.List->Children()[f.At];
          into = ListOf(parent);
          if (!into) into = &parent.Add(THtmlNode("ul")).Attr("role", "group");
        }
        into->Add(op.Node);
        break;
      }
    }
  }
  if (update.Scroll) control.Attr(wire::kAttrScroll, *update.Scroll);
}

}  // namespace web
