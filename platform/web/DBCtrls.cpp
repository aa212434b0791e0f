// SPDX-License-Identifier: MIT
#include "platform/web/DBCtrls.h"

#include "platform/data/DB.h"
#include "platform/web/InternalFiles.h"

namespace web {

CMP_REGISTER_CLASS(TIWDBEdit, b) {
  b.Component<db::TDataSource>("DataSource", &TIWDBEdit::GetDataSource, &TIWDBEdit::SetDataSource);
  b.Text("DataField", &TIWDBEdit::GetDataField, &TIWDBEdit::SetDataField, "");
  // The text is the field's; it is not stored with the form.
  b.Text("Text", &TIWDBEdit::GetText, &TIWDBEdit::SetText, "").Stored(false);
}

CMP_REGISTER_CLASS(TIWDBLabel, b) {
  b.Component<db::TDataSource>("DataSource", &TIWDBLabel::GetDataSource, &TIWDBLabel::SetDataSource);
  b.Text("DataField", &TIWDBLabel::GetDataField, &TIWDBLabel::SetDataField, "");
}

CMP_REGISTER_CLASS(TIWDBCheckBox, b) {
  b.Component<db::TDataSource>("DataSource", &TIWDBCheckBox::GetDataSource,
                               &TIWDBCheckBox::SetDataSource);
  b.Text("DataField", &TIWDBCheckBox::GetDataField, &TIWDBCheckBox::SetDataField, "");
  b.Text("ValueChecked", &TIWDBCheckBox::GetValueChecked, &TIWDBCheckBox::SetValueChecked, "true");
  b.Text("ValueUnchecked", &TIWDBCheckBox::GetValueUnchecked, &TIWDBCheckBox::SetValueUnchecked,
         "false");
  // Like the edit's text, the state comes from the row and is not stored with the form.
  b.Boolean("Checked", &TIWDBCheckBox::GetChecked, &TIWDBCheckBox::SetChecked, false).Stored(false);
  b.Event<TIWDBCheckReadEvent>("OnReadChecked", &TIWDBCheckBox::GetOnReadChecked,
                               &TIWDBCheckBox::SetOnReadChecked);
  b.Event<TIWDBCheckWriteEvent>("OnWriteChecked", &TIWDBCheckBox::GetOnWriteChecked,
                                &TIWDBCheckBox::SetOnWriteChecked);
}

CMP_REGISTER_CLASS(TIWDBNavigator, b) {
  b.Component<db::TDataSource>("DataSource", &TIWDBNavigator::GetDataSource,
                               &TIWDBNavigator::SetDataSource);
  b.Integer("ImageWidth", &TIWDBNavigator::GetImageWidth, &TIWDBNavigator::SetImageWidth, 24);
  b.Integer("ImageHeight", &TIWDBNavigator::GetImageHeight, &TIWDBNavigator::SetImageHeight, 24);
  b.Boolean("ReadOnly", &TIWDBNavigator::GetReadOnly, &TIWDBNavigator::SetReadOnly, false);
}

TIWDBNavigator::TIWDBNavigator(cmp::TComponent* AOwner) : TIWControl(AOwner), FLink(this) {
  // Registered here rather than at load time: the registry may not exist yet then.
  for (const char* b : {"first", "prior", "next", "last"})
    gInternalFiles.Add(std::string("ks-nav-") + b + ".svg", std::string("/$/nav-") + b + ".svg");
}

// Marks no control as changed: the controls here are Volatile(), so a new source shows with the
// next asynchronous answer.
void TIWDataLink::SetDataSource(db::TDataSource* v) { FDataSource = v; }

db::TDataSet* TIWDataLink::DataSet() const {
  db::TDataSet* ds = FDataSource ? FDataSource->GetDataSet() : nullptr;
  // A closed data set counts as none, so callers need only one null check.
  return ds && ds->GetActive() ? ds : nullptr;
}

db::TField* TIWDataLink::Field() const {
  if (FDataField.empty()) return nullptr;
  db::TDataSet* ds = DataSet();
  // Emptiness counts only while browsing: during an insert, a data set without rows still has the
  // new row to show and fill.
  if (!ds || (ds->State() == db::dsBrowse && ds->IsEmpty())) return nullptr;
  return ds->FindField(FDataField);
}

db::TField* TIWDataLink::FieldForWrite() const {
  if (FDataField.empty()) return nullptr;
  db::TDataSet* ds = DataSet();
  if (!ds || (ds->State() == db::dsBrowse && ds->IsEmpty())) return nullptr;
  // Looked up before Edit(), so a missing column raises while the data set is still browsing. A
  // data set already in edit or insert state is left in it.
  db::TField* f = ds->FieldByName(FDataField);
  if (ds->State() == db::dsBrowse) ds->Edit();
  return f;
}

std::string TIWDBEdit::GetText() const {
  db::TField* f = FLink.Field();
  return f ? f->AsString() : std::string();
}

void TIWDBEdit::SetText(const std::string& v) {
  db::TField* f = FLink.Field();
  // Field() gives null for a missing column as well, so such a text is dropped here and never
  // reaches the lookup that raises. With "12" in the field, posting "12" does nothing, while "13"
  // starts an edit and is written.
  if (!f || f->AsString() == v) return;  // only a change is written
  if (db::TField* w = FLink.FieldForWrite()) w->SetAsString(v);
}

std::string TIWDBLabel::DisplayText() const {
  db::TField* f = FLink.Field();
  return f ? f->AsString() : std::string();
}

bool TIWDBCheckBox::GetChecked() const {
  db::TField* f = FLink.Field();
  if (!f) return false;
  // The handler comes before both built-in rules, even for a Boolean column. If it leaves Checked
  // alone, the box shows unticked.
  if (FOnReadChecked) {
    bool checked = false;
    FOnReadChecked(const_cast<TIWDBCheckBox*>(this), f, checked);
    return checked;
  }
  if (f->DataType() == db::ftBoolean) return f->AsBoolean();
  // An exact comparison: with ValueChecked "true", a column holding "True" reads as unticked.
  return f->AsString() == FValueChecked;
}

void TIWDBCheckBox::SetChecked(bool v) {
  // Compares the mapped state, not the stored text. A column holding "maybe" reads as unticked, so
  // setting false leaves "maybe" in place, while setting true writes ValueChecked.
  if (!FLink.Field() || GetChecked() == v) return;
  db::TField* f = FLink.FieldForWrite();
  if (!f) return;
  // The data set has already been put into edit state, so the handler only has to store the value.
  if (FOnWriteChecked)
    FOnWriteChecked(this, f, v);
  else if (f->DataType() == db::ftBoolean)
    f->SetAsBoolean(v);
  else
    f->SetAsString(v ? FValueChecked : FValueUnchecked);
}

// The slot is written by hand because EventSlot() needs a handler field and the navigator has
// none. The array is static, so the returned span stays valid after the call.
std::span<const TIWEventSlot> TIWDBNavigator::Events() const {
  // Always there: the navigator is its own handler.
  static constexpr TIWEventSlot kEvents[] = {
      {wire::kKindNav, true, [](const TIWControl&) { return true; },
       [](TIWControl& c, cmp::TStringList& params) { static_cast<TIWDBNavigator&>(c).Move(params); }}};
  return kEvents;
}

void TIWDBNavigator::Move(const cmp::TStringList& params) {
  db::TDataSet* ds = FLink.DataSet();
  if (!ds) return;
  // Must precede the move, which would otherwise post the pending edit. It runs even when no
  // parameter names a known button.
  if (FReadOnly && (ds->State() == db::dsEdit || ds->State() == db::dsInsert)) ds->Cancel();
  // Each parameter is tried in turn, and one that names none of the four buttons moves nothing.
  for (const std::string& p : params.Items()) {
    auto button = wire::ParamValue(p, wire::kParamButton);
    if (button == "first") ds->First();
    else if (button == "prior") ds->Prior();
    else if (button == "next") ds->Next();
    else if (button == "last") ds->Last();
  }
}

THtmlNode TIWDBNavigator::RenderElement(const TRenderContext&) const {
  THtmlNode n("div");
  n.Style("white-space", "nowrap");
  db::TDataSet* ds = FLink.DataSet();
  bool enabled = ds && IsEnabledInPage();
  struct TButton {
    const char* name;
    const char* hint;
    bool atStart;
  };
  for (TButton b : {TButton{"first", "First", true}, TButton{"prior", "Prior", true},
                    TButton{"next", "Next", false}, TButton{"last", "Last", false}}) {
    THtmlNode& bt = n.Add(THtmlNode("button"));
    bt.Attr("type", "button");
    bt.AddClass("ks-nav");
    bt.Attr("title", b.hint);
    bool off = !enabled || (b.atStart ? ds->Bof() : ds->Eof());
    if (off) {
      bt.Flag("disabled");
    } else {
      MarkPart(bt, wire::kKindNav, wire::kParamButton + std::string(b.name));
    }
    THtmlNode& img = bt.Add(THtmlNode("img"));
    img.Attr("src", std::string("/$/nav-") + b.name + ".svg");
    img.Attr("alt", b.hint);
    img.Attr("width", std::to_string(FImageWidth));
    img.Attr("height", std::to_string(FImageHeight));
  }
  return n;
}

}  // namespace web
