// SPDX-License-Identifier: MIT
#include "DesignTestClasses.h"

namespace dsgntest {

// Publishes the test classes' properties by name, accessor and default, which is how editors and
// form files reach them, and lets a control be placed only in a container.
TDtControl::~TDtControl() { --TLiveCount::Value(); }

void TDtControl::SetParentComponent(cmp::TComponent* p) {
  auto* c = dynamic_cast<TDtControl*>(p);
  // Checked before FParent changes, so a refused parent leaves the old one in place. Null passes
  // and clears the parent; a TDtForm is refused because it is no TDtControl.
  if (p && (!c || !c->IsContainer()))
    throw cmp::EComponentError(GetName() + " cannot be placed in " + p->GetName());
  FParent = p;
}

CMP_REGISTER_CLASS(TDtForm, b) {
  b.Text("Title", &TDtForm::GetTitle, &TDtForm::SetTitle, "");
  b.Integer("Width", &TDtForm::GetWidth, &TDtForm::SetWidth, 0);
  b.Event<cmp::TNotifyEvent>("OnCreate", &TDtForm::GetOnCreate, &TDtForm::SetOnCreate);
}

CMP_REGISTER_CLASS(TDtFont, b) {
  b.Text("Name", &TDtFont::GetName, &TDtFont::SetName, "Arial");
  b.Integer("Size", &TDtFont::GetSize, &TDtFont::SetSize, 10);
}

CMP_REGISTER_CLASS(TDtItem, b) { b.Text("Title", &TDtItem::GetTitle, &TDtItem::SetTitle, ""); }

// The order here is the order in which the default editor walks the properties. The defaults
// repeat the field initialisers in the header, such as 75 for Width, and the two must stay equal.
CMP_REGISTER_CLASS(TDtControl, b) {
  b.Integer("Left", &TDtControl::GetLeft, &TDtControl::SetLeft, 0);
  b.Integer("Top", &TDtControl::GetTop, &TDtControl::SetTop, 0);
  b.Integer("Width", &TDtControl::GetWidth, &TDtControl::SetWidth, 75);
  b.Integer("Height", &TDtControl::GetHeight, &TDtControl::SetHeight, 25);
  b.Text("Caption", &TDtControl::GetCaption, &TDtControl::SetCaption, "");
  b.Boolean("Visible", &TDtControl::GetVisible, &TDtControl::SetVisible, true);
  b.Enum("Align", &TDtControl::GetAlign, &TDtControl::SetAlign, alNone,
         {"alNone", "alLeft", "alRight"});
  b.Nested("Font", &TDtControl::GetFont);
  b.Collection("Items", &TDtControl::GetItems);
  b.Strings("Lines", &TDtControl::GetLines);
  b.Event<cmp::TNotifyEvent>("OnClick", &TDtControl::GetOnClick, &TDtControl::SetOnClick);
}

CMP_REGISTER_CLASS(TDtPanel, b) {}
CMP_REGISTER_CLASS(TDtButton, b) {}

CMP_REGISTER_CLASS(TDtLink, b) {
  b.Component<TDtControl>("Control", &TDtLink::GetControl, &TDtLink::SetControl);
}

}  // namespace dsgntest
