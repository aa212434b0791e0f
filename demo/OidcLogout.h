// SPDX-License-Identifier: MIT
#pragma once
// The demo's logout for people who signed on through the identity provider: the provider's
// back channel (a route of the server controller) ends their sessions on every server sharing
// the security database, and with --oidc-post-logout-uri the Logout button logs them out at the
// provider as well (RP-initiated logout), which then sends the browser back there.
#include <string>

namespace CLI {
class App;
}
namespace sec {
struct TvixOidcIdentity;
}
namespace web {
class TIWServerControllerBase;
}

namespace demo {

// --oidc-post-logout-uri (also a key of the settings file).
struct TOidcLogoutOptions {
  std::string PostLogoutUri;
  void Add(CLI::App& App);
};

// At start, once the provider is set (demo::SetOidc) and the databases are open: serves the
// back channel at secweb::kBackchannelLogoutPath. Nothing without a provider.
void StartOidcLogout(web::TIWServerControllerBase& Controller, const TOidcLogoutOptions& Options);
// In the request whose session Identity just logged in to.
void OidcLoggedIn(const sec::TvixOidcIdentity& Identity);
// Where the browser goes after the local logout of a session that signed on with IdToken:
// the provider's logout, or empty when that is not configured or the provider has none.
std::string OidcLogoutUrl(const std::string& IdToken);

}  // namespace demo
