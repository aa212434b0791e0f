// SPDX-License-Identifier: MIT
#pragma once
// The basic controls: label, button, edit, check box, image, multi-line text.
#include <string>

#include "platform/components/ComponentRef.h"
#include "platform/web/Control.h"

namespace web {

// A text on the page.
class TIWLabel : public TIWControl {
  CMP_CLASS(TIWLabel, TIWControl)
 public:
  using TIWControl::TIWControl;
  std::string GetCaption() const { return FCaption; }
  void SetCaption(const std::string& v) { Set(FCaption, v); }
  // A status or error text: screen readers read it out when it appears or changes.
  bool GetLiveRegion() const { return FLiveRegion; }
  void SetLiveRegion(bool v) { Set(FLiveRegion, v); }
  // The input the label captions: the label names it and a click on it focuses it.
  TIWControl* GetFocusControl() const { return FFocusControl; }
  void SetFocusControl(TIWControl* v) {
    if (v == FFocusControl.Get()) return;
    FFocusControl = v;
    Changed();
  }

 protected:
  THtmlNode RenderElement(const TRenderContext& ctx) const override;
  // The text shown; a data-aware label shows its field.
  virtual std::string DisplayText() const { return FCaption; }

 private:
  std::string FCaption;
  bool FLiveRegion = false;
  cmp::TComponentRef<TIWControl> FFocusControl{this, [this](TIWControl*) { Changed(); }};
};

// A button runs OnAsyncClick (an asynchronous event) when assigned, else OnClick (a full
// submit). Before the click the browser checks required edits unless DoSubmitValidation is off,
// and asks Confirmation (when set) with the browser's confirm dialog.
class TIWButton : public TIWControl {
  CMP_CLASS(TIWButton, TIWControl)
 public:
  using TIWControl::TIWControl;
  std::string GetCaption() const { return FCaption; }
  void SetCaption(const std::string& v) { Set(FCaption, v); }
  std::string GetConfirmation() const { return FConfirmation; }
  void SetConfirmation(const std::string& v) { Set(FConfirmation, v); }
  bool GetDoSubmitValidation() const { return FDoSubmitValidation; }
  void SetDoSubmitValidation(bool v) { Set(FDoSubmitValidation, v); }
  // Pressed by Enter in an edit (Default) or by Escape (Cancel); the nearest one wins.
  bool GetDefault() const { return FDefault; }
  void SetDefault(bool v) { Set(FDefault, v); }
  bool GetCancel() const { return FCancel; }
  void SetCancel(bool v) { Set(FCancel, v); }
  cmp::TNotifyEvent GetOnClick() const { return FOnClick; }
  void SetOnClick(cmp::TNotifyEvent v) {
    FOnClick = std::move(v);
    Changed();
  }
  TIWAsyncEvent GetOnAsyncClick() const { return FOnAsyncClick; }
  void SetOnAsyncClick(TIWAsyncEvent v) {
    FOnAsyncClick = std::move(v);
    Changed();
  }

  std::span<const TIWEventSlot> Events() const override;
  std::string AskedConfirmation() const override { return FConfirmation; }

 protected:
  THtmlNode RenderElement(const TRenderContext& ctx) const override;

 private:
  std::string FCaption;
  std::string FConfirmation;
  bool FDoSubmitValidation = true;
  bool FDefault = false;
  bool FCancel = false;
  cmp::TNotifyEvent FOnClick;
  TIWAsyncEvent FOnAsyncClick;
};

// A one-line edit. With PasswordPrompt the text is masked and never written into the page.
// Read-only or not editable, it keeps the browser's value out (and shows as a label when
// NonEditableAsLabel is on).
class TIWEdit : public TIWControl {
  CMP_CLASS(TIWEdit, TIWControl)
 public:
  std::string InputId() const override { return HTMLName(); }
  using TIWControl::TIWControl;
  virtual std::string GetText() const { return FText; }
  virtual void SetText(const std::string& v);
  bool GetPasswordPrompt() const { return FPasswordPrompt; }
  void SetPasswordPrompt(bool v) { Set(FPasswordPrompt, v); }
  bool GetRequired() const { return FRequired; }
  void SetRequired(bool v) { Set(FRequired, v); }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { Set(FReadOnly, v); }
  bool GetEditable() const { return FEditable; }
  void SetEditable(bool v) { Set(FEditable, v); }
  bool GetNonEditableAsLabel() const { return FNonEditableAsLabel; }
  void SetNonEditableAsLabel(bool v) { Set(FNonEditableAsLabel, v); }
  int64_t GetMaxLength() const { return FMaxLength; }  // characters; 0: no limit
  void SetMaxLength(int64_t v) { Set(FMaxLength, v); }
  TIWAsyncEvent GetOnAsyncKeyUp() const { return FOnAsyncKeyUp; }
  void SetOnAsyncKeyUp(TIWAsyncEvent v) {
    FOnAsyncKeyUp = std::move(v);
    Changed();
  }
  TIWAsyncEvent GetOnAsyncChange() const { return FOnAsyncChange; }
  void SetOnAsyncChange(TIWAsyncEvent v) {
    FOnAsyncChange = std::move(v);
    Changed();
  }

