// SPDX-License-Identifier: MIT
#include "platform/web/Control.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/web/AppForm.h"
#include "platform/web/TabControl.h"

namespace web {

// Holds what visual controls share: published properties, the tree of containers, rendering and
// event dispatch. Setters that alter the output end in Changed, which drops the kept HTML and
// reports to the form, or to the parent when the control does not render alone. Render takes the
// derived class's element and adds id, classes, placement and hint. Containers keep their children
// sorted by tab order, which SetParent and SetTabOrder restore after a change. Events are looked
// up in the control's own slot list, both to mark the page and to run a handler.
CMP_REGISTER_CLASS(TIWControl, b) {
  b.Integer("Left", &TIWControl::GetLeft, &TIWControl::SetLeft, 0);
  b.Integer("Top", &TIWControl::GetTop, &TIWControl::SetTop, 0);
  b.Integer("Width", &TIWControl::GetWidth, &TIWControl::SetWidth, 0);
  b.Integer("Height", &TIWControl::GetHeight, &TIWControl::SetHeight, 0);
  b.Boolean("Visible", &TIWControl::GetVisible, &TIWControl::SetVisible, true);
  b.Boolean("Enabled", &TIWControl::GetEnabled, &TIWControl::SetEnabled, true);
  b.Text("Hint", &TIWControl::GetHint, &TIWControl::SetHint, "");
  b.Boolean("ShowHint", &TIWControl::GetShowHint, &TIWControl::SetShowHint, true);
  b.Integer("TabOrder", &TIWControl::GetTabOrder, &TIWControl::SetTabOrder, -1);
  b.Integer("Color", &TIWControl::GetColor, &TIWControl::SetColor, clNone);
  b.Nested("Font", static_cast<TIWFont* (TIWControl::*)()>(&TIWControl::GetFont));
  b.Text("Css", &TIWControl::GetCss, &TIWControl::SetCss, "");
}

TIWControl::TIWControl(cmp::TComponent* AOwner) : TComponent(AOwner) {}

TIWControl::~TIWControl() {
  // The children are not owned here and may outlive this container, so their back pointers are
  // cleared.
  for (TIWControl* c : FControls) c->FParent = nullptr;
  FControls.clear();
  SetParent(nullptr);
  // Comes last, because SetParent above can itself report a change of this control to the form.
  if (FChangedIn) FChangedIn->ControlGone(this);
}

namespace {
// The form whose page shows the control: its owner's, or its container's (a tab page's panel
// belongs to no form itself).
TIWAppForm* FormOf(const TIWControl* c) {
  for (; c; c = c->GetParent())
    if (auto* f = dynamic_cast<TIWAppForm*>(c->Owner())) return f;
  return nullptr;
}
}  // namespace

// Marks the control at the ask, since the font is made without a link back to it. Ask again for
// each later change instead of keeping the pointer. On a non-const control, even a plain read
// picks this overload and marks it.
TIWFont* TIWControl::GetFont() {
  Changed();
  if (!FFont) FFont = std::make_unique<TIWFont>();
  return FFont.get();
}

const TIWFont* TIWControl::GetFont() const {
  static const TIWFont unset;
  return FFont ? FFont.get() : &unset;
}

// The kept HTML goes first, before any return, so a control already on the form's list loses it
// too. A control that does not render alone passes the change up until an ancestor does. Without a
// form, nothing is reported.
void TIWControl::Changed() {
  FKeptHtml.reset();
  if (FChangedIn) return FChangedIn->BodyChanged();
  if (!RendersAlone() && FParent) return FParent->Changed();
  if (TIWAppForm* f = FormOf(this)) f->ControlChanged(this);
}

void TIWControl::ChangedWithChildren() {
  Changed();
  for (TIWControl* c : FControls) c->ChangedWithChildren();
}

void TIWControl::SetEnabled(bool v) {
  if (FEnabled == v) return;
  FEnabled = v;
  ChangedWithChildren();
}

void TIWControl::SetTabOrder(int64_t v) {
  if (FTabOrder == v) return;
  FTabOrder = v;
  Changed();
  // The page holds the controls in their tab sequence, so the container's order changes.
  if (FParent) {
    SortByTabOrder(FParent->FControls);
    FParent->Changed();
  }
  if (TIWAppForm* f = FormOf(this)) {
    f->TabsChanged();
    // Only a control directly on the form alters the form's own order; for a placed one the parent
    // was marked above.
    if (!FParent) f->IndexChanged(true);
  }
}

void TIWControl::SetBounds(int64_t l, int64_t t, int64_t w, int64_t h) {
  SetLeft(l);
  SetTop(t);
  SetWidth(w);
  SetHeight(h);
}

void TIWControl::SetName(const std::string& NewName) {
  if (NewName == GetName()) return;
  TComponent::SetName(NewName);
  // The id changes, and with it the container's marker of the control.
  Changed();
  if (FParent) FParent->Changed();
  if (TIWAppForm* f = FormOf(this)) f->IndexChanged(FParent == nullptr);
}

// The check runs before the store, so a refused list leaves the old one in place. "btn wide"
// passes, "a.b" throws, and an empty text clears the list.
void TIWControl::SetCss(const std::string& v) {
  // Class names only: letters, digits, '-', '_' and blanks between names.
  for (char c : v)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '-' || c == '_' || c == ' '))
      throw cmp::EPropertyError("Invalid CSS class list \"" + v + "\"");
  Set(FCss, v);
}

