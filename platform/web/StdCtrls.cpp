// SPDX-License-Identifier: MIT
#include "platform/web/StdCtrls.h"

#include <algorithm>

#include "platform/components/TextUtils.h"
#include "platform/web/AppForm.h"

namespace web {

// Publishes the properties and events of the basic controls by name, and turns each control's
// state into HTML. An input is written under HTMLName(), and ReadPostedValue looks up the same
// name in the posted values, so the two must agree. What was read goes through the ordinary
// setters, so a post changes a control the way program code does. Edits also share a byte count
// kept in the form that owns them; the setter and the destructor of the edit must both keep it
// exact.
CMP_REGISTER_CLASS(TIWLabel, b) {
  b.Text("Caption", &TIWLabel::GetCaption, &TIWLabel::SetCaption, "");
  b.Boolean("LiveRegion", &TIWLabel::GetLiveRegion, &TIWLabel::SetLiveRegion, false);
  b.Component<TIWControl>("FocusControl", &TIWLabel::GetFocusControl, &TIWLabel::SetFocusControl);
}

CMP_REGISTER_CLASS(TIWButton, b) {
  b.Text("Caption", &TIWButton::GetCaption, &TIWButton::SetCaption, "");
  b.Text("Confirmation", &TIWButton::GetConfirmation, &TIWButton::SetConfirmation, "");
  // The default given here equals the member's initial value in the class; change the two
  // together.
  b.Boolean("DoSubmitValidation", &TIWButton::GetDoSubmitValidation,
            &TIWButton::SetDoSubmitValidation, true);
  b.Boolean("Default", &TIWButton::GetDefault, &TIWButton::SetDefault, false);
  b.Boolean("Cancel", &TIWButton::GetCancel, &TIWButton::SetCancel, false);
  b.Event<cmp::TNotifyEvent>("OnClick", &TIWButton::GetOnClick, &TIWButton::SetOnClick);
  b.Event<TIWAsyncEvent>("OnAsyncClick", &TIWButton::GetOnAsyncClick, &TIWButton::SetOnAsyncClick);
}

CMP_REGISTER_CLASS(TIWEdit, b) {
  b.Text("Text", &TIWEdit::GetText, &TIWEdit::SetText, "");
  b.Boolean("PasswordPrompt", &TIWEdit::GetPasswordPrompt, &TIWEdit::SetPasswordPrompt, false);
  b.Boolean("Required", &TIWEdit::GetRequired, &TIWEdit::SetRequired, false);
  b.Boolean("ReadOnly", &TIWEdit::GetReadOnly, &TIWEdit::SetReadOnly, false);
  b.Boolean("Editable", &TIWEdit::GetEditable, &TIWEdit::SetEditable, true);
  b.Boolean("NonEditableAsLabel", &TIWEdit::GetNonEditableAsLabel,
            &TIWEdit::SetNonEditableAsLabel, false);
  b.Integer("MaxLength", &TIWEdit::GetMaxLength, &TIWEdit::SetMaxLength, 0);
  b.Event<TIWAsyncEvent>("OnAsyncKeyUp", &TIWEdit::GetOnAsyncKeyUp, &TIWEdit::SetOnAsyncKeyUp);
  b.Event<TIWAsyncEvent>("OnAsyncChange", &TIWEdit::GetOnAsyncChange, &TIWEdit::SetOnAsyncChange);
}

CMP_REGISTER_CLASS(TIWCheckBox, b) {
  b.Text("Caption", &TIWCheckBox::GetCaption, &TIWCheckBox::SetCaption, "");
  b.Boolean("Checked", &TIWCheckBox::GetChecked, &TIWCheckBox::SetChecked, false);
  b.Boolean("ReadOnly", &TIWCheckBox::GetReadOnly, &TIWCheckBox::SetReadOnly, false);
  b.Boolean("Editable", &TIWCheckBox::GetEditable, &TIWCheckBox::SetEditable, true);
  b.Event<cmp::TNotifyEvent>("OnClick", &TIWCheckBox::GetOnClick, &TIWCheckBox::SetOnClick);
  b.Event<TIWAsyncEvent>("OnAsyncClick", &TIWCheckBox::GetOnAsyncClick,
                         &TIWCheckBox::SetOnAsyncClick);
}

CMP_REGISTER_CLASS(TIWImageFile, b) {
  b.Text("URL", &TIWImageFile::GetURL, &TIWImageFile::SetURL, "");
  b.Text("AltText", &TIWImageFile::GetAltText, &TIWImageFile::SetAltText, "");
}

CMP_REGISTER_CLASS(TIWText, b) {
  // The cast picks the writable overload of GetLines, which marks the control as changed each time
  // it is called.
  b.Strings("Lines", static_cast<cmp::TStringList* (TIWText::*)()>(&TIWText::GetLines));
}

namespace {
// Keeps at most n code points of a UTF-8 text.
std::string ClipChars(const std::string& s, int64_t n) {
  size_t i = 0;
  int64_t count = 0;
  while (i < s.size()) {
    // The count is tested only at the start of a code point, so the cut never splits one: "aéb"
    // with n = 2 gives the three bytes of "aé". With n = 0 the result is empty.
    if (count == n) return s.substr(0, i);
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The length comes from the lead byte alone. Continuation bytes are not checked, so the count
    // is exact only for valid UTF-8.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return s;
}
}  // namespace

void NameInput(const TIWControl& c, THtmlNode& input) {
  // Without a hint the attribute is left out, so no empty name is put on the input.
  if (!c.GetHint().empty()) input.Attr("aria-label", c.GetHint());
}

THtmlNode TIWLabel::RenderElement(const TRenderContext&) const {
  // A caption of an input names it, for screen readers, and a click on it focuses the input.
  const std::string target = FFocusControl ? FFocusControl->InputId() : std::string();
  // The element is a plain span both when no control is set and when the control has no input id,
  // since a label needs something to point at.
  THtmlNode n(target.empty() ? "span" : "label");
  if (!target.empty()) n.Attr("for", target);
  if (FLiveRegion) n.Attr("role", "status");
  n.AddText(DisplayText());
  return n;
}

std::span<const TIWEventSlot> TIWButton::Events() const {
  // Both slots carry the click kind, with the asynchronous one first, in line with its precedence
  // over OnClick. The array is static because the returned span only points at it.
  static constexpr TIWEventSlot kEvents[] = {EventSlot<&TIWButton::FOnAsyncClick>(wire::kKindClick),
                                             EventSlot<&TIWButton::FOnClick>(wire::kKindClick)};
  return kEvents;
}

THtmlNode TIWButton::RenderElement(const TRenderContext&) const {
  THtmlNode n("button");
  n.Attr("type", "button");
  n.Attr("name", HTMLName());
  if (!IsEnabledInPage()) n.Flag("disabled");
  MarkEvent(n, wire::kAttrClick, wire::kKindClick);
  // Only the exception is written: a button without this attribute has its edits validated.
  if (!FDoSubmitValidation) n.Attr(wire::kAttrNoValidate, "1");
  if (!FConfirmation.empty()) n.Attr(wire::kAttrConfirm, FConfirmation);
  if (FDefault) n.Attr(wire::kAttrDefault, "1");
  if (FCancel) n.Attr(wire::kAttrCancel, "1");
  n.AddText(FCaption);
  return n;
}

TIWEdit::~TIWEdit() {
  // Takes this edit's remaining bytes out of the form's count, using FText because that is what
  // SetText counted. An edit whose owner is not a form has no count to correct.
  if (auto* f = dynamic_cast<TIWAppForm*>(Owner())) f->FKeptBytes -= static_cast<int64_t>(FText.size());
}

void TIWEdit::SetText(const std::string& v) {
  if (FText == v) return;
  // The form counts the posted text its edits keep, so a post's budget check costs nothing.
  if (auto* f = dynamic_cast<TIWAppForm*>(Owner()))
    f->FKeptBytes += static_cast<int64_t>(v.size()) - static_cast<int64_t>(FText.size());
  // The difference above needs the old size, so the text is replaced only afterwards: going from
  // "abc" to "hello" adds 5 - 3 = 2 bytes.
  FText = v;
  Changed();
}

void TIWEdit::ReadPostedValue(const TPostedValues& values) {
  auto it = values.find(HTMLName());
  // An edit missing from the post keeps its text, unlike a check box, which is cleared.
  if (it == values.end()) return;
  // With a MaxLength of 3, "abcde" is stored as "abc". SetText is virtual, so a derived edit
  // receives the clipped text too.
  SetText(ClipChars(it->second, MaxPostedChars()));  // the session refuses longer ones first
}

int64_t TIWEdit::MaxPostedChars() const {
  // A MaxLength of 0 puts no limit in the page, but a posted text is still bounded by the default.
  return FMaxLength > 0 ? FMaxLength : kDefaultMaxPostedChars;
}

std::span<const TIWEventSlot> TIWEdit::Events() const {
  static constexpr TIWEventSlot kEvents[] = {EventSlot<&TIWEdit::FOnAsyncKeyUp>(wire::kKindKeyUp),
                                             EventSlot<&TIWEdit::FOnAsyncChange>(wire::kKindChange)};
  return kEvents;
}

THtmlNode TIWEdit::RenderElement(const TRenderContext&) const {
  bool locked = IsReadOnly();
  // The label form has no input element, so it offers nothing to type into. For a password edit
  // the span stays empty.
  if (locked && FNonEditableAsLabel) {
    THtmlNode n("span");
    n.AddClass("ks-aslabel");
    if (!FPasswordPrompt) n.AddText(DisplayText());
    return n;
  }
  THtmlNode n("input");
  n.Attr("type", FPasswordPrompt ? "password" : "text");
  n.Attr("name", HTMLName());
  // A password never travels to the browser.
  n.Attr("value", FPasswordPrompt ? std::string() : DisplayText());
  // In HTML a readonly input can still be focused and is submitted with its form; a disabled one
  // is neither.
  if (locked) n.Flag("readonly");
  if (!IsEnabledInPage()) n.Flag("disabled");
  if (FRequired) n.Flag("required");
  // Browsers count maxlength in UTF-16 units and ClipChars counts code points. An emoji outside
  // the basic plane is two units but one code point, so text that fits the browser's limit is not
  // cut on the server.
  if (FMaxLength > 0) n.Attr("maxlength", std::to_string(FMaxLength));
  if (FPasswordPrompt) n.Attr("autocomplete", "off");
  MarkEvent(n, wire::kAttrKeyUp, wire::kKindKeyUp);
  MarkEvent(n, wire::kAttrChange, wire::kKindChange);
  NameInput(*this, n);
  return n;
}

void TIWCheckBox::ReadPostedValue(const TPostedValues& values) {
  // A check box that is not ticked is not posted at all.
  auto it = values.find(HTMLName());
  // A missing, empty or "0" value clears the box; the "1" written by RenderElement ticks it. The
  // test for a missing entry must come first, as the others read through the iterator.
  SetChecked(it != values.end() && !it->second.empty() && it->second != "0");
}

std::span<const TIWEventSlot> TIWCheckBox::Events() const {
  static constexpr TIWEventSlot kEvents[] = {
      EventSlot<&TIWCheckBox::FOnAsyncClick>(wire::kKindClick),
      EventSlot<&TIWCheckBox::FOnClick>(wire::kKindClick)};
  return kEvents;
}

THtmlNode TIWCheckBox::RenderElement(const TRenderContext&) const {
  THtmlNode n("span");
  THtmlNode& box = n.Add(THtmlNode("input"));
  box.Attr("type", "checkbox");
  // This id must stay equal to InputId(): the caption below and any TIWLabel with this box as its
  // FocusControl point to it.
  box.Attr("id", HTMLName() + "_input");
  box.Attr("name", HTMLName());
  box.Attr("value", "1");
  if (GetChecked()) box.Flag("checked");
  // Check boxes have no read-only state in HTML; a locked one is shown disabled.
  if (!IsEnabledInPage() || IsReadOnly()) box.Flag("disabled");
  MarkEvent(box, wire::kAttrClick, wire::kKindClick);
  // The input's id has a suffix, so the control's plain name is given separately.
  box.Attr(wire::kAttrFor, HTMLName());
  THtmlNode& label = n.Add(THtmlNode("label"));
  label.Attr("for", HTMLName() + "_input");
  label.AddText(FCaption);
  return n;
}

THtmlNode TIWImageFile::RenderElement(const TRenderContext&) const {
  THtmlNode n("img");
  n.Attr("src", FURL);
  // Written even when empty: an empty alt tells screen readers to pass over the picture, while a
  // missing one may make them read out the address.
  n.Attr("alt", FAltText);
  return n;
}

THtmlNode TIWText::RenderElement(const TRenderContext&) const {
  THtmlNode n("div");
  for (int i = 0; i < FLines.Count(); ++i) {
    // Breaks go between lines, so three lines get two breaks and no lines give an empty div.
    if (i > 0) n.Add(THtmlNode("br"));
    n.AddText(FLines[i]);
  }
  return n;
}

}  // namespace web
