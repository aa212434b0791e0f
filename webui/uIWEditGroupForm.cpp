// SPDX-License-Identifier: MIT
#include "webui/uIWEditGroupForm.h"

#include "platform/components/TextUtils.h"
#include "platform/data/DataSet.h"
#include "platform/web/InternalFiles.h"

namespace secweb {

using F = TIWEditGroupForm;

CMP_REGISTER_CLASS(TIWEditGroupForm, b) {
  b.Event<TvixGroupEvent>("OnChange", &F::GetOnChange, &F::SetOnChange);
  b.Field("dsGroups", &F::dsGroups);
  b.Field("IWRegion1", &F::IWRegion1);
  b.Field("IWRegion2", &F::IWRegion2);
  b.Field("IWImageFile1", &F::IWImageFile1);
  b.Field("lbFormPolicy", &F::lbFormPolicy);
  b.Field("lbGroupName", &F::lbGroupName);
  b.Field("lbGroupDescription", &F::lbGroupDescription);
  b.Field("edGroupName", &F::edGroupName);
  b.Field("edGroupDescription", &F::edGroupDescription);
  b.Field("cbOK", &F::cbOK);
  b.Field("btCancel", &F::btCancel);
  b.Field("lbMessage", &F::lbMessage);
  b.Handler("IWAppFormCreate", &F::IWAppFormCreate);
  b.Handler("cbOKClick", &F::cbOKClick);
  b.Handler("btCancelClick", &F::btCancelClick);
}

TIWEditGroupForm::TIWEditGroupForm(cmp::TComponent* AOwner) : TIWAppForm(AOwner) {
  LoadFromResource("TIWEditGroupForm");
}

// A form that goes without OK or Cancel (its session ended) leaves no half-made row behind.
TIWEditGroupForm::~TIWEditGroupForm() {
  try {
    db::TDataSet* ds = DataSet();
    // FPending alone is not enough: the data set is the host's, so the row may have been posted or
    // cancelled elsewhere, and the state tells.
    if (FPending && ds && (ds->State() == db::dsInsert || ds->State() == db::dsEdit)) ds->Cancel();
  } catch (const std::exception&) {
  }
}

void TIWEditGroupForm::IWAppFormCreate(cmp::TObject*) {
  web::gInternalFiles.Add("IW_GFX_groups", "/files/groups.gif");
}

db::TDataSet* TIWEditGroupForm::DataSet() const {
  return dsGroups ? dsGroups->GetDataSet() : nullptr;
}

void TIWEditGroupForm::BindTo(sec::TvixGroupBindary& Groups) {
  edGroupName->SetDataField(Groups.GetGroupNameField());
  edGroupDescription->SetDataField(Groups.GetGroupDescriptionField());
  dsGroups->SetDataSet(Groups.DataSet());
}

void TIWEditGroupForm::AppendGroup() { Start(true); }
void TIWEditGroupForm::EditGroup() { Start(false); }

void TIWEditGroupForm::Start(bool append) {
  try {
    db::TDataSet* ds = DataSet();
    if (!ds) throw cmp::Exception("The group binding of the security manager has no data source");
    if (append)
      ds->Append();
    else
      ds->Edit();
    // Set only once Append or Edit has succeeded, so a failed start leaves the destructor nothing
    // to cancel.
    FPending = true;
  } catch (...) {
    Release();
    throw;
  }
}

void TIWEditGroupForm::cbOKClick(cmp::TObject*) {
  db::TDataSet* ds = DataSet();
  if (!ds) throw cmp::Exception("The group binding of the security manager has no data source");
  const std::string name = edGroupName->GetText();
  if (cmp::HasControlChars(name)) {
    lbMessage->SetCaption(kGroupNameControlChars);
    return;
  }
  lbMessage->SetCaption("");
  // A refused post passes to the framework, which shows it; the row stays editable.
  ds->Post();
  FPending = false;
  if (FOnChange) FOnChange(this, name);
  Release();
}

void TIWEditGroupForm::btCancelClick(cmp::TObject*) {
  db::TDataSet* ds = DataSet();
  if (ds && (ds->State() == db::dsInsert || ds->State() == db::dsEdit)) ds->Cancel();
  FPending = false;
  Release();
}

}  // namespace secweb