// Moves the control between containers, or to the top level for null. The walk up from the new
// parent refuses a cycle before anything has changed. Both the old and the new place are marked,
// as each gains or loses a child.
void TIWControl::SetParent(TIWControl* p) {
  if (p == FParent) return;
  for (TIWControl* a = p; a; a = a->FParent)
    if (a == this) throw cmp::EComponentError("A control cannot be placed in itself");
  // The containers' markers of their children change; so does the page's for the top level.
  auto mark = [this](TIWControl* container) {
    if (container)
      container->Changed();
    else if (TIWAppForm* f = FormOf(this))
      f->IndexChanged(true);
  };
  mark(FParent);
  if (FParent) {
    auto& v = FParent->FControls;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  FParent = p;
  if (p) {
    p->FControls.push_back(this);
    SortByTabOrder(p->FControls);
  }
  mark(p);
  Changed();
  if (TIWAppForm* f = FormOf(this)) f->TabsChanged();
}

cmp::TComponent* TIWControl::GetParentComponent() const {
  // A control on a tab page sits in the page's panel; form files name the page.
  if (auto* panel = dynamic_cast<const TIWTabPanel*>(FParent)) return panel->Page();
  return FParent;
}

// The reverse of GetParentComponent: a tab page is replaced by its panel. Null takes the control
// out of its container. The container check is made here only; SetParent does not ask IsContainer.
void TIWControl::SetParentComponent(cmp::TComponent* p) {
  if (auto* page = dynamic_cast<TIWTabPage*>(p)) p = page->Panel();
  auto* c = dynamic_cast<TIWControl*>(p);
  if (p && (!c || !c->IsContainer()))
    throw cmp::EComponentError(GetName() + " cannot be placed in " +
                               (p->GetName().empty() ? p->ClassName() : p->GetName()));
  SetParent(c);
}

// Looks at the direct owner only, unlike FormOf, which also climbs the containers; null when the
// owner is no form.
TIWAppForm* TIWControl::ParentForm() const { return dynamic_cast<TIWAppForm*>(Owner()); }

bool TIWControl::IsShowing() const {
  if (!FVisible) return false;
  for (const TIWControl* c = this; c->FParent; c = c->FParent)
    if (!c->FParent->FVisible || !c->FParent->IsChildShowing(c)) return false;
  return true;
}

bool TIWControl::IsEnabledInPage() const {
  for (const TIWControl* c = this; c; c = c->FParent)
    if (!c->FEnabled) return false;
  return true;
}

bool TIWControl::TakesPostedValue() const {
  return HasInput() && IsShowing() && IsEnabledInPage() && !IsReadOnly();
}

THtmlNode TIWControl::Render(const TRenderContext& ctx) const {
  if (!FVisible && !ctx.RenderInvisible) {
    // Keeps its place in the page, so an asynchronous answer can show it later.
    THtmlNode n("span");
    n.Attr("id", HTMLName());
    n.Flag("hidden");
    n.SetControl(this);
    return n;
  }
  THtmlNode n = RenderElement(ctx);
  n.Attr("id", HTMLName());
  n.SetControl(this);
  n.AddClass(ClassName());
  if (!FCss.empty()) n.AddClass(FCss);
  if (IsPlaced()) {
    std::string& css = n.MutableStyle();
    auto px = [&css](const char* name, int64_t v) {
      // The longest int64_t takes 20 characters with its sign, so the conversion cannot run out of
      // room.
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v);
      css.append(name).append(buf, r.ptr).append("px;");
    };
    css.append("position:absolute;");
    px("left:", FLeft);
    px("top:", FTop);
    // A size of 0 or less is left out, so the element's own size applies. Left 8, Top 0, Width
    // 120, Height 0 appends "position:absolute;left:8px;top:0px;width:120px;".
    if (FWidth > 0) px("width:", FWidth);
    if (FHeight > 0) px("height:", FHeight);
  }
  if (FFont) FFont->ApplyTo(n);
  if (std::string bg = ColorToCss(FColor); !bg.empty()) n.Style("background-color", bg);
  // Reached for an invisible control only under RenderInvisible: it is rendered in full, but
  // hidden.
  if (!FVisible) n.Flag("hidden");
  if (ctx.ShowHint && FShowHint && !FHint.empty()) n.Attr("title", FHint);
  return n;
}

