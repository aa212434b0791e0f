// SPDX-License-Identifier: MIT
#include "webui/uIWPasskey.h"

#include "platform/components/Exceptions.h"
#include "platform/web/InternalFiles.h"
#include "platform/web/Server.h"

namespace secweb {

namespace {
// Hands passkey options to a browser script through a hidden element and takes the answer back as
// an asynchronous event. Start stores the ceremony, rendering writes it into attributes, and
// Answered clears it and calls the handler. The site a ceremony belongs to is derived separately,
// from the request being served.
constexpr const char* kScript = "/files/ks-passkey.js";

// A Host header holds a host name or address and perhaps a port, nothing else.
bool IsHostText(const std::string& s) {
  if (s.empty() || s.size() > 255) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
          c == '[' || c == ']'))
      return false;
  return true;
}
}  // namespace

sec::TvixPasskeySite PasskeySite() {
  const std::string host = web::RequestHost();
  if (!IsHostText(host)) throw cmp::Exception("Passkeys are not available at this address");
  sec::TvixPasskeySite site;
  site.Origin = (web::RequestIsSecure() ? "https://" : "http://") + host;
  // The name without the port; an IPv6 address keeps its brackets off.
  if (host.front() == '[') {
    // "[::1]:8080" gives "::1"; cutting at the first colon, as below, would leave just the
    // bracket.
    site.Host = host.substr(1, host.find(']') - 1);
  } else {
    site.Host = host.substr(0, host.find(':'));
  }
  // The browser sends the default port's origin without it.
  const std::string plainDefault = ":80", secureDefault = ":443";
  const std::string& def = web::RequestIsSecure() ? secureDefault : plainDefault;
  // Over HTTPS "example.org:443" loses its port, while "example.org:8443" keeps it because the
  // colon is part of the compared text.
  if (site.Origin.ends_with(def)) site.Origin.resize(site.Origin.size() - def.size());
  return site;
}

CMP_REGISTER_CLASS(TIWPasskeyCeremony, b) {
  b.Event<TIWPasskeyResultEvent>("OnResult", &TIWPasskeyCeremony::GetOnResult,
                                 &TIWPasskeyCeremony::SetOnResult);
}

TIWPasskeyCeremony::TIWPasskeyCeremony(cmp::TComponent* AOwner) : TIWControl(AOwner) {
  web::gInternalFiles.Add("ks-passkey.js", kScript);
  FOnAsync = [this](cmp::TObject*, cmp::TStringList* params) { Answered(*params); };
}

void TIWPasskeyCeremony::SetOnResult(TIWPasskeyResultEvent Value) {
  FOnResult = std::move(Value);
  Changed();
}

void TIWPasskeyCeremony::Start(const std::string& Kind, const std::string& Options) {
  FKind = Kind;
  FOptions = Options;
  // Rises even when Kind and Options repeat the last ones, so a retry counts as a new ceremony.
  ++FSequence;
  Changed();
}

std::span<const web::TIWEventSlot> TIWPasskeyCeremony::Events() const {
  static constexpr web::TIWEventSlot kEvents[] = {
      web::EventSlot<&TIWPasskeyCeremony::FOnAsync>(web::wire::kKindClick)};
  // Only a pending ceremony takes an answer.
  if (!GetPending()) return {};
  return kEvents;
}

void TIWPasskeyCeremony::Answered(cmp::TStringList& Params) {
  // Cleared before FOnResult runs, so the handler can call Start again without its new ceremony
  // being wiped here.
  FKind.clear();
  FOptions.clear();
  Changed();
  std::string answer, error;
  for (int i = 0; i < Params.Count(); ++i) {
    const std::string& p = Params[i];
    if (auto v = web::wire::ParamValue(p, kParamAnswer))
      answer = *v;
    else if (auto e = web::wire::ParamValue(p, kParamError))
      error = *e;
  }
  // Together with the next line this leaves exactly one text set: an empty reply becomes
  // "NoAnswer", and an answer wins over an error sent with it.
  if (answer.empty() && error.empty()) error = "NoAnswer";
  if (!answer.empty()) error.clear();
  if (FOnResult) FOnResult(this, answer, error);
}

std::string TIWPasskeyCeremony::AddressProblem(const std::string& Error) {
  if (Error != "SecurityError" && Error != "NotSupportedError") return {};
  return "Passkeys need a host name over HTTPS, or localhost.";
}

web::THtmlNode TIWPasskeyCeremony::RenderElement(const web::TRenderContext&) const {
  web::THtmlNode n("div");
  n.Attr("data-ks-passkey", FKind);
  if (GetPending()) {
    n.Attr("data-ks-passkey-options", FOptions);
    n.Attr("data-ks-passkey-seq", std::to_string(FSequence));
  }
  n.Flag("hidden");
  n.Add(web::THtmlNode("script")).Attr("src", kScript).Flag("defer");
  return n;
}

}  // namespace secweb
