// SPDX-License-Identifier: MIT
#pragma once
// TIWRadioGroup: a list of choices of which at most one is chosen (ItemIndex, -1 for none).
// With RawText the item texts are HTML by contract (whoever sets them escapes the names put in).
#include <string>

#include "platform/components/StringList.h"
#include "platform/web/Control.h"

namespace web {

enum TIWRadioGroupLayout { glVertical, glHorizontal };

class TIWRadioGroup : public TIWControl {
  CMP_CLASS(TIWRadioGroup, TIWControl)
 public:
  using TIWControl::TIWControl;
  // The writable items: whoever asks for them may change them.
  cmp::TStringList* GetItems() {
    Changed();
    return &FItems;
  }
  const cmp::TStringList* GetItems() const { return &FItems; }
  int64_t GetItemIndex() const { return FItemIndex; }
  void SetItemIndex(int64_t v) { Set(FItemIndex, v); }
  bool GetEditable() const { return FEditable; }
  void SetEditable(bool v) { Set(FEditable, v); }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { Set(FReadOnly, v); }
  bool GetRawText() const { return FRawText; }
  void SetRawText(bool v) { Set(FRawText, v); }
  TIWRadioGroupLayout GetLayout() const { return FLayout; }
  void SetLayout(TIWRadioGroupLayout v) { Set(FLayout, v); }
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
  bool IsInteractive() const override { return TIWControl::IsInteractive() && !IsReadOnly(); }
  bool HasInput() const override { return true; }
  void ReadPostedValue(const TPostedValues& values) override;
  std::span<const TIWEventSlot> Events() const override;

 protected:
  THtmlNode RenderElement(const TRenderContext& ctx) const override;

 private:
  cmp::TStringList FItems;
  int64_t FItemIndex = -1;
  bool FEditable = true;
  bool FReadOnly = false;
  bool FRawText = false;
  TIWRadioGroupLayout FLayout = glVertical;
  cmp::TNotifyEvent FOnClick;
  TIWAsyncEvent FOnAsyncClick;
};

}  // namespace web
