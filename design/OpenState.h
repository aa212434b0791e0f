// SPDX-License-Identifier: MIT
#pragma once
// Keeps a data set's open state across an editor (see platform/data/OpenState.h).
#include "platform/data/OpenState.h"

namespace secdesign {
using TOpenState = db::TOpenState;
}  // namespace secdesign
