// SPDX-License-Identifier: MIT
#pragma once
// Data-aware controls: each shows a column (DataField) of the current row of its data source's
// data set. An edit writes a posted text that differs into the field, putting the data set into
// edit state; a label only shows; a check box maps its state to the column's values. An empty
// DataField, or a data set that is closed or empty, shows and writes nothing.
#include <string>

#include "platform/components/ComponentRef.h"
#include "platform/web/StdCtrls.h"

namespace db {
class TDataSet;
class TDataSource;
class TField;
}  // namespace db

namespace web {

// The binding of a control to a column; clears itself when the data source goes.
class TIWDataLink {
 public:
  explicit TIWDataLink(cmp::TComponent* control) : FDataSource(control) {}
  db::TDataSource* GetDataSource() const { return FDataSource; }
  void SetDataSource(db::TDataSource* v);
  const std::string& GetDataField() const { return FDataField; }
  void SetDataField(const std::string& v) { FDataField = v; }
  // The open data set, or null.
  db::TDataSet* DataSet() const;
  // The column of the current row; null when unbound, closed, empty or the column is missing.
  db::TField* Field() const;
  // The column to write; raises EDatabaseError naming a missing column. Puts a browsing data
  // set into edit state. Null when there is nothing to write to.
  db::TField* FieldForWrite() const;

 private:
  cmp::TComponentRef<db::TDataSource> FDataSource;  // held by the control; not owned
  std::string FDataField;
};

// An edit bound to a field of a data set's current row.
class TIWDBEdit : public TIWEdit {
  CMP_CLASS(TIWDBEdit, TIWEdit)
 public:
  // Shows the data set's current row, which moves without telling the control.
  bool Volatile() const override { return true; }
  explicit TIWDBEdit(cmp::TComponent* AOwner) : TIWEdit(AOwner), FLink(this) {}
  db::TDataSource* GetDataSource() const { return FLink.GetDataSource(); }
  void SetDataSource(db::TDataSource* v) { FLink.SetDataSource(v); }
  std::string GetDataField() const { return FLink.GetDataField(); }
  void SetDataField(const std::string& v) { FLink.SetDataField(v); }

  // Bound: the field's text; setting a different text writes the field.
  std::string GetText() const override;
  void SetText(const std::string& v) override;

 private:
  TIWDataLink FLink;
};

// A label showing a field of a data set's current row.
class TIWDBLabel : public TIWLabel {
  CMP_CLASS(TIWDBLabel, TIWLabel)
 public:
  // Shows the data set's current row, which moves without telling the control.
  bool Volatile() const override { return true; }
  explicit TIWDBLabel(cmp::TComponent* AOwner) : TIWLabel(AOwner), FLink(this) {}
  db::TDataSource* GetDataSource() const { return FLink.GetDataSource(); }
  void SetDataSource(db::TDataSource* v) { FLink.SetDataSource(v); }
  std::string GetDataField() const { return FLink.GetDataField(); }
  void SetDataField(const std::string& v) { FLink.SetDataField(v); }

 protected:
  std::string DisplayText() const override;

 private:
  TIWDataLink FLink;
};

// How a host maps a column to the check box's state and back (a column type the plain rule
// does not cover). Read: set Checked. Write: store the state in the field.
using TIWDBCheckReadEvent = std::function<void(cmp::TObject* Sender, db::TField* Field, bool& Checked)>;
using TIWDBCheckWriteEvent = std::function<void(cmp::TObject* Sender, db::TField* Field, bool Checked)>;

// Checked when a Boolean column is true, or when another column's text equals ValueChecked;
// a change writes true or false, or ValueChecked or ValueUnchecked.
class TIWDBCheckBox : public TIWCheckBox {
  CMP_CLASS(TIWDBCheckBox, TIWCheckBox)
 public:
  // Shows the data set's current row, which moves without telling the control.
  bool Volatile() const override { return true; }
  explicit TIWDBCheckBox(cmp::TComponent* AOwner) : TIWCheckBox(AOwner), FLink(this) {}
  db::TDataSource* GetDataSource() const { return FLink.GetDataSource(); }
  void SetDataSource(db::TDataSource* v) { FLink.SetDataSource(v); }
  std::string GetDataField() const { return FLink.GetDataField(); }
  void SetDataField(const std::string& v) { FLink.SetDataField(v); }
  std::string GetValueChecked() const { return FValueChecked; }
  void SetValueChecked(const std::string& v) { Set(FValueChecked, v); }
  std::string GetValueUnchecked() const { return FValueUnchecked; }
  void SetValueUnchecked(const std::string& v) { Set(FValueUnchecked, v); }
  TIWDBCheckReadEvent GetOnReadChecked() const { return FOnReadChecked; }
  void SetOnReadChecked(TIWDBCheckReadEvent v) {
    FOnReadChecked = std::move(v);
    Changed();
  }
  TIWDBCheckWriteEvent GetOnWriteChecked() const { return FOnWriteChecked; }
  void SetOnWriteChecked(TIWDBCheckWriteEvent v) {
    FOnWriteChecked = std::move(v);
    Changed();
  }

  bool GetChecked() const override;
  // Bound: writes the field only when the state differs from the row's.
  void SetChecked(bool v) override;

 private:
  TIWDataLink FLink;
  std::string FValueChecked = "true";
  std::string FValueUnchecked = "false";
  TIWDBCheckReadEvent FOnReadChecked;
  TIWDBCheckWriteEvent FOnWriteChecked;
};

// Moves its data set: first, prior, next, last, as a horizontal row of picture buttons. Moving
// a row that is being edited posts it first; a read-only navigator (a policy's doing) drops the
// pending edit instead, so a user who may not write never stores one left by somebody else.
class TIWDBNavigator : public TIWControl {
  CMP_CLASS(TIWDBNavigator, TIWControl)
 public:
  // Shows the data set's current row, which moves without telling the control.
  bool Volatile() const override { return true; }
  explicit TIWDBNavigator(cmp::TComponent* AOwner);
  db::TDataSource* GetDataSource() const { return FLink.GetDataSource(); }
  void SetDataSource(db::TDataSource* v) { FLink.SetDataSource(v); }
  int64_t GetImageWidth() const { return FImageWidth; }
  void SetImageWidth(int64_t v) { Set(FImageWidth, v); }
  int64_t GetImageHeight() const { return FImageHeight; }
  void SetImageHeight(int64_t v) { Set(FImageHeight, v); }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { Set(FReadOnly, v); }

  std::span<const TIWEventSlot> Events() const override;

 protected:
  THtmlNode RenderElement(const TRenderContext& ctx) const override;

 private:
  // Moves the data set as the posted button says.
  void Move(const cmp::TStringList& params);

  TIWDataLink FLink;
  int64_t FImageWidth = 24;
  int64_t FImageHeight = 24;
  bool FReadOnly = false;
};

}  // namespace web
