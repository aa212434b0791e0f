// SPDX-License-Identifier: MIT
#pragma once
// Small component classes with published properties, for the component model's tests.
#include "platform/components/Classes.h"
#include "platform/components/Collections.h"
#include "platform/components/ComponentRef.h"
#include "platform/components/StringList.h"

namespace cmptest {

// Holds a reference to another component and records every removal it hears.
class TRefHolder : public cmp::TComponent {
  CMP_CLASS(TRefHolder, cmp::TComponent)
  using TComponent::TComponent;
  cmp::TComponent* GetRef() const { return FRef; }
  void SetRef(cmp::TComponent* v) { FRef = v; }
  void Notification(cmp::TComponent* c, cmp::TOperation op) override {
    inherited::Notification(c, op);
    // These are bare addresses that may outlive their components, so compare them but do not
    // dereference them.
    if (op == cmp::opRemove) removals.push_back(c);
  }
  void Loaded() override {
    inherited::Loaded();
    // A count rather than a flag, so that a test can tell a repeated call from a single one.
    ++loadedCount;
  }
  std::vector<cmp::TComponent*> removals;
  int loadedCount = 0;

 private:
  cmp::TComponentRef<cmp::TComponent> FRef{this};
};

// A group of properties that TWidget holds by value, so it lives exactly as long as its widget and
// GetOptions can hand out its address.
class TOptions : public cmp::TPersistent {
  CMP_CLASS(TOptions, cmp::TPersistent)
  std::string GetColumn() const { return FColumn; }
  void SetColumn(const std::string& v) { FColumn = v; }
  cmp::TComponent* GetSource() const { return FSource; }
  void SetSource(cmp::TComponent* v) { FSource = v; }
  cmp::TNotifyEvent GetOnChange() const { return FOnChange; }
  void SetOnChange(cmp::TNotifyEvent v) { FOnChange = std::move(v); }

  // Equals the value registered for Column; keep the two in step.
  std::string FColumn = "UserName";
  cmp::TComponent* FSource = nullptr;
  cmp::TNotifyEvent FOnChange;
};

class TItem : public cmp::TCollectionItem {
  CMP_CLASS(TItem, cmp::TCollectionItem)
  explicit TItem(cmp::TCollection* c) : TCollectionItem(c) {}
  std::string GetTitle() const { return FTitle; }
  void SetTitle(const std::string& v) { FTitle = v; }
  // Callers edit the list in place through this pointer, which is valid only while the item lives.
  cmp::TStringList* GetNames() { return &FNames; }
  // Follows the title, so it is empty until a title is set.
  std::string GetDisplayName() const override { return FTitle; }
  // Copies title and names from another TItem or a class derived from it. Any other source, null
  // included, fails the cast and is left to the base class.
  void Assign(const cmp::TPersistent* s) override {
    if (auto* o = dynamic_cast<const TItem*>(s)) {
      FTitle = o->FTitle;
      FNames.Assign(&o->FNames);
      return;
    }
    TCollectionItem::Assign(s);
  }
  std::string FTitle;
  cmp::TStringList FNames;
};

// The values run from 0 to 2 in this order, and the registration lists their names by the same
// positions.
enum TMode { mdOff, mdOn, mdAuto };

// Adds properties of many kinds to the reference and the removal record it inherits from
// TRefHolder. The constructor gives FItems the class of TItem, which ties the collection to that
// item type.
class TWidget : public TRefHolder {
  CMP_CLASS(TWidget, TRefHolder)
  explicit TWidget(cmp::TComponent* owner) : TRefHolder(owner), FItems(TItem::StaticClass()) {}
  std::string GetCaption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  int64_t GetWidth() const { return FWidth; }
  void SetWidth(int64_t v) { FWidth = v; }
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool GetSecret() const { return FSecret; }
  void SetSecret(bool v) { FSecret = v; }
  TMode GetMode() const { return FMode; }
  void SetMode(TMode v) { FMode = v; }
  double GetRatio() const { return FRatio; }
  void SetRatio(double v) { FRatio = v; }
  TOptions* GetOptions() { return &FOptions; }
  cmp::TCollection* GetItems() { return &FItems; }
  cmp::TStringList* GetLines() { return &FLines; }
  cmp::TNotifyEvent GetOnClick() const { return FOnClick; }
  void SetOnClick(cmp::TNotifyEvent v) { FOnClick = std::move(v); }
  // The parent is kept apart from the owner passed to the constructor: it stays null until
  // SetParentComponent is called, and the widget does not own it.
  cmp::TComponent* GetParentComponent() const override { return FParent; }
  void SetParentComponent(cmp::TComponent* p) override { FParent = p; }

  std::string FCaption;
  int64_t FWidth = 100;
  bool FVisible = true;
  bool FSecret = false;
  TMode FMode = mdAuto;
  double FRatio = 0;
  TOptions FOptions;
  cmp::TCollection FItems;
  cmp::TStringList FLines;
  cmp::TNotifyEvent FOnClick;
  cmp::TComponent* FParent = nullptr;
};

// A root form with a published field and handler.
class TTestForm : public cmp::TComponent {
  CMP_CLASS(TTestForm, cmp::TComponent)
  using TComponent::TComponent;
  // Destroys the owned components while btOk and clicks still exist; a base destructor runs only
  // after the members of this class are gone.
  ~TTestForm() override { DestroyComponents(); }
  void btOkClick(cmp::TObject* Sender) { clicks.push_back(Sender); }
  // Takes an int besides the sender, so the form publishes handlers of two different signatures.
  void OnOther(cmp::TObject*, int) {}
  // Null until something sets it, by the published name or directly.
  TWidget* btOk = nullptr;
  std::vector<cmp::TObject*> clicks;
};

}  // namespace cmptest
