#include "platform/web/PageDiff.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>

#include "platform/web/AppForm.h"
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

void TPageDiff::Note(const THtmlNode& n) {
  auto* c = const_cast<TIWControl*>(n.Control());
  c->FShownHash = ShallowHash(n);
  c->FShownEpoch = FEpoch;
}

void TPageDiff::NoteTree(const THtmlNode& n) {
  if (n.Control()) Note(n);
  for (const THtmlNode& c : n.Children()) NoteTree(c);
}

void TPageDiff::ClearChanged(TIWAppForm& form) {
  for (TIWControl* c : form.FChanged) c->FChangedIn = nullptr;
  form.FChanged.clear();
  form.FPageChanged = false;
  form.FAllChanged = false;
}

void TPageDiff::Baseline(TIWAppForm& form) {
  FEpoch = NextEpoch();
  form.RefreshTabs();
  THtmlNode body = form.RenderBody();
  FPageHash = ShallowHash(body);
  for (const THtmlNode& c : body.Children()) NoteTree(c);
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
  TRenderContext ctx = form.RenderContext();
  // Only the controls the post changed (or that show outside state) can differ from their hash.
  for (TIWControl* c : posted)
    if (c->FChangedIn || c->Volatile()) NotePosted(c->Render(ctx), true);
}

// The posted control as the browser shows it, with the parts of its children's elements that
// it renders itself (a tab control shows the posted page and hides the others).
void TPageDiff::NotePosted(const THtmlNode& n, bool top) {
  if (n.Control() && (top || !n.Control()->RendersAlone())) Note(n);
  else if (n.Control()) return;
  for (const THtmlNode& c : n.Children()) NotePosted(c, false);
}

// Every control of a fresh rendering against its hash: the answer when everything may have
// changed, and the check of the marked answer.
void TPageDiff::WalkWhole(const THtmlNode& n, bool sent, std::vector<const THtmlNode*>& out) const {
  if (n.Control() && !sent) {
    const TIWControl* c = n.Control();
    if (c->FShownEpoch != FEpoch || c->FShownHash != ShallowHash(n)) {
      out.push_back(&n);
      sent = true;  // its children travel with it
    }
  }
  for (const THtmlNode& c : n.Children()) WalkWhole(c, sent, out);
}

bool TPageDiff::Finish(TIWAppForm& form, TUpdates& updates) {
  form.RefreshTabs();
  TRenderContext ctx = form.RenderContext();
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
      THtmlNode n = c->Render(ctx);
      if (c->FShownEpoch == FEpoch && c->FShownHash == ShallowHash(n)) continue;
      sent.push_back(c);
      sentNodes.push_back(std::move(n));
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
    for (const THtmlNode& c : whole.Body.Children()) WalkWhole(c, false, whole.Sent);
    if (all) {
      for (const THtmlNode* n : whole.Sent) sentNodes.push_back(*n);
    } else {
      bool same = whole.Sent.size() == sentNodes.size();
      for (size_t i = 0; same && i < sentNodes.size(); ++i)
        same = ToHtml(*whole.Sent[i]) == ToHtml(sentNodes[i]);
      if (!same) {
        std::cerr << "page diff of " << form.ClassName() << ": the marked controls [";
        for (const THtmlNode& n : sentNodes) std::cerr << " " << IdOf(n);
        std::cerr << " ] differ from the changed ones [";
        for (const THtmlNode* n : whole.Sent) std::cerr << " " << IdOf(*n);
        std::cerr << " ]: a change marked nothing\n";
        std::abort();
      }
    }
  }

  for (const THtmlNode& n : sentNodes) {
    updates.emplace_back(IdOf(n), ToHtml(n));
    NoteTree(n);
  }
  FKnown = true;
  return true;
}

}  // namespace web