  bool IsReadOnly() const override { return FReadOnly || !FEditable; }
  bool HasInput() const override { return true; }
  void ReadPostedValue(const TPostedValues& values) override;
  // MaxLength, else the default.
  int64_t MaxPostedChars() const override;
  size_t KeptPostedBytes() const override { return FText.size(); }
  ~TIWEdit() override;
  std::span<const TIWEventSlot> Events() const override;

 protected:
  THtmlNode RenderElement(const TRenderContext& ctx) const override;
  // The text shown in the page; a data-aware edit shows its field.
  virtual std::string DisplayText() const { return GetText(); }

 private:
  std::string FText;
  bool FPasswordPrompt = false;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FEditable = true;
  bool FNonEditableAsLabel = false;
  int64_t FMaxLength = 0;
  TIWAsyncEvent FOnAsyncKeyUp;
  TIWAsyncEvent FOnAsyncChange;
};

// A check box with its caption. OnAsyncClick (asynchronous) or OnClick (full submit) runs when
// the user changes it.
class TIWCheckBox : public TIWControl {
  CMP_CLASS(TIWCheckBox, TIWControl)
 public:
  std::string InputId() const override { return HTMLName() + "_input"; }
  using TIWControl::TIWControl;
  std::string GetCaption() const { return FCaption; }
  void SetCaption(const std::string& v) { Set(FCaption, v); }
  virtual bool GetChecked() const { return FChecked; }
  virtual void SetChecked(bool v) { Set(FChecked, v); }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { Set(FReadOnly, v); }
  bool GetEditable() const { return FEditable; }
  void SetEditable(bool v) { Set(FEditable, v); }
  cmp::TNotifyEvent GetOnClick() const { return FOnClick; }
  void SetOnClick(cmp::TNotifyEvent v) {
    FOnClick = std::move(v);
    Changed();
  }
  TIWAsyncEvent GetOnAsyncClick() const { return FOnAsyncClick; }
  void SetOnAsyncClick(TIWAsyncEvent v) {
    FOnAsyncClick = std::move(v);
    Changed();
  }

  bool IsReadOnly() const override { return FReadOnly || !FEditable; }
  bool HasInput() const override { return true; }
  void ReadPostedValue(const TPostedValues& values) override;
  bool ReadsMissingValue() const override { return true; }
  std::span<const TIWEventSlot> Events() const override;

 protected:
  THtmlNode RenderElement(const TRenderContext& ctx) const override;

 private:
  std::string FCaption;
  bool FChecked = false;
  bool FReadOnly = false;
  bool FEditable = true;
  cmp::TNotifyEvent FOnClick;
  TIWAsyncEvent FOnAsyncClick;
};

// A picture at an address (an internal file or a file under /files/).
class TIWImageFile : public TIWControl {
  CMP_CLASS(TIWImageFile, TIWControl)
 public:
  using TIWControl::TIWControl;
  std::string GetURL() const { return FURL; }
  void SetURL(const std::string& v) { Set(FURL, v); }
  std::string GetAltText() const { return FAltText; }
  void SetAltText(const std::string& v) { Set(FAltText, v); }

 protected:
  THtmlNode RenderElement(const TRenderContext& ctx) const override;

 private:
  std::string FURL;
  std::string FAltText;
};

// Multi-line static text, one line per string.
class TIWText : public TIWControl {
  CMP_CLASS(TIWText, TIWControl)
 public:
  using TIWControl::TIWControl;
  // The writable lines: whoever asks for them may change them.
  cmp::TStringList* GetLines() {
    Changed();
    return &FLines;
  }
  const cmp::TStringList* GetLines() const { return &FLines; }
  std::string GetText() const { return FLines.GetText(); }
  void SetText(const std::string& v) { GetLines()->SetText(v); }

 protected:
  THtmlNode RenderElement(const TRenderContext& ctx) const override;

 private:
  cmp::TStringList FLines;
};

// Gives an input without a caption label (FocusControl) its accessible name: its hint.
void NameInput(const TIWControl& c, THtmlNode& input);

}  // namespace web
