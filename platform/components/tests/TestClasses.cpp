// SPDX-License-Identifier: MIT
#include "TestClasses.h"

namespace cmptest {
using namespace cmp;

// Publishes the members of the test classes under string names, so that the component model can
// reach them through getters, setters and member pointers. The trailing values, such as 100 for
// Width, equal what the members start with in the header, so change both together.
CMP_REGISTER_CLASS(TRefHolder, b) {
  b.Component<TComponent>("Ref", &TRefHolder::GetRef, &TRefHolder::SetRef);
}
CMP_REGISTER_CLASS(TOptions, b) {
  b.Text("Column", &TOptions::GetColumn, &TOptions::SetColumn, "UserName");
  b.Component<TComponent>("Source", &TOptions::GetSource, &TOptions::SetSource);
  b.Event<TNotifyEvent>("OnChange", &TOptions::GetOnChange, &TOptions::SetOnChange);
}
CMP_REGISTER_CLASS(TItem, b) {
  b.Text("Title", &TItem::GetTitle, &TItem::SetTitle);
  b.Strings("Names", &TItem::GetNames);
}
CMP_REGISTER_CLASS(TWidget, b) {
  b.Text("Caption", &TWidget::GetCaption, &TWidget::SetCaption);
  b.Integer("Width", &TWidget::GetWidth, &TWidget::SetWidth, 100);
  b.Boolean("Visible", &TWidget::GetVisible, &TWidget::SetVisible, true);
  b.Boolean("Secret", &TWidget::GetSecret, &TWidget::SetSecret, false).Stored(false);
  // The names follow the order of TMode: mdAuto is 2 and takes the third name. A new enumerator
  // needs its name at the same position.
  b.Enum("Mode", &TWidget::GetMode, &TWidget::SetMode, mdAuto, {"mdOff", "mdOn", "mdAuto"});
  b.Float("Ratio", &TWidget::GetRatio, &TWidget::SetRatio, 0);
  // Options, Items and Lines have no setter: the getter returns the widget's own object, which is
  // changed in place.
  b.Nested("Options", &TWidget::GetOptions);
  b.Collection("Items", &TWidget::GetItems);
  b.Strings("Lines", &TWidget::GetLines);
  b.Event<TNotifyEvent>("OnClick", &TWidget::GetOnClick, &TWidget::SetOnClick);
}
CMP_REGISTER_CLASS(TTestForm, b) {
  b.Field("btOk", &TTestForm::btOk);
  b.Handler("btOkClick", &TTestForm::btOkClick);
  b.Handler("OnOther", &TTestForm::OnOther);
}

}  // namespace cmptest