void TIWControl::RenderChildren(THtmlNode& into, const TRenderContext& ctx) const {
  into.Children().reserve(into.Children().size() + FControls.size());
  // A child that does not render alone is written in place even with Holes set, because its
  // changes mark this container, not the child.
  for (const TIWControl* c : FControls)
    into.Add(ctx.Holes && c->RendersAlone() ? THtmlNode::Hole(c) : c->Render(ctx));
}

namespace {
// The result points into the array behind the span, so what Events() returns must outlive the
// call.
const TIWEventSlot* FindSlot(std::span<const TIWEventSlot> slots, std::string_view kind, bool async) {
  for (const TIWEventSlot& s : slots)
    if (s.Kind == kind && s.Async == async) return &s;
  return nullptr;
}
}  // namespace

bool TIWControl::HasEvent(std::string_view kind, bool async) const {
  const TIWEventSlot* s = FindSlot(Events(), kind, async);
  return s && s->Assigned(*this);
}

void TIWControl::DoEvent(std::string_view kind, bool async, cmp::TStringList& params) {
  const TIWEventSlot* s = FindSlot(Events(), kind, async);
  if (s && s->Assigned(*this)) s->Run(*this, params);
}

bool TIWControl::MarkEvent(THtmlNode& n, std::string_view attr, std::string_view kind) const {
  // The asynchronous handler wins: the page posts one way only.
  for (bool async : {true, false})
    if (HasEvent(kind, async)) {
      n.Attr(attr, wire::Mode(async));
      return true;
    }
  return false;
}

// The part's element does not carry the control's id, so it names the control, the kind and the
// parameter itself. Without a handler the element is left untouched.
bool TIWControl::MarkPart(THtmlNode& n, std::string_view kind, const std::string& param) const {
  if (!MarkEvent(n, wire::kAttrClick, kind)) return false;
  n.Attr(wire::kAttrKind, std::string(kind));
  n.Attr(wire::kAttrParam, param);
  n.Attr(wire::kAttrFor, HTMLName());
  n.Attr(wire::kAttrNoValidate, "1");
  return true;
}

// A negative order counts as the largest key: orders 2, -1, 0, -1 become 0, 2, -1, -1. The sort
// must be stable, so that controls with equal keys keep the order they were placed in.
void SortByTabOrder(std::vector<TIWControl*>& level) {
  std::stable_sort(level.begin(), level.end(), [](const TIWControl* a, const TIWControl* b) {
    auto key = [](const TIWControl* c) {
      return c->GetTabOrder() < 0 ? INT64_MAX : c->GetTabOrder();
    };
    return key(a) < key(b);
  });
}

namespace {
// Takes the list by value, as it sorts its own copy. Each number is the count so far plus one,
// given before going into the children: a button of order 0 and a panel of order 1 holding an edit
// get 1, 2 and 3.
void Number(std::vector<TIWControl*> level, TTabIndexes& out) {
  SortByTabOrder(level);
  for (TIWControl* c : level) {
    out.emplace(c, static_cast<int>(out.size()) + 1);
    if (!c->Controls().empty()) Number(c->Controls(), out);
  }
}
}  // namespace

TTabIndexes TabSequence(const std::vector<TIWControl*>& topControls) {
  TTabIndexes out;
  Number(topControls, out);
  return out;
}

int TabIndexOf(const TRenderContext&, const TIWControl&) { return 0; }

}  // namespace web
