// SPDX-License-Identifier: MIT
#include "demo/OidcLogout.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <mutex>

#include "core/uOidc.h"
#include "demo/DemoData.h"
#include "platform/web/ServerController.h"
#include "webui/uIWOidcLogout.h"

namespace demo {

namespace {

std::mutex gMu;
std::shared_ptr<secweb::TIWOidcSessions> gSessions;
std::string gPostLogoutUri;

std::shared_ptr<secweb::TIWOidcSessions> Sessions() {
  std::lock_guard lock(gMu);
  return gSessions;
}

}  // namespace

void TOidcLogoutOptions::Add(CLI::App& App) {
  App.add_option("--oidc-post-logout-uri", PostLogoutUri,
                 "Logout also logs out at the provider (its end_session_endpoint), which sends "
                 "the browser back to this address, registered there (e.g. "
                 "https://crm.example.org/); default: a local logout only");
}

void StartOidcLogout(web::TIWServerControllerBase& Controller, const TOidcLogoutOptions& Options) {
  std::shared_ptr<sec::TvixOidcProvider> provider = Oidc();
  if (!provider) return;
  auto sessions = std::make_shared<secweb::TIWOidcSessions>(SecurityDatabase());
  {
    std::lock_guard lock(gMu);
    gSessions = sessions;
    gPostLogoutUri = Options.PostLogoutUri;
  }
  Controller.AddRoute("POST", secweb::kBackchannelLogoutPath,
                      [provider, sessions](const web::http::TRequest& r) {
                        return secweb::BackchannelLogout(*provider, *sessions, r);
                      });
}

void OidcLoggedIn(const sec::TvixOidcIdentity& Identity) {
  if (auto sessions = Sessions()) sessions->LoggedIn(Identity);
}

std::string OidcLogoutUrl(const std::string& IdToken) {
  std::shared_ptr<sec::TvixOidcProvider> provider = Oidc();
  std::string back;
  {
    std::lock_guard lock(gMu);
    back = gPostLogoutUri;
  }
  if (!provider || back.empty() || IdToken.empty()) return {};
  return secweb::EndSessionUrl(*provider, IdToken, back);
}

}  // namespace demo
