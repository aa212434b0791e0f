// SPDX-License-Identifier: MIT
#include "core/desktop/uEditUserForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/uSecAdmin.h"
#include "core/uSecControl.h"
#include "platform/data/DataSet.h"

namespace secdesk {

namespace {

// Lets a user or group row be typed into a desktop form while the row itself waits in insert or
// edit state in its data set. Both forms follow one path: the start method changes the data set's
// state, sets FPending and fills the controls, then OK writes the controls back and posts, or
// Cancel drops the row. FPending records that the form still has a row to settle, and the
// destructor relies on it. Column names come from the security manager's bindings, so a column can
// be left unbound. The start method has to run before the form is shown, because OK and Cancel
// work on the row it opened.
db::TDataSet& Table(const sec::TvixBindary& Binding, const char* What) {
  db::TDataSet* ds = Binding.DataSet();
  if (!ds)
    throw cmp::Exception(std::string("The ") + What +
                         " binding of the security manager has no data source");
  return *ds;
}

// The named column of the current row; null when the binding names none.
db::TField* Column(db::TDataSet& ds, const std::string& Name) {
  return Name.empty() ? nullptr : ds.FieldByName(Name);
}

// An unbound column shows as blank text, while a bound name that the data set lacks raises from
// FieldByName. The start methods depend on that raise to undo their pending row.
QString Shown(db::TDataSet& ds, const std::string& Name) {
  db::TField* f = Column(ds, Name);
  return f ? QString::fromStdString(f->AsString()) : QString();
}

// Text typed for an unbound column is dropped without an error; the forms disable the optional
// full name and description boxes in that case.
void Write(db::TDataSet& ds, const std::string& Name, const QLineEdit* Edit) {
  if (db::TField* f = Column(ds, Name)) f->SetAsString(Edit->text().toStdString());
}

// Does nothing for a null data set or one that is not in insert or edit state, so calling it after
// the row was posted or cancelled has no effect.
void CancelPending(db::TDataSet* ds) {
  if (ds && (ds->State() == db::dsInsert || ds->State() == db::dsEdit)) ds->Cancel();
}

// The buttons set no modal result themselves; the commands do it as their last step. An OK that
// returns early or raises therefore leaves the form open. Form owns the box and is the context of
// both connections.
QDialogButtonBox* OkCancel(dsk::TDesktopForm* Form, const std::function<void()>& OK,
                           const std::function<void()>& Cancel) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Form);
  QObject::connect(box, &QDialogButtonBox::accepted, Form,
                   [Form, OK] { dsk::RunShowingErrors(OK, Form); });
  QObject::connect(box, &QDialogButtonBox::rejected, Form,
                   [Form, Cancel] { dsk::RunShowingErrors(Cancel, Form); });
  return box;
}

QLineEdit* Edit(QWidget* Parent, const char* Name) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setMinimumWidth(220);
  return e;
}

}  // namespace

// --- TfrmEditUser ---

TfrmEditUser::TfrmEditUser(sec::TvixSecurityManager* Manager, QWidget* AOwner)
    : dsk::TDesktopForm(AOwner), FManager(Manager) {
  setObjectName("frmEditUser");
  setWindowTitle("Edit User");
  edUserName = Edit(this, "edUserName");
  edFullName = Edit(this, "edFullName");
  edPassword = Edit(this, "edPassword");
  edVerify = Edit(this, "edVerify");
  for (QLineEdit* e : {edPassword, edVerify}) e->setEchoMode(QLineEdit::Password);
  lbAccessCount = new QLabel(this);
  lbCreatedDate = new QLabel(this);
  lbLastAccess = new QLabel(this);
  cbEnabled = new QCheckBox("Enabled", this);
  cbEnabled->setObjectName("cbEnabled");
  lbMessage = new QLabel(this);
  lbMessage->setObjectName("lbMessage");
  lbMessage->setStyleSheet("color: #b00000");
  auto* form = new QFormLayout;
  form->addRow("User Name", edUserName);
  form->addRow("Full Name", edFullName);
  form->addRow("Password", edPassword);
  form->addRow("Verify Password", edVerify);
  form->addRow("Access Count", lbAccessCount);
  form->addRow("Created Date", lbCreatedDate);
  form->addRow("Last Access", lbLastAccess);
  form->addRow("", cbEnabled);
  auto* all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addWidget(lbMessage);
  all->addWidget(OkCancel(this, [this] { OK(); }, [this] { Cancel(); }));
}

TfrmEditUser::~TfrmEditUser() {
  try {
    // Without FPending this would also cancel an edit that someone else began on the same data set
    // after OK or Cancel. The handler is needed because an exception leaving a destructor ends the
    // program.
    if (FPending && FManager) CancelPending(FManager->GetUserBindary()->DataSet());
  } catch (const std::exception&) {
  }
}

void TfrmEditUser::AppendUser() {
  sec::AppendUser(*FManager);
  // Set only after the append succeeded, so a refused append leaves the destructor nothing to
  // cancel.
  FPending = true;
  ShowRow();
}

void TfrmEditUser::EditUser() {
  // Works on whatever row the data set stands on, so the caller has to locate the user first.
  Table(*FManager->GetUserBindary(), "user").Edit();
  FPending = true;
  ShowRow();
}

void TfrmEditUser::ShowRow() {
  const sec::TvixUserBindary& users = *FManager->GetUserBindary();
  db::TDataSet& ds = Table(users, "user");
  try {
    FillFromRow(ds);
  } catch (...) {
    // The row is dropped here and FPending cleared before the exception goes on, so the destructor
    // will not touch the data set again.
    CancelPending(&ds);
    FPending = false;
    throw;
  }
}

