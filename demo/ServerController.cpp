// SPDX-License-Identifier: MIT
#include "demo/ServerController.h"

#include "demo/UserSessionUnit.h"
#include "platform/components/FormFile.h"
#include "platform/web/Application.h"

namespace demo {

CMP_REGISTER_CLASS(TIWServerController, b) {
  b.Handler("IWServerControllerBaseNewSession",
            &TIWServerController::IWServerControllerBaseNewSession);
}

namespace {
const bool gRegistered = [] {
  web::SetServerControllerClass(TIWServerController::StaticClass());
  return true;
}();
}  // namespace

TIWServerController::TIWServerController(cmp::TComponent* AOwner)
    : TIWServerControllerBase(AOwner) {
  cmp::ReadComponentResource(*this, "ServerController.json");
}

void TIWServerController::IWServerControllerBaseNewSession(web::TIWApplication* ASession,
                                                           web::TIWAppForm*& /*VMainForm*/) {
  // The null owner leaves the session as the object's only owner.
  ASession->SetData(new TIWUserSession(nullptr));
}

}  // namespace demo
