// SPDX-License-Identifier: MIT
#pragma once
// TIWUserSession: the per-session data object. The demo keeps all of a session's state on its
// main form, so it holds nothing; the session owns it.
#include "platform/web/Application.h"

namespace demo {

class TIWUserSession : public web::TIWUserSessionBase {
  CMP_CLASS(TIWUserSession, web::TIWUserSessionBase)
 public:
  using TIWUserSessionBase::TIWUserSessionBase;
  bool CanFold() const override { return true; }
};

}  // namespace demo
