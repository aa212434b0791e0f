// SPDX-License-Identifier: MIT
#pragma once
// TIWTabControl and its pages. A page is a cmp::TTabSheet (so a form policy hides it through
// TabVisible) that carries a panel control holding the page's controls. Every page's controls
// stay in the page; switching tabs happens in the browser, which posts the active page with the
// next event, so nothing of a page is lost by switching.
#include <memory>
#include <string>

#include "platform/components/TabSheet.h"
#include "platform/web/Control.h"

namespace web {

class TIWTabControl;
class TIWTabPage;

// The container of a page's controls; created and owned by its page, never by a form.
class TIWTabPanel : public TIWControl {
  CMP_CLASS(TIWTabPanel, TIWControl)
 public:
  TIWTabPanel(cmp::TComponent* AOwner, TIWTabPage* page) : TIWControl(AOwner), FPage(page) {}
  explicit TIWTabPanel(cmp::TComponent* AOwner) : TIWControl(AOwner) {}
  TIWTabPage* Page() const { return FPage; }
  bool IsContainer() const override { return true; }

 protected:
  THtmlNode RenderElement(const TRenderContext& ctx) const override;
  bool IsPlaced() const override { return false; }
  // The tab control marks the panel's element as shown or hidden.
  bool RendersAlone() const override { return false; }

 private:
  TIWTabPage* FPage = nullptr;
};

// A page of a tab control.
class TIWTabPage : public cmp::TTabSheet {
  CMP_CLASS(TIWTabPage, cmp::TTabSheet)
 public:
  explicit TIWTabPage(cmp::TComponent* AOwner);
  ~TIWTabPage() override;

  std::string GetTitle() const { return FTitle; }
  void SetTitle(const std::string& v) {
    if (FTitle == v) return;
    FTitle = v;
    FPanel->Changed();  // marks the tab control, which renders the tab strip
  }
  TColor GetColor() const { return FPanel->GetColor(); }
  void SetColor(TColor v) { FPanel->SetColor(v); }
  void SetTabVisible(bool Value) override;
  void SetEnabled(bool Value) override;
  void SetName(const std::string& NewName) override;

  // The tab control the page is on, or null.
  TIWTabControl* TabControl() const;
  void SetTabControl(TIWTabControl* tc);
  TIWTabPanel* Panel() const { return FPanel.get(); }

  cmp::TComponent* GetParentComponent() const override;
  void SetParentComponent(cmp::TComponent* Parent) override;

 private:
  std::string FTitle;
  std::unique_ptr<TIWTabPanel> FPanel;
};

// A tab control: its pages, one shown at a time, the tabs as one tab stop.
class TIWTabControl : public TIWControl {
  CMP_CLASS(TIWTabControl, TIWControl)
 public:
  using TIWControl::TIWControl;

  int PageCount() const;
  TIWTabPage* Pages(int Index) const;
  // Index among the pages; -1 when there are none. A hidden active page shows the first visible.
  int64_t GetActivePage() const { return FActivePage; }
  void SetActivePage(int64_t v) { Set(FActivePage, v); }
  TColor GetActiveTabColor() const { return FActiveTabColor; }
  void SetActiveTabColor(TColor v) { Set(FActiveTabColor, v); }
  TColor GetInactiveTabColor() const { return FInactiveTabColor; }
  void SetInactiveTabColor(TColor v) { Set(FInactiveTabColor, v); }
  TIWFont* GetActiveTabFont() {
    Changed();
    return &FActiveTabFont;
  }
  TIWFont* GetInactiveTabFont() {
    Changed();
    return &FInactiveTabFont;
  }
  // The page shown: the active one when visible, else the first visible; -1 when none.
  int ShownPage() const;

  bool IsContainer() const override { return true; }
  bool HasInput() const override { return true; }
  void ReadPostedValue(const TPostedValues& values) override;

 protected:
  THtmlNode RenderElement(const TRenderContext& ctx) const override;

 private:
  std::string TabId(int page) const;  // the element of a page's tab, which names its panel
  int64_t FActivePage = 0;
  TColor FActiveTabColor = clNone;
  TColor FInactiveTabColor = clNone;
  TIWFont FActiveTabFont;
  TIWFont FInactiveTabFont;
};

}  // namespace web