void TfrmEditUser::FillFromRow(db::TDataSet& ds) {
  const sec::TvixUserBindary& users = *FManager->GetUserBindary();
  edUserName->setText(Shown(ds, users.GetUserNameField()));
  edFullName->setText(Shown(ds, users.GetFullNameField()));
  edFullName->setEnabled(!users.GetFullNameField().empty());
  edPassword->clear();
  edVerify->clear();
  lbAccessCount->setText(Shown(ds, users.GetAccessCountField()));
  lbCreatedDate->setText(Shown(ds, users.GetCreatedDateField()));
  lbLastAccess->setText(Shown(ds, users.GetLastAccessField()));
  db::TField* enabled = Column(ds, users.GetEnabledField());
  // Keeps the state as first shown, so that OK can tell a changed box from an untouched one. With
  // no enabled column it is false and the box is unchecked and disabled.
  FShownEnabled = enabled && sec::AccountEnabled(*enabled);
  cbEnabled->setChecked(FShownEnabled);
  cbEnabled->setEnabled(enabled != nullptr);
}

void TfrmEditUser::OK() {
  // Typed passwords stay in the form only while OK runs.
  const std::string password = edPassword->text().toStdString();
  // Compared before both boxes are cleared, since the clearing would make them equal. Two empty
  // boxes also match, and PostUser then receives an empty password.
  const bool same = edPassword->text() == edVerify->text();
  edPassword->clear();
  edVerify->clear();
  if (!same) {
    // Nothing has been written to the row yet and it stays pending, so the passwords can be typed
    // again and OK repeated.
    lbMessage->setText(sec::kVerifyMismatch);
    return;
  }
  lbMessage->clear();
  const sec::TvixUserBindary& users = *FManager->GetUserBindary();
  db::TDataSet& ds = Table(users, "user");
  Write(ds, users.GetUserNameField(), edUserName);
  Write(ds, users.GetFullNameField(), edFullName);
  // Left as stored unless the box was changed.
  if (db::TField* enabled = Column(ds, users.GetEnabledField()))
    if (cbEnabled->isChecked() != FShownEnabled) sec::WriteEnabled(*enabled, cbEnabled->isChecked());
  // If this raises, the next lines are skipped: FPending stays true, and Cancel or the destructor
  // can still drop the row. The password boxes are already empty by then and have to be filled
  // again.
  sec::PostUser(*FManager, password);
  FPending = false;
  SetModalResult(dsk::mrOk);
}

void TfrmEditUser::Cancel() {
  edPassword->clear();
  edVerify->clear();
  // Takes the data set directly, not through Table, so a binding without a data source does not
  // raise here and the form can still close.
  CancelPending(FManager->GetUserBindary()->DataSet());
  FPending = false;
  SetModalResult(dsk::mrCancel);
}

// --- TfrmEditGroup ---

TfrmEditGroup::TfrmEditGroup(sec::TvixSecurityManager* Manager, QWidget* AOwner)
    : dsk::TDesktopForm(AOwner), FManager(Manager) {
  setObjectName("frmEditGroup");
  setWindowTitle("Edit Group");
  edGroupName = Edit(this, "edGroupName");
  edGroupDescription = Edit(this, "edGroupDescription");
  auto* form = new QFormLayout;
  form->addRow("Group Name", edGroupName);
  form->addRow("Group Description", edGroupDescription);
  auto* all = new QVBoxLayout(this);
  all->addLayout(form);
  all->addWidget(OkCancel(this, [this] { OK(); }, [this] { Cancel(); }));
}

TfrmEditGroup::~TfrmEditGroup() {
  try {
    if (FPending && FManager) CancelPending(FManager->GetGroupBindary()->DataSet());
  } catch (const std::exception&) {
  }
}

void TfrmEditGroup::AppendGroup() { Start(true); }
void TfrmEditGroup::EditGroup() { Start(false); }

void TfrmEditGroup::Start(bool Append) {
  const sec::TvixGroupBindary& groups = *FManager->GetGroupBindary();
  db::TDataSet& ds = Table(groups, "group");
  if (Append)
    ds.Append();
  else
    ds.Edit();
  // Follows the state change, so a refused Append or Edit leaves the flag false; from here on a
  // failure has a row to cancel.
  FPending = true;
  try {
    edGroupName->setText(Shown(ds, groups.GetGroupNameField()));
    edGroupDescription->setText(Shown(ds, groups.GetGroupDescriptionField()));
    edGroupDescription->setEnabled(!groups.GetGroupDescriptionField().empty());
  } catch (...) {
    CancelPending(&ds);
    FPending = false;
    throw;
  }
}

void TfrmEditGroup::OK() {
  const sec::TvixGroupBindary& groups = *FManager->GetGroupBindary();
  db::TDataSet& ds = Table(groups, "group");
  Write(ds, groups.GetGroupNameField(), edGroupName);
  Write(ds, groups.GetGroupDescriptionField(), edGroupDescription);
  // A refused post raises past the two lines below, leaving the form open and the row pending for
  // another try.
  ds.Post();
  FPending = false;
  SetModalResult(dsk::mrOk);
}

void TfrmEditGroup::Cancel() {
  CancelPending(FManager->GetGroupBindary()->DataSet());
  FPending = false;
  SetModalResult(dsk::mrCancel);
}

}  // namespace secdesk
