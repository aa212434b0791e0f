// SPDX-License-Identifier: MIT
#include "webui/uIWEditUserForm.h"

#include "webui/uIWTotpDlg.h"

#include "core/uSecAdmin.h"
#include "platform/components/TextUtils.h"
#include "platform/data/DataSet.h"
#include "platform/web/InternalFiles.h"

namespace secweb {

using F = TIWEditUserForm;

CMP_REGISTER_CLASS(TIWEditUserForm, b) {
  b.Event<TvixUserEvent>("OnChange", &F::GetOnChange, &F::SetOnChange);
  b.Field("dsUsers", &F::dsUsers);
  b.Field("IWRegion1", &F::IWRegion1);
  b.Field("IWRegion2", &F::IWRegion2);
  b.Field("IWImageFile1", &F::IWImageFile1);
  b.Field("lbFormPolicy", &F::lbFormPolicy);
  b.Field("lbUserName", &F::lbUserName);
  b.Field("lbFullName", &F::lbFullName);
  b.Field("lbPassword", &F::lbPassword);
  b.Field("lbVerify", &F::lbVerify);
  b.Field("IWLabel1", &F::IWLabel1);
  b.Field("IWLabel3", &F::IWLabel3);
  b.Field("IWLabel5", &F::IWLabel5);
  b.Field("edUserName", &F::edUserName);
  b.Field("edFullName", &F::edFullName);
  b.Field("edPassword", &F::edPassword);
  b.Field("edVerify", &F::edVerify);
  b.Field("lbAccessCount", &F::lbAccessCount);
  b.Field("lbCreatedDate", &F::lbCreatedDate);
  b.Field("lbLastAccess", &F::lbLastAccess);
  b.Field("cbEnabled", &F::cbEnabled);
  b.Field("cbOK", &F::cbOK);
  b.Field("btCancel", &F::btCancel);
  b.Field("btResetSecondFactor", &F::btResetSecondFactor);
  b.Field("lbMessage", &F::lbMessage);
  b.Field("IWRegionMeter", &F::IWRegionMeter);
  b.Field("IWRegionMeterBar", &F::IWRegionMeterBar);
  b.Field("lbStrength", &F::lbStrength);
  b.Handler("IWAppFormCreate", &F::IWAppFormCreate);
  b.Handler("cbOKClick", &F::cbOKClick);
  b.Handler("btCancelClick", &F::btCancelClick);
  b.Handler("btResetSecondFactorClick", &F::btResetSecondFactorClick);
  b.Handler("edPasswordAsyncKeyUp", &F::edPasswordAsyncKeyUp);
  b.Handler("cbEnabledReadChecked", &F::cbEnabledReadChecked);
  b.Handler("cbEnabledWriteChecked", &F::cbEnabledWriteChecked);
}

TIWEditUserForm::TIWEditUserForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadFromResource("TIWEditUserForm");
}

// A form that goes without OK or Cancel (its session ended) leaves no half-made row behind:
// the next movement of the host's table would post it.
TIWEditUserForm::~TIWEditUserForm() {
  try {
    db::TDataSet* ds = DataSet();
    if (FPending && ds && (ds->State() == db::dsInsert || ds->State() == db::dsEdit)) ds->Cancel();
  } catch (const std::exception&) {
  }
}

void TIWEditUserForm::SetSecurityManager(sec::TvixSecurityManager* Value) {
  FSecurityManager = Value;
  Meter().SetShown(PolicyActive());
}

bool TIWEditUserForm::PolicyActive() const {
  return FSecurityManager && FSecurityManager->GetPasswordPolicy()->GetActive();
}

void TIWEditUserForm::edPasswordAsyncKeyUp(cmp::TObject*, cmp::TStringList*) {
  const std::string typed = edPassword->GetText();
  // The browser keeps what was typed; the server keeps it no longer than this answer.
  edPassword->SetText("");
  edVerify->SetText("");
  if (!PolicyActive()) return;
  Meter().Show(typed, FSecurityManager->GetPasswordPolicy()->Check(typed, edUserName->GetText(),
                                                                   edFullName->GetText()));
}

void TIWEditUserForm::IWAppFormCreate(cmp::TObject*) {
  web::gInternalFiles.Add("IW_GFX_user", "/files/user.gif");
}

db::TDataSet* TIWEditUserForm::DataSet() const { return dsUsers ? dsUsers->GetDataSet() : nullptr; }

void TIWEditUserForm::BindTo(sec::TvixSecurityManager* Manager) {
  SetSecurityManager(Manager);
  sec::TvixUserBindary& Users = *Manager->GetUserBindary();
  edUserName->SetDataField(Users.GetUserNameField());
  edFullName->SetDataField(Users.GetFullNameField());
  lbAccessCount->SetDataField(Users.GetAccessCountField());
  lbCreatedDate->SetDataField(Users.GetCreatedDateField());
  lbLastAccess->SetDataField(Users.GetLastAccessField());
  cbEnabled->SetDataField(Users.GetEnabledField());
  dsUsers->SetDataSet(Users.DataSet());
}

