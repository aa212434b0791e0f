// SPDX-License-Identifier: MIT
#pragma once
// The demo's single sign-on options (--oidc-*, also keys of the settings file) and the provider
// they make.
#include <memory>
#include <string>
#include <vector>

#include "core/uOidc.h"

namespace CLI {
class App;
}

namespace demo {

// What the command line says about the identity provider; empty issuer: none.
struct TOidcOptions {
  std::string Issuer, ClientId, SecretFile, RedirectUri, Name, CaFile, RequiredGroup;
  std::string GroupsClaim = "groups";
  std::vector<std::string> Scopes{"openid", "profile", "email"};
  std::vector<std::string> GroupMap;
  double Timeout = 3;

  void Add(CLI::App& App);
  // Null without an issuer. Raises cmp::Exception on settings that cannot work; a provider
  // that cannot be reached now is logged and asked again at the first sign-in.
  std::shared_ptr<sec::TvixOidcProvider> Make() const;
};

// The path of Uri ("/$/oidc/callback" of "https://host/$/oidc/callback"), where the callback is
// served.
std::string PathOf(const std::string& Uri);

}  // namespace demo
