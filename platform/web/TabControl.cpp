// SPDX-License-Identifier: MIT
#include "platform/web/TabControl.h"

#include "platform/components/TextUtils.h"

namespace web {

// Shows a set of pages as a strip of tabs with one panel per page, and takes the chosen page back
// from the browser. There is no separate list of pages: they are found by walking the tab
// control's children for panels, and each panel leads back to its page. A page passes its name,
// visibility and enabled state on to its panel, so these should be set through the page. The shown
// index goes out in a hidden input and returns through ReadPostedValue.
CMP_REGISTER_CLASS(TIWTabPanel, b) {}

CMP_REGISTER_CLASS(TIWTabPage, b) {
  b.Text("Title", &TIWTabPage::GetTitle, &TIWTabPage::SetTitle, "");
  b.Integer("Color", &TIWTabPage::GetColor, &TIWTabPage::SetColor, clNone);
}

CMP_REGISTER_CLASS(TIWTabControl, b) {
  b.Integer("ActivePage", &TIWTabControl::GetActivePage, &TIWTabControl::SetActivePage, 0);
  b.Integer("ActiveTabColor", &TIWTabControl::GetActiveTabColor, &TIWTabControl::SetActiveTabColor,
            clNone);
  b.Integer("InactiveTabColor", &TIWTabControl::GetInactiveTabColor,
            &TIWTabControl::SetInactiveTabColor, clNone);
  b.Nested("ActiveTabFont", &TIWTabControl::GetActiveTabFont);
  b.Nested("InactiveTabFont", &TIWTabControl::GetInactiveTabFont);
}

THtmlNode TIWTabPanel::RenderElement(const TRenderContext& ctx) const {
  THtmlNode n("div");
  n.AddClass("ks-tabpage");
  RenderChildren(n, ctx);
  return n;
}

// The panel gets no owner, which leaves the unique_ptr as the one to delete it. It is given the
// page so that Pages() can get from a child panel to its page.
TIWTabPage::TIWTabPage(cmp::TComponent* AOwner)
    : TTabSheet(AOwner), FPanel(std::make_unique<TIWTabPanel>(nullptr, this)) {}

TIWTabPage::~TIWTabPage() { FPanel.reset(); }

void TIWTabPage::SetTabVisible(bool Value) {
  TTabSheet::SetTabVisible(Value);
  FPanel->SetVisible(Value);
}

void TIWTabPage::SetEnabled(bool Value) {
  TTabSheet::SetEnabled(Value);
  FPanel->SetEnabled(Value);
}

void TIWTabPage::SetName(const std::string& NewName) {
  // The base goes first, so a name it rejects with an exception never reaches the panel.
  TTabSheet::SetName(NewName);
  FPanel->SetName(NewName);
}

TIWTabControl* TIWTabPage::TabControl() const {
  // The page stores no link of its own; the panel's parent is the only record of where it is
  // placed.
  return dynamic_cast<TIWTabControl*>(FPanel->GetParent());
}

void TIWTabPage::SetTabControl(TIWTabControl* tc) { FPanel->SetParent(tc); }

cmp::TComponent* TIWTabPage::GetParentComponent() const { return TabControl(); }

void TIWTabPage::SetParentComponent(cmp::TComponent* Parent) {
  auto* tc = dynamic_cast<TIWTabControl*>(Parent);
  // A null parent is allowed and takes the page off its tab control. The check comes before the
  // move, so a wrong parent leaves the page where it was.
  if (Parent && !tc)
    throw cmp::EComponentError(GetName() + " can only be placed on a tab control");
  SetTabControl(tc);
}

int TIWTabControl::PageCount() const {
  int n = 0;
  for (const TIWControl* c : Controls())
    if (dynamic_cast<const TIWTabPanel*>(c)) ++n;
  return n;
}

TIWTabPage* TIWTabControl::Pages(int Index) const {
  // Counts panels only: with the children panel, label, panel, index 1 is the second panel. A
  // negative index or one past the last panel throws.
  int n = 0;
  for (TIWControl* c : Controls())
    if (auto* p = dynamic_cast<TIWTabPanel*>(c))
      if (n++ == Index) return p->Page();
  throw cmp::EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

int TIWTabControl::ShownPage() const {
  int count = PageCount();
  // The range is tested before the cast and before Pages(), which would throw. FActivePage itself
  // is left alone, so a page hidden for a while is shown again once visible. With page 2 active
  // but hidden and page 0 hidden, the answer is 1 if that page is visible.
  if (FActivePage >= 0 && FActivePage < count && Pages(static_cast<int>(FActivePage))->GetTabVisible())
    return static_cast<int>(FActivePage);
  for (int i = 0; i < count; ++i)
    if (Pages(i)->GetTabVisible()) return i;
  return -1;
}

void TIWTabControl::ReadPostedValue(const TPostedValues& values) {
  auto it = values.find(HTMLName());
  if (it == values.end()) return;
  // Text that is not a number becomes -1 and fails the range test below, leaving the active page
  // unchanged.
  int64_t i = cmp::StrToIntDef(it->second, -1);
  // Only a page the user could switch to.
  if (i >= 0 && i < PageCount() && Pages(static_cast<int>(i))->GetTabVisible() &&
      Pages(static_cast<int>(i))->GetEnabled())
    SetActivePage(i);
}

std::string TIWTabControl::TabId(int i) const { return HTMLName() + "_tab" + std::to_string(i); }

THtmlNode TIWTabControl::RenderElement(const TRenderContext& ctx) const {
  THtmlNode n("div");
  n.Attr(wire::kAttrTabs, "1");
  n.Style("overflow", "hidden");
  int shown = ShownPage();
  THtmlNode& state = n.Add(THtmlNode("input"));
  state.Attr("type", "hidden");
  state.Attr("name", HTMLName());
  // This is the page really shown, not FActivePage, so a post can make the fallback page the
  // active one. With no visible page it is -1, which is ignored on return.
  state.Attr("value", std::to_string(shown));
  THtmlNode& strip = n.Add(THtmlNode("div"));
  strip.AddClass(wire::kClassTabStrip);
  strip.Attr("role", "tablist");
  int count = PageCount();
  for (int i = 0; i < count; ++i) {
    const TIWTabPage* page = Pages(i);
    // A hidden page gets no tab but keeps its index, so the tabs may be numbered 0, 2.
    if (!page->GetTabVisible()) continue;
    bool active = i == shown;
    THtmlNode& tab = strip.Add(THtmlNode("span"));
    tab.AddClass(wire::kClassTab);
    if (active) tab.AddClass(wire::kClassTabActive);
    tab.Attr(wire::kAttrPage, std::to_string(i));
    tab.Attr("id", TabId(i));
    tab.Attr("role", "tab");
    tab.Attr("aria-selected", active ? "true" : "false");
    tab.Attr("aria-controls", page->Panel()->HTMLName());
    const bool off = !page->GetEnabled() || !IsEnabledInPage();
    if (off) tab.Attr(wire::kAttrDisabled, "1").Attr("aria-disabled", "true");
    // Both looks travel with every tab, so the browser can switch without asking.
    std::string activeCss, inactiveCss;
    {
      // Scratch elements that only collect the CSS text; they are never added to the page.
      THtmlNode a("x"), b("x");
      FActiveTabFont.ApplyTo(a);
      if (auto c = ColorToCss(FActiveTabColor); !c.empty()) a.Style("background-color", c);
      FInactiveTabFont.ApplyTo(b);
      if (auto c = ColorToCss(FInactiveTabColor); !c.empty()) b.Style("background-color", c);
      activeCss = a.StyleText();
      inactiveCss = b.StyleText();
    }
    tab.Attr(wire::kAttrActiveStyle, activeCss);
    tab.Attr(wire::kAttrInactiveStyle, inactiveCss);
    // One tab stop, on the shown tab; the arrow keys move between the others.
    if (!off) tab.Attr("tabindex", active ? std::to_string(TabIndexOf(ctx, *this)) : "-1");
    // The starting style equals the attribute for the tab's current state, so switching away and
    // back restores the same look.
    tab.MutableStyle() = active ? activeCss : inactiveCss;
    tab.AddText(page->GetTitle());
  }
  for (int i = 0; i < count; ++i) {
    const TIWTabPage* page = Pages(i);
    THtmlNode panel = page->Panel()->Render(ctx);
    panel.Attr(wire::kAttrPage, std::to_string(i));
    panel.Attr("role", "tabpanel");
    // A hidden page has no tab element, so a reference to its id would lead nowhere.
    if (page->GetTabVisible()) panel.Attr("aria-labelledby", TabId(i));
    // The other panels are still sent, only hidden, so their inputs stay in the page. When the
    // shown index is -1, every panel is hidden.
    if (i != shown) panel.Flag("hidden");
    n.Add(std::move(panel));
  }
  return n;
}

}  // namespace web
