// SPDX-License-Identifier: MIT
#include "demo/OidcOptions.h"

#include <CLI/CLI.hpp>
#include <cstdlib>

#include "core/uDirectory.h"
#include "platform/components/Exceptions.h"
#include "platform/web/ServerLog.h"

namespace demo {

void TOidcOptions::Add(CLI::App& App) {
  auto* issuer = App.add_option("--oidc-issuer", Issuer,
                                "Identity provider (OpenID Connect issuer URL) whose people log "
                                "in with the login page's \"Log in with ...\" button (default: "
                                "none); needs --oidc-client-id and --oidc-redirect-uri");
  App.add_option("--oidc-client-id", ClientId, "This application's client id at the provider")
      ->needs(issuer);
  App.add_option("--oidc-client-secret-file", SecretFile,
                 "File holding the client secret; the environment variable "
                 "KS_OIDC_CLIENT_SECRET takes precedence (default: none, a public client)")
      ->needs(issuer);
  App.add_option("--oidc-redirect-uri", RedirectUri,
                 "The callback address registered at the provider, e.g. "
                 "https://crm.example.org/$/oidc/callback; its path is served")
      ->needs(issuer);
  App.add_option("--oidc-name", Name,
                 "The provider's name on the button \"Log in with NAME\" (default: single "
                 "sign-on)")
      ->needs(issuer);
  App.add_option("--oidc-scopes", Scopes, "Scopes asked for (default openid,profile,email)")
      ->delimiter(',')
      ->needs(issuer);
  App.add_option("--oidc-timeout", Timeout,
                 "Seconds a request to the provider may take at most (default 3)")
      ->check(CLI::Range(0.1, 60.0))
      ->needs(issuer);
  App.add_option("--oidc-ca-file", CaFile,
                 "PEM file of the CAs that sign the provider's certificate (default: the "
                 "system's); the certificate is always checked")
      ->needs(issuer);
  App.add_option("--oidc-groups-claim", GroupsClaim,
                 "The ID token claim naming the person's groups (default groups; empty: none)")
      ->needs(issuer);
  App.add_option("--oidc-group-map", GroupMap,
                 "PROVIDER-GROUP=GROUP pairs separated by ';': the provider's group stands for "
                 "the demo's group (default: a group stands for the group of its name)")
      ->needs(issuer);
  App.add_option("--oidc-required-group", RequiredGroup,
                 "Only members of this provider group may log in through it")
      ->needs(issuer);
}

std::string PathOf(const std::string& Uri) {
  const size_t scheme = Uri.find("://");
  const size_t slash = scheme == std::string::npos ? std::string::npos : Uri.find('/', scheme + 3);
  if (slash == std::string::npos) return "/";
  return Uri.substr(slash, Uri.find_first_of("?#", slash) - slash);
}

std::shared_ptr<sec::TvixOidcProvider> TOidcOptions::Make() const {
  if (Issuer.empty()) return nullptr;
  if (ClientId.empty()) throw cmp::Exception("--oidc-issuer needs --oidc-client-id");
  if (RedirectUri.empty()) throw cmp::Exception("--oidc-issuer needs --oidc-redirect-uri");
  const std::string path = PathOf(RedirectUri);
  if (path == "/" || path.starts_with("/files/"))
    throw cmp::Exception("--oidc-redirect-uri needs a path of its own, such as /$/oidc/callback");
  sec::TvixOidcSettings s;
  s.Issuer = Issuer;
  s.ClientId = ClientId;
  s.RedirectUri = RedirectUri;
  if (const char* secret = std::getenv("KS_OIDC_CLIENT_SECRET"); secret && *secret)
    s.ClientSecret = secret;
  else if (!SecretFile.empty())
    s.ClientSecret = sec::ReadSecretFile(SecretFile);
  if (!Name.empty()) s.DisplayName = Name;
  s.Scopes = Scopes;
  s.Timeout = std::chrono::milliseconds(static_cast<int64_t>(Timeout * 1000));
  s.CaFile = CaFile;
  s.GroupsClaim = GroupsClaim;
  s.RequiredGroup = RequiredGroup;
  for (const std::string& value : GroupMap)  // split here: the settings file's too
    for (size_t from = 0, to; from <= value.size(); from = to + 1) {
      to = std::min(value.find(';', from), value.size());
      if (to <= from) continue;
      const std::string pair = value.substr(from, to - from);
      const size_t at = pair.rfind('=');
      if (at == std::string::npos || at == 0 || at + 1 == pair.size())
        throw cmp::Exception("--oidc-group-map wants PROVIDER-GROUP=GROUP, not \"" + pair + "\"");
      s.GroupMap.emplace_back(pair.substr(0, at), pair.substr(at + 1));
    }
  s.OnUnavailable = [](const std::string& detail) {
    web::log::Error("Single sign-on fails: " + detail, "oidc " + detail);
  };
  auto provider = std::make_shared<sec::TvixOidcProvider>(std::move(s));
  provider->Discover();  // a failure is logged; the first sign-in asks again
  return provider;
}

}  // namespace demo
