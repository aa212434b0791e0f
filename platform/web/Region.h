// SPDX-License-Identifier: MIT
#pragma once
// TIWRegion: a container with a colour and a border; its child controls are placed inside it.
#include "platform/web/Control.h"

namespace web {

enum TIWBorderStyle { bsNone, bsSolid, bsDotted, bsDashed, bsDouble, bsInset, bsOutset };

// The border of a region: width, style and colour.
class TIWBorderOptions : public cmp::TPersistent {
  CMP_CLASS(TIWBorderOptions, cmp::TPersistent)
 public:
  int64_t GetWidth() const { return FWidth; }  // pixels; 0: no border
  void SetWidth(int64_t v) { FWidth = v; }
  TIWBorderStyle GetStyle() const { return FStyle; }
  void SetStyle(TIWBorderStyle v) { FStyle = v; }
  TColor GetColor() const { return FColor; }
  void SetColor(TColor v) { FColor = v; }
  void ApplyTo(THtmlNode& n) const;

 private:
  int64_t FWidth = 0;
  TIWBorderStyle FStyle = bsSolid;
  TColor FColor = clNone;  // black
};

class TIWRegion : public TIWControl {
  CMP_CLASS(TIWRegion, TIWControl)
 public:
  using TIWControl::TIWControl;
  // The writable border: whoever asks for it may change it.
  TIWBorderOptions* GetBorderOptions() {
    Changed();
    return &FBorderOptions;
  }
  bool IsContainer() const override { return true; }

 protected:
  THtmlNode RenderElement(const TRenderContext& ctx) const override;

 private:
  TIWBorderOptions FBorderOptions;
};

}  // namespace web
