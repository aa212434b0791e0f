// SPDX-License-Identifier: MIT
#pragma once
// TIWServerController: the demo's server settings (read from its embedded form file) and the
// start of every session. One per process, created by the launcher.
#include "platform/web/ServerController.h"

namespace demo {

class TIWServerController : public web::TIWServerControllerBase {
  CMP_CLASS(TIWServerController, web::TIWServerControllerBase)
 public:
  explicit TIWServerController(cmp::TComponent* AOwner);

  // Gives the new session its data object; the framework then creates the main form.
  void IWServerControllerBaseNewSession(web::TIWApplication* ASession, web::TIWAppForm*& VMainForm);
};

}  // namespace demo
