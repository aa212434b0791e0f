// SPDX-License-Identifier: MIT
#pragma once
// TIWEditGroupForm: the page on which a new or an existing row of the group table is edited.
// Its two edits are bound to the group binding's columns through dsGroups, which the opener
// points at the group table's data set; OK posts the row and reports the name through
// OnChange. The layout is the embedded form file "TIWEditGroupForm"; the session owns the
// form, the host the table.
#include <functional>
#include <string>

#include "core/uSecControl.h"
#include "platform/components/Classes.h"
#include "platform/data/DataSource.h"
#include "platform/web/AppForm.h"
#include "platform/web/DBCtrls.h"
#include "platform/web/Region.h"
#include "platform/web/StdCtrls.h"

namespace secweb {

// A group was added, edited or deleted; GroupName is its plain name.
using TvixGroupEvent = std::function<void(cmp::TObject* Sender, const std::string& GroupName)>;

class TIWEditGroupForm : public web::TIWAppForm {
  CMP_CLASS(TIWEditGroupForm, web::TIWAppForm)
 public:
  explicit TIWEditGroupForm(cmp::TComponent* AOwner);
  ~TIWEditGroupForm() override;

  // Points dsGroups at the group table's data set and the two edits at the group binding's
  // columns.
  void BindTo(sec::TvixGroupBindary& Groups);
  // Appends a row to the bound data set, or puts its current row into edit state. Requires:
  // BindTo. On an error the form is released and the error passes on.
  void AppendGroup();
  void EditGroup();

  void cbOKClick(cmp::TObject* Sender);
  void btCancelClick(cmp::TObject* Sender);
  void IWAppFormCreate(cmp::TObject* Sender);

  const TvixGroupEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TvixGroupEvent Value) { FOnChange = std::move(Value); }

  db::TDataSource* dsGroups = nullptr;
  web::TIWRegion* IWRegion1 = nullptr;
  web::TIWRegion* IWRegion2 = nullptr;
  web::TIWImageFile* IWImageFile1 = nullptr;
  web::TIWLabel* lbFormPolicy = nullptr;
  web::TIWLabel* lbGroupName = nullptr;
  web::TIWLabel* lbGroupDescription = nullptr;
  web::TIWDBEdit* edGroupName = nullptr;
  web::TIWDBEdit* edGroupDescription = nullptr;
  web::TIWButton* cbOK = nullptr;
  web::TIWButton* btCancel = nullptr;
  // Why OK did not post; empty until then.
  web::TIWLabel* lbMessage = nullptr;

  // A group name is shown in trees, reports and logs, where a control character would break a
  // line.
  static constexpr const char* kGroupNameControlChars =
      "The group name must not hold control characters.";

 private:
  db::TDataSet* DataSet() const;
  void Start(bool append);

  TvixGroupEvent FOnChange;
  bool FPending = false;  // this form's insert or edit is not yet posted or cancelled
};

}  // namespace secweb
