// SPDX-License-Identifier: MIT
// Fuzz target: a server controller's stored settings (the file a host embeds for its
// controller), read into a fresh controller.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "platform/components/FormFile.h"
#include "platform/web/ServerController.h"

namespace fuzz {

// As a host declares its controller: the settings file names this class and its handler.
class TIWServerController : public web::TIWServerControllerBase {
  CMP_CLASS(TIWServerController, web::TIWServerControllerBase)
 public:
  explicit TIWServerController(cmp::TComponent* AOwner) : TIWServerControllerBase(AOwner) {}
  void IWServerControllerBaseNewSession(web::TIWApplication*, web::TIWAppForm*&) {}
};

CMP_REGISTER_CLASS(TIWServerController, b) {
  b.Handler("IWServerControllerBaseNewSession",
            &TIWServerController::IWServerControllerBaseNewSession);
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TIWServerController controller(nullptr);
  try {
    cmp::ReadComponent(controller, std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
  }
  return 0;
}
