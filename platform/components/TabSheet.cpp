// SPDX-License-Identifier: MIT
#include "platform/components/TabSheet.h"

namespace cmp {

// Publishes both switches through member pointers, so setters overridden in a derived class still
// run.
CMP_REGISTER_CLASS(TTabSheet, b) {
  b.Boolean("TabVisible", &TTabSheet::GetTabVisible, &TTabSheet::SetTabVisible, true);
  b.Boolean("Enabled", &TTabSheet::GetEnabled, &TTabSheet::SetEnabled, true);
}

}  // namespace cmp
