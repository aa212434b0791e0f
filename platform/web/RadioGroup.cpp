// SPDX-License-Identifier: MIT
#include "platform/web/RadioGroup.h"

#include "platform/components/TextUtils.h"

namespace web {

// Publishes the radio group's properties, draws it as one radio input per item, and reads the
// choice back from a post. The item's index is the link between the two: rendering writes it as
// the input's value, and ReadPostedValue accepts it only while it still falls within the list. A
// locked group renders disabled inputs without event attributes.
CMP_REGISTER_CLASS(TIWRadioGroup, b) {
  // GetItems has a const and a writable overload; the cast picks the writable one, which also
  // marks the control changed.
  b.Strings("Items", static_cast<cmp::TStringList* (TIWRadioGroup::*)()>(&TIWRadioGroup::GetItems));
  b.Integer("ItemIndex", &TIWRadioGroup::GetItemIndex, &TIWRadioGroup::SetItemIndex, -1);
  b.Boolean("Editable", &TIWRadioGroup::GetEditable, &TIWRadioGroup::SetEditable, true);
  b.Boolean("ReadOnly", &TIWRadioGroup::GetReadOnly, &TIWRadioGroup::SetReadOnly, false);
  b.Boolean("RawText", &TIWRadioGroup::GetRawText, &TIWRadioGroup::SetRawText, false);
  b.Enum("Layout", &TIWRadioGroup::GetLayout, &TIWRadioGroup::SetLayout, glVertical,
         {"glVertical", "glHorizontal"});
  b.Event<cmp::TNotifyEvent>("OnClick", &TIWRadioGroup::GetOnClick, &TIWRadioGroup::SetOnClick);
  b.Event<TIWAsyncEvent>("OnAsyncClick", &TIWRadioGroup::GetOnAsyncClick,
                         &TIWRadioGroup::SetOnAsyncClick);
}

void TIWRadioGroup::ReadPostedValue(const TPostedValues& values) {
  auto it = values.find(HTMLName());
  // Browsers post nothing for a group with no button checked or with disabled inputs, so absence
  // leaves the index alone.
  if (it == values.end()) return;
  // Text that is no number becomes -2 and fails the range check below. With three items, "2" is
  // taken while "3" and "-1" are ignored.
  int64_t i = cmp::StrToIntDef(it->second, -2);
  if (i >= 0 && i < FItems.Count()) SetItemIndex(i);
}

std::span<const TIWEventSlot> TIWRadioGroup::Events() const {
  static constexpr TIWEventSlot kEvents[] = {
      EventSlot<&TIWRadioGroup::FOnAsyncClick>(wire::kKindClick),
      EventSlot<&TIWRadioGroup::FOnClick>(wire::kKindClick)};
  return kEvents;
}

THtmlNode TIWRadioGroup::RenderElement(const TRenderContext&) const {
  THtmlNode n("div");
  bool locked = IsReadOnly() || !IsEnabledInPage();
  for (int i = 0; i < FItems.Count(); ++i) {
    THtmlNode& label = n.Add(THtmlNode("label"));
    label.AddClass("ks-radio");
    if (FLayout == glVertical) label.Style("display", "block");
    THtmlNode& input = label.Add(THtmlNode("input"));
    input.Attr("type", "radio");
    // The shared name makes the browser treat the inputs as one group, with at most one checked.
    input.Attr("name", HTMLName());
    input.Attr("value", std::to_string(i));
    // An index outside the list matches no item, so nothing is checked.
    if (i == FItemIndex) input.Flag("checked");
    if (locked) input.Flag("disabled");
    if (!locked) {
      MarkEvent(input, wire::kAttrClick, wire::kKindClick);
      input.Attr(wire::kAttrFor, HTMLName());
      input.Attr(wire::kAttrNoValidate, "1");
    }
    label.AddText(" ");
    if (FRawText)
      label.Add(THtmlNode::Raw(FItems[i]));
    else
      label.AddText(FItems[i]);
  }
  return n;
}

}  // namespace web
