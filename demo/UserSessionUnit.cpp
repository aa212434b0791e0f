// SPDX-License-Identifier: MIT
#include "demo/UserSessionUnit.h"

namespace demo {

CMP_REGISTER_CLASS(TIWUserSession, b) {}

}  // namespace demo
