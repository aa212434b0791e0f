// SPDX-License-Identifier: MIT
#pragma once
// Small classes for the design-time tests: a form, controls with a place and a caption, a
// container, a component that refers to another, and a font stored inside.
#include "platform/components/Classes.h"
#include "platform/components/Collections.h"
#include "platform/components/ComponentRef.h"
#include "platform/components/StringList.h"
#include "platform/designer/Designer.h"

namespace dsgntest {

// Counts live components, so a failed read can be shown to leave none behind.
struct TLiveCount {
  static int& Value() {
    // A static inside an inline member function is one object for the whole program, so both test
    // files and the class definitions count in the same place.
    static int n = 0;
    return n;
  }
};

// Stands in for any form class no package knows. Its constructor and destructor keep the live
// count balanced, as in the other components here.
class TDtForm : public cmp::TComponent {
  CMP_CLASS(TDtForm, cmp::TComponent)
  explicit TDtForm(cmp::TComponent* o) : TComponent(o) { ++TLiveCount::Value(); }
  ~TDtForm() override { --TLiveCount::Value(); }
  std::string GetTitle() const { return FTitle; }
  void SetTitle(const std::string& v) { FTitle = v; }
  int64_t GetWidth() const { return FWidth; }
  void SetWidth(int64_t v) { FWidth = v; }
  cmp::TNotifyEvent GetOnCreate() const { return FOnCreate; }
  void SetOnCreate(cmp::TNotifyEvent v) { FOnCreate = std::move(v); }
  std::string FTitle;
  int64_t FWidth = 0;
  cmp::TNotifyEvent FOnCreate;
};

// A persistent object but no component: it has no owner and is left out of the live count.
// Controls hold it by value.
class TDtFont : public cmp::TPersistent {
  CMP_CLASS(TDtFont, cmp::TPersistent)
  std::string GetName() const { return FName; }
  void SetName(const std::string& v) { FName = v; }
  int64_t GetSize() const { return FSize; }
  void SetSize(int64_t v) { FSize = v; }
  std::string FName = "Arial";
  int64_t FSize = 10;
};

class TDtItem : public cmp::TCollectionItem {
  CMP_CLASS(TDtItem, cmp::TCollectionItem)
  explicit TDtItem(cmp::TCollection* c) : TCollectionItem(c) {}
  std::string GetTitle() const { return FTitle; }
  void SetTitle(const std::string& v) { FTitle = v; }
  std::string FTitle;
};

// The names registered for Align are listed in this order, so alNone, alLeft and alRight stand for
// 0, 1 and 2. A new enumerator needs its name at the same position there.
enum TDtAlign { alNone, alLeft, alRight };

// Carries one property of each kind the editors and the form reader handle: number, text, boolean,
// enum, nested object, collection, string list and event. The parent is kept apart from the owner
// passed to the constructor.
class TDtControl : public cmp::TComponent {
  CMP_CLASS(TDtControl, cmp::TComponent)
  explicit TDtControl(cmp::TComponent* o) : TComponent(o), FItems(TDtItem::StaticClass()) {
    ++TLiveCount::Value();
  }
  ~TDtControl() override;
  int64_t GetLeft() const { return FLeft; }
  void SetLeft(int64_t v) { FLeft = v; }
  int64_t GetTop() const { return FTop; }
  void SetTop(int64_t v) { FTop = v; }
  int64_t GetWidth() const { return FWidth; }
  void SetWidth(int64_t v) { FWidth = v; }
  int64_t GetHeight() const { return FHeight; }
  void SetHeight(int64_t v) { FHeight = v; }
  std::string GetCaption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  TDtAlign GetAlign() const { return FAlign; }
  void SetAlign(TDtAlign v) { FAlign = v; }
  // Font, Items and Lines have no setter: callers get a pointer to the member, change it in place
  // and must not delete it. It is valid as long as the control lives.
  TDtFont* GetFont() { return &FFont; }
  cmp::TCollection* GetItems() { return &FItems; }
  cmp::TStringList* GetLines() { return &FLines; }
  cmp::TNotifyEvent GetOnClick() const { return FOnClick; }
  void SetOnClick(cmp::TNotifyEvent v) { FOnClick = std::move(v); }

  // SetParentComponent asks this of the proposed parent, so a class that may hold other controls
  // has to override it.
  virtual bool IsContainer() const { return false; }
  // Null for a control that sits directly on the form, since SetParentComponent does not take the
  // form itself.
  cmp::TComponent* GetParentComponent() const override { return FParent; }
  void SetParentComponent(cmp::TComponent* p) override;
  void Loaded() override {
    inherited::Loaded();
    ++FLoadedRuns;  // designing never runs it
  }

  // These must equal the defaults given at registration; otherwise a new control would not start
  // out at its published defaults.
  int64_t FLeft = 0, FTop = 0, FWidth = 75, FHeight = 25;
  std::string FCaption;
  bool FVisible = true;
  TDtAlign FAlign = alNone;
  TDtFont FFont;
  cmp::TCollection FItems;
  cmp::TStringList FLines;
  cmp::TNotifyEvent FOnClick;
  // Typed as plain TComponent, so the container rule is kept by SetParentComponent alone and a
  // direct assignment would bypass it.
  cmp::TComponentRef<cmp::TComponent> FParent{this};
  int FLoadedRuns = 0;
};

// Adds no properties of its own; what sets it apart from a button is that controls may be placed
// in it.
class TDtPanel : public TDtControl {
  CMP_CLASS(TDtPanel, TDtControl)
  using TDtControl::TDtControl;
  bool IsContainer() const override { return true; }
};

class TDtButton : public TDtControl {
  CMP_CLASS(TDtButton, TDtControl)
  using TDtControl::TDtControl;
};

// Refers to a control; the removal notification clears it.
class TDtLink : public cmp::TComponent {
  CMP_CLASS(TDtLink, cmp::TComponent)
  explicit TDtLink(cmp::TComponent* o) : TComponent(o) { ++TLiveCount::Value(); }
  ~TDtLink() override { --TLiveCount::Value(); }
  TDtControl* GetControl() const { return FControl; }
  void SetControl(TDtControl* c) { FControl = c; }
  cmp::TComponentRef<TDtControl> FControl{this};
};

// A designer over a plain form, recording what editors ask of it.
class TTestDesigner : public dsgn::IDesigner {
 public:
  // Keeps only a pointer to the root and does not own it, so the root has to outlive the designer.
  explicit TTestDesigner(cmp::TComponent* root) : FRoot(root) {}
  cmp::TComponent* GetRoot() const override { return FRoot; }
  std::vector<cmp::TPersistent*> GetSelections() const override { return selection; }
  // Replaces the whole selection with this one object; tests that need several fill the vector
  // themselves.
  void SelectComponent(cmp::TPersistent* p) override { selection = {p}; }
  // Counts calls rather than setting a flag, so a test can tell one notification for a whole
  // selection from one for each object.
  void Modified() override { ++modified; }
  void ShowProperty(const std::string& name) override { shown.push_back(name); }

  std::vector<cmp::TPersistent*> selection;
  int modified = 0;
  std::vector<std::string> shown;

 private:
  cmp::TComponent* FRoot;
};

}  // namespace dsgntest
