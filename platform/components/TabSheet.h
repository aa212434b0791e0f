// SPDX-License-Identifier: MIT
#pragma once
// TTabSheet: a page of a tab control. Form policies hide a page through TabVisible; a web tab
// page derives from it (a web control mixes in its rendering interface).
#include "platform/components/Classes.h"

namespace cmp {

class TTabSheet : public TComponent {
  CMP_CLASS(TTabSheet, TComponent)

  explicit TTabSheet(TComponent* AOwner) : TComponent(AOwner) {}

  bool GetTabVisible() const { return FTabVisible; }
  virtual void SetTabVisible(bool Value) { FTabVisible = Value; }
  bool GetEnabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value) { FEnabled = Value; }

 private:
  bool FTabVisible = true;
  bool FEnabled = true;
};

}  // namespace cmp
