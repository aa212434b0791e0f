// SPDX-License-Identifier: MIT
#include "PolicyHostPage.h"

namespace webuitest {

// Builds a page whose controls are guarded by a form policy and lists the permission table's rows
// in a label at each rendering, so that a browser can see what the dialog stored. ConnectionString
// must be set before a page is constructed, because the constructor opens Host with it.
std::string TPolicyHostPage::ConnectionString;

CMP_REGISTER_CLASS(TReadOnlyThing, b) {
  b.Boolean("ReadOnly", &TReadOnlyThing::GetReadOnly, &TReadOnlyThing::SetReadOnly, false);
}
CMP_REGISTER_CLASS(TPolicyHostPage, b) {}

TPolicyHostPage::TPolicyHostPage(cmp::TComponent* AOwner)
    : TIWAppForm(AOwner), Host(std::make_unique<sectest::THostForm>(ConnectionString)) {
  SetName("IWForm2");
  SetTitle("Policy host");
  // T is deduced from the field, so each component gets its declared type. The calls below fix the
  // component order given in the header.
  auto make = [this]<class T>(T*& field, const char* name) {
    field = new T(this);
    field->SetName(name);
  };
  make(edName, "edName");
  make(edPass, "edPass");
  make(btLogin, "btLogin");
  make(dsLocal, "dsLocal");
  make(rdNote, "rdNote");
  make(FormPolicy, "FormPolicy");
  make(PolicyDlg, "PolicyDlg");
  make(btFormPolicy, "btFormPolicy");
  make(lbRows, "lbRows");
  btLogin->SetTop(30);
  btFormPolicy->SetTop(60);
  btFormPolicy->SetCaption("Form Policy");
  lbRows->SetTop(100);
  lbRows->SetWidth(400);
  lbRows->SetHeight(200);
  FormPolicy->SetSecurityManager(Host->Manager);
  PolicyDlg->SetFormPolicy(FormPolicy);
  btFormPolicy->SetOnClick([this](cmp::TObject*) { PolicyDlg->Execute(); });
  SetOnRender([this](cmp::TObject*) { lbRows->SetText(PermissionRows()); });
  DoCreate();
}

// The form policy references the manager across owners; it goes first.
TPolicyHostPage::~TPolicyHostPage() {
  DestroyComponents();
  Host.reset();
}

std::string TPolicyHostPage::PermissionRows() {
  db::TDataSet& table = *Host->Permissions;
  // Reading may open the table, so it is closed again if it was closed before; rendering the label
  // leaves its state as found.
  const bool wasOpen = table.GetActive();
  std::string out;
  for (const auto& row :
       sectest::ReadRows(*Host->Permissions, {"Permission", "Items", "Action", "FormName"}))
    out += row[0] + "|" + row[1] + "|" + row[2] + "|" + row[3] + "\n";
  if (!wasOpen) table.Close();
  return out;
}

}  // namespace webuitest