// The row is appended through the manager, not through dsUsers. Cancel and the destructor act on
// dsUsers' data set, so the manager has to be the one BindTo took that data set from.
void TIWEditUserForm::AppendUser() {
  try {
    if (!FSecurityManager)
      throw cmp::Exception("The user binding of the security manager has no data source");
    sec::AppendUser(*FSecurityManager);
    FPending = true;
  } catch (...) {
    Release();
    throw;
  }
}

void TIWEditUserForm::EditUser() {
  db::TDataSet* ds = DataSet();
  if (!ds) throw cmp::Exception("The user binding of the security manager has no data source");
  try {
    ds->Edit();
    FPending = true;
    ShowSecondFactor();
  } catch (...) {
    Release();
    throw;
  }
}

void TIWEditUserForm::cbEnabledReadChecked(cmp::TObject*, db::TField* Field, bool& Checked) {
  Checked = sec::AccountEnabled(*Field);
}

void TIWEditUserForm::cbEnabledWriteChecked(cmp::TObject*, db::TField* Field, bool Checked) {
  sec::WriteEnabled(*Field, Checked);
}

void TIWEditUserForm::cbOKClick(cmp::TObject*) {
  // Typed passwords stay on the server only while OK runs.
  const std::string password = edPassword->GetText();
  const std::string verify = edVerify->GetText();
  edPassword->SetText("");
  edVerify->SetText("");
  if (password != verify) {
    lbMessage->SetCaption(kVerifyMismatch);
    FocusNext(edPassword);  // both are cleared: the password is typed again first
    return;
  }
  if (cmp::HasControlChars(edUserName->GetText())) {
    lbMessage->SetCaption(kUserNameControlChars);
    return;
  }
  if (cmp::HasControlChars(edFullName->GetText())) {
    lbMessage->SetCaption(kFullNameControlChars);
    return;
  }
  if (!password.empty() && PolicyActive()) {
    const sec::TPasswordVerdict verdict = FSecurityManager->GetPasswordPolicy()->Check(
        password, edUserName->GetText(), edFullName->GetText());
    if (!verdict.Accepted) {
      Meter().Show("", verdict);
      lbMessage->SetCaption(verdict.Reason);
      FocusNext(edPassword);
      return;
    }
  }
  lbMessage->SetCaption("");
  db::TDataSet* ds = DataSet();
  if (!ds) throw cmp::Exception("The user binding of the security manager has no data source");
  if (!password.empty() && !FSecurityManager)
    throw cmp::Exception("You must specify a Security Controller");
  const std::string name = edUserName->GetText();
  // A refused post passes to the framework, which shows it; the row stays editable.
  if (FSecurityManager)
    sec::PostUser(*FSecurityManager, password);
  else
    ds->Post();
  FPending = false;
  if (FOnChange) FOnChange(this, name);
  Release();
}

void TIWEditUserForm::ShowSecondFactor() {
  sec::TvixTotpFactor* factor = FindSecondFactor(FSecurityManager);
  if (!factor || !btResetSecondFactor) return;
  const sec::TvixUserBindary& users = *FSecurityManager->GetUserBindary();
  FSecondFactorUser = DataSet()->FieldByName(users.GetUserNameField())->AsString();
  const bool enrolled = factor->IsEnrolled(FSecondFactorUser);
  btResetSecondFactor->SetVisible(enrolled);
  // The question names the user, so a click cannot reset someone the page did not show.
  btResetSecondFactor->SetConfirmation("Reset the second factor of \"" + FSecondFactorUser +
                                       "\"? He then logs in with his password alone until he "
                                       "enrols again.");
}

void TIWEditUserForm::btResetSecondFactorClick(cmp::TObject*) {
  sec::TvixTotpFactor* factor = FindSecondFactor(FSecurityManager);
  if (!factor || FSecondFactorUser.empty()) return;
  factor->Reset(FSecondFactorUser);
  btResetSecondFactor->SetVisible(false);
  lbMessage->SetCaption("The second factor of \"" + FSecondFactorUser + "\" was reset.");
}

void TIWEditUserForm::btCancelClick(cmp::TObject*) {
  edPassword->SetText("");
  edVerify->SetText("");
  db::TDataSet* ds = DataSet();
  // The state check lets Cancel close the page also when no row is open, for instance because the
  // host has already posted it.
  if (ds && (ds->State() == db::dsInsert || ds->State() == db::dsEdit)) ds->Cancel();
  FPending = false;
  Release();
}

}  // namespace secweb
