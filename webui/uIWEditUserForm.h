// SPDX-License-Identifier: MIT
#pragma once
// TIWEditUserForm: the page on which a new or an existing row of the user table is edited. Its
// edits are bound to the user binding's columns through dsUsers, which the opener points at the
// user table's data set; OK posts the row and reports the name through OnChange. The layout is
// the embedded form file "TIWEditUserForm"; the session owns the form, the host the security
// manager and the table.
#include <functional>
#include <string>

#include "core/uSecAdmin.h"
#include "core/uSecControl.h"
#include "platform/components/Classes.h"
#include "platform/components/ComponentRef.h"
#include "platform/data/DataSource.h"
#include "platform/web/AppForm.h"
#include "platform/web/DBCtrls.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"
#include "webui/PasswordMeter.h"

namespace secweb {

// A user was added, edited or deleted; UserName is his plain name.
using TvixUserEvent = std::function<void(cmp::TObject* Sender, const std::string& UserName)>;

class TIWEditUserForm : public web::TIWAppForm {
  CMP_CLASS(TIWEditUserForm, web::TIWAppForm)
 public:
  explicit TIWEditUserForm(cmp::TComponent* AOwner);
  ~TIWEditUserForm() override;

  // Sets SecurityManager, points dsUsers at its user table's data set and the bound controls
  // at the user binding's columns (a control whose column the binding leaves empty shows and
  // writes nothing). Requires: Manager is not null.
  void BindTo(sec::TvixSecurityManager* Manager);
  // Appends a row to the bound data set and fills in the defaults of a new user: access count
  // 0, today's date, the time of day, enabled by the column's type. Requires: BindTo. On an
  // error (a named column the table lacks) the row is dropped, the form released, and the
  // error passes on.
  void AppendUser();
  // Puts the bound data set's current row into edit state. Requires: BindTo.
  void EditUser();

  void IWAppFormCreate(cmp::TObject* Sender);
  void cbOKClick(cmp::TObject* Sender);
  void btCancelClick(cmp::TObject* Sender);
  // Removes the edited user's one-time codes (shown only when he has them).
  void btResetSecondFactorClick(cmp::TObject* Sender);
  // Shows the typed password's strength, checked against the names in the form.
  void edPasswordAsyncKeyUp(cmp::TObject* Sender, cmp::TStringList* EventParams);
  // cbEnabled's mapping: the login's rule when reading, the column type's values when writing.
  void cbEnabledReadChecked(cmp::TObject* Sender, db::TField* Field, bool& Checked);
  void cbEnabledWriteChecked(cmp::TObject* Sender, db::TField* Field, bool Checked);

  sec::TvixSecurityManager* GetSecurityManager() const { return FSecurityManager; }
  void SetSecurityManager(sec::TvixSecurityManager* Value);
  const TvixUserEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TvixUserEvent Value) { FOnChange = std::move(Value); }

  db::TDataSource* dsUsers = nullptr;
  web::TIWRegion* IWRegion1 = nullptr;
  web::TIWRegion* IWRegion2 = nullptr;
  web::TIWImageFile* IWImageFile1 = nullptr;
  web::TIWLabel* lbFormPolicy = nullptr;
  web::TIWLabel* lbUserName = nullptr;
  web::TIWLabel* lbFullName = nullptr;
  web::TIWLabel* lbPassword = nullptr;
  web::TIWLabel* lbVerify = nullptr;
  web::TIWLabel* IWLabel1 = nullptr;
  web::TIWLabel* IWLabel3 = nullptr;
  web::TIWLabel* IWLabel5 = nullptr;
  web::TIWDBEdit* edUserName = nullptr;
  web::TIWDBEdit* edFullName = nullptr;
  web::TIWEdit* edPassword = nullptr;
  web::TIWEdit* edVerify = nullptr;
  web::TIWDBLabel* lbAccessCount = nullptr;
  web::TIWDBLabel* lbCreatedDate = nullptr;
  web::TIWDBLabel* lbLastAccess = nullptr;
  web::TIWDBCheckBox* cbEnabled = nullptr;
  web::TIWButton* cbOK = nullptr;
  web::TIWButton* btCancel = nullptr;
  web::TIWButton* btResetSecondFactor = nullptr;
  // Why OK did not post; empty until then.
  web::TIWLabel* lbMessage = nullptr;
  // The strength meter, shown when the manager's password policy is active.
  web::TIWRegion* IWRegionMeter = nullptr;
  web::TIWRegion* IWRegionMeterBar = nullptr;
  web::TIWLabel* lbStrength = nullptr;

  static constexpr const char* kVerifyMismatch = sec::kVerifyMismatch;
  // Names are shown in trees, reports and logs, where a control character would break a line.
  static constexpr const char* kUserNameControlChars =
      "The user name must not hold control characters.";
  static constexpr const char* kFullNameControlChars =
      "The full name must not hold control characters.";

 private:
  db::TDataSet* DataSet() const;
  // Offers the reset when the host has a second factor and the user has one.
  void ShowSecondFactor();
  TPasswordMeter Meter() const { return {IWRegionMeter, IWRegionMeterBar, lbStrength, lbMessage}; }
  bool PolicyActive() const;

  cmp::TComponentRef<sec::TvixSecurityManager> FSecurityManager{this};  // the host's
  TvixUserEvent FOnChange;
  bool FPending = false;  // this form's insert or edit is not yet posted or cancelled
  std::string FSecondFactorUser;  // the stored name of the row being edited
};

}  // namespace secweb
