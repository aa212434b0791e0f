// SPDX-License-Identifier: MIT
#pragma once
// A host page for the form policy dialog, like the demo's: edits and buttons protected by a
// form policy whose rows live in the permission table, the dialog, and a button that opens it.
#include <memory>
#include <string>

#include "SecFixture.h"
#include "platform/data/DB.h"
#include "platform/web/AppForm.h"
#include "platform/web/StdCtrls.h"
#include "webui/uIWFormPolicyDlg.h"

namespace webuitest {

// A component that can only be made read-only.
class TReadOnlyThing : public cmp::TComponent {
  CMP_CLASS(TReadOnlyThing, cmp::TComponent)
  using TComponent::TComponent;
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  bool FReadOnly = false;
};

// Components in this order: edName, edPass (edits), btLogin (button), dsLocal (a data source:
// no Enabled, Visible or ReadOnly), rdNote (ReadOnly only), FormPolicy, PolicyDlg,
// btFormPolicy (button), lbRows (label). The tables and the manager live in Host.
class TPolicyHostPage : public web::TIWAppForm {
  CMP_CLASS(TPolicyHostPage, web::TIWAppForm)
 public:
  explicit TPolicyHostPage(cmp::TComponent* AOwner);
  ~TPolicyHostPage() override;

  static std::string ConnectionString;

  // The permission table's rows as "Permission|Items|Action|FormName" lines.
  std::string PermissionRows();

  std::unique_ptr<sectest::THostForm> Host;
  web::TIWEdit* edName = nullptr;
  web::TIWEdit* edPass = nullptr;
  web::TIWButton* btLogin = nullptr;
  db::TDataSource* dsLocal = nullptr;
  TReadOnlyThing* rdNote = nullptr;
  sec::TvixFormPolicy* FormPolicy = nullptr;
  secweb::TvixIWFormPolicyDlg* PolicyDlg = nullptr;
  web::TIWButton* btFormPolicy = nullptr;
  web::TIWText* lbRows = nullptr;  // the table's rows, refreshed before every rendering
};

}  // namespace webuitest
