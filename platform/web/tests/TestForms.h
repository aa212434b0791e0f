// SPDX-License-Identifier: MIT
#pragma once
// Web forms for the web layer's tests, read from the embedded form files in forms/.
#include <atomic>
#include <string>
#include <vector>

#include "platform/web/AppForm.h"
#include "platform/web/RadioGroup.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"
#include "platform/web/TabControl.h"
#include "platform/web/TreeView.h"

namespace webtest {

class TTestForm : public web::TIWAppForm {
  CMP_CLASS(TTestForm, web::TIWAppForm)
 public:
  explicit TTestForm(cmp::TComponent* AOwner);
  ~TTestForm() override;

  void IWAppFormCreate(cmp::TObject* Sender);
  void IWAppFormRender(cmp::TObject* Sender);
  void btLoginClick(cmp::TObject* Sender);
  void btLogoutClick(cmp::TObject* Sender);
  void edNameAsyncKeyUp(cmp::TObject* Sender, cmp::TStringList* EventParams);
  void btFailAsyncClick(cmp::TObject* Sender, cmp::TStringList* EventParams);
  void btFailClick(cmp::TObject* Sender);
  void btSaveClick(cmp::TObject* Sender);
  void btOpenAsyncClick(cmp::TObject* Sender, cmp::TStringList* EventParams);
  void cbAgreeAsyncClick(cmp::TObject* Sender, cmp::TStringList* EventParams);
  // Off unless a test folds sessions.
  bool CanFold() const override { return canFold; }
  // A login kept beyond the controls: "user|device", where the device cookie the login came
  // with is the browser's own and the user decides what the form shows.
  std::string FoldState() const override;
  std::string FoldKey() const override { return loginUser; }
  void UnfoldState(const std::string& State) override;
  // The states forms were given back, fresh ones included, in order.
  static std::vector<std::string> TakeUnfolded();

  // The destructor leaves these controls alone; it only lowers the live count.
  web::TIWLabel* lbStatus = nullptr;
  web::TIWEdit* edName = nullptr;
  web::TIWEdit* edPass = nullptr;
  web::TIWButton* btLogin = nullptr;
  web::TIWButton* btLogout = nullptr;
  web::TIWButton* btFail = nullptr;
  web::TIWButton* btOpen = nullptr;
  web::TIWCheckBox* cbAgree = nullptr;
  web::TIWEdit* edCity = nullptr;
  web::TIWRegion* rgPanel = nullptr;
  web::TIWEdit* edInside = nullptr;

  int createCount = 0;
  int renderCount = 0;
  int loginClicks = 0;
  std::string seenName, seenPass;
  std::string loginUser, loginDevice;
  static std::atomic<int> liveForms;
  inline static std::atomic<bool> canFold{false};
};

class TSecondForm : public web::TIWAppForm {
  CMP_CLASS(TSecondForm, web::TIWAppForm)
 public:
  explicit TSecondForm(cmp::TComponent* AOwner);
  ~TSecondForm() override;
  void btCloseClick(cmp::TObject* Sender);
  void btCloseAsyncClick(cmp::TObject* Sender, cmp::TStringList* EventParams);
  void btDeeperClick(cmp::TObject* Sender);

  // Its caption grows by one "+" for each form opened from another through btDeeperClick.
  web::TIWLabel* lbDepth = nullptr;
  static std::atomic<int> liveForms;
};

// Fills its tree in the constructor, so a test finds five items in place before the form is shown.
class TWidgetsForm : public web::TIWAppForm {
  CMP_CLASS(TWidgetsForm, web::TIWAppForm)
 public:
  explicit TWidgetsForm(cmp::TComponent* AOwner);
  void tvItemsTreeItemClick(cmp::TObject* Sender, web::TIWTreeViewItem* ATreeViewItem);
  void rgKindClick(cmp::TObject* Sender);
  void btFirstAsyncClick(cmp::TObject* Sender, cmp::TStringList* EventParams);

  web::TIWTreeView* tvItems = nullptr;
  web::TIWTabControl* tabMain = nullptr;
  web::TIWTabPage* pgFirst = nullptr;
  web::TIWTabPage* pgSecond = nullptr;
  web::TIWEdit* edFirst = nullptr;
  web::TIWEdit* edSecond = nullptr;
  web::TIWRadioGroup* rgKind = nullptr;
  // Entries keep the order of the calls and no handler clears them, so a test can compare the
  // whole list or check that its size did not grow.
  std::vector<std::string> clicked;  // item names, radio choices, button clicks
};

}  // namespace webtest
