// SPDX-License-Identifier: MIT
#pragma once
// The browser's side of a passkey ceremony. TIWPasskeyCeremony is an invisible control that
// hands the options of a registration or login to the browser script (ks-passkey.js), which
// calls navigator.credentials and posts the answer back as the control's asynchronous event.
// PasskeySite() is where the request being served says the page is.
//
//   pkLogin->Start(web::TIWPasskeyCeremony::kGet, passkeys->BeginLogin(PasskeySite()));
//   pkLogin->SetOnResult([](auto*, const std::string& answer, const std::string& error) {...});
#include <functional>
#include <string>

#include "core/uPasskeyLogin.h"
#include "platform/web/Control.h"

namespace secweb {

// The page's origin and host, from the request being served (its Host header and whether it
// came over HTTPS). Raises cmp::Exception outside a request or for a host that is no host name.
sec::TvixPasskeySite PasskeySite();

// The browser's answer to a ceremony (JSON) or, when it failed, the DOM error's name
// ("NotAllowedError" when the person cancelled); exactly one of the two is set.
using TIWPasskeyResultEvent =
    std::function<void(cmp::TObject* Sender, const std::string& Answer, const std::string& Error)>;

// Carries one pending ceremony to the browser; the form owns it.
class TIWPasskeyCeremony : public web::TIWControl {
  CMP_CLASS(TIWPasskeyCeremony, web::TIWControl)
 public:
  explicit TIWPasskeyCeremony(cmp::TComponent* AOwner);

  static constexpr const char* kCreate = "create";
  static constexpr const char* kGet = "get";
  // Asks the browser to run navigator.credentials.create or .get (Kind) with Options (JSON,
  // binary values base64url) once the page shows the change.
  void Start(const std::string& Kind, const std::string& Options);
  // Whether a ceremony is waiting for the browser's answer.
  bool GetPending() const { return !FKind.empty(); }

  const TIWPasskeyResultEvent& GetOnResult() const { return FOnResult; }
  void SetOnResult(TIWPasskeyResultEvent Value);

  std::span<const web::TIWEventSlot> Events() const override;
  // The parameter prefixes the script posts.
  static constexpr const char* kParamAnswer = "passkey=";
  static constexpr const char* kParamError = "passkey-error=";
  // What a person is told when the browser refused for this page's address (an IP address, or
  // plain HTTP other than localhost); empty for other errors.
  static std::string AddressProblem(const std::string& Error);

 protected:
  web::THtmlNode RenderElement(const web::TRenderContext& ctx) const override;

 private:
  void Answered(cmp::TStringList& Params);
  std::string FKind;
  std::string FOptions;
  uint64_t FSequence = 0;  // tells the script a new ceremony from one it ran already
  web::TIWAsyncEvent FOnAsync;
  TIWPasskeyResultEvent FOnResult;
};

}  // namespace secweb
