// SPDX-License-Identifier: MIT
#pragma once
// TfrmEditUser and TfrmEditGroup: a new or the current row of the user or group table on the
// desktop. The row is put into insert or edit state when the form starts; OK writes what was
// typed and posts it, Cancel drops it. A typed password goes into the row only as a login
// compares it; the stored one is never shown.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/desktop/Forms.h"

namespace sec {
class TvixSecurityManager;
}
namespace db {
class TDataSet;
}

namespace secdesk {

// The desktop form that adds or edits a user.
class TfrmEditUser : public dsk::TDesktopForm {
 public:
  explicit TfrmEditUser(sec::TvixSecurityManager* Manager, QWidget* AOwner = nullptr);
  // A row left pending (the form freed without OK or Cancel) is cancelled.
  ~TfrmEditUser() override;

  // Appends a row with a new user's defaults, or edits the current row; raises as the data
  // set does, leaving nothing pending.
  void AppendUser();
  void EditUser();
  // OK: on a password mismatch shows it and stays; a refused post raises and stays pending.
  void OK();
  void Cancel();
  // The user name as typed, which OK stored.
  std::string UserName() const { return edUserName->text().toStdString(); }

  QLineEdit* edUserName;
  QLineEdit* edFullName;
  QLineEdit* edPassword;
  QLineEdit* edVerify;
  QLabel* lbAccessCount;
  QLabel* lbCreatedDate;
  QLabel* lbLastAccess;
  QCheckBox* cbEnabled;
  QLabel* lbMessage;

 private:
  // Shows the pending row; a column the data set lacks cancels it and raises.
  void ShowRow();
  void FillFromRow(db::TDataSet& ds);
  sec::TvixSecurityManager* FManager;  // not owned; outlives the modal call
  bool FPending = false;
  bool FShownEnabled = false;
};

// The desktop form that adds or edits a group.
class TfrmEditGroup : public dsk::TDesktopForm {
 public:
  explicit TfrmEditGroup(sec::TvixSecurityManager* Manager, QWidget* AOwner = nullptr);
  ~TfrmEditGroup() override;

  void AppendGroup();
  void EditGroup();
  void OK();
  void Cancel();
  std::string GroupName() const { return edGroupName->text().toStdString(); }

  QLineEdit* edGroupName;
  QLineEdit* edGroupDescription;

 private:
  void Start(bool Append);
  sec::TvixSecurityManager* FManager;
  bool FPending = false;
};

}  // namespace secdesk
