// SPDX-License-Identifier: MIT
#pragma once
// Single sign-on through the organisation's identity provider (OpenID Connect, authorization
// code flow with PKCE). A TvixOidcProvider holds how to reach the provider, its published
// settings and its signing keys; the sessions of a server share one. A session starts a login
// with Begin (keeping the pending values it returns, and only there), sends the browser to the
// address, and hands the callback's parameters with those values to Finish, which consumes them:
// a state, nonce or code is good for one try. What Finish accepts, the security manager logs in
// (TvixSecurityManager::LoginOidc, uOidcLogin.cpp).
//
//   sec::TvixOidcSettings s;
//   s.Issuer = "https://id.example.org";
//   s.ClientId = "crm";
//   s.ClientSecret = sec::ReadSecretFile("/etc/korvel/oidc-client-secret");
//   s.RedirectUri = "https://crm.example.org/$/oidc/callback";
//   auto provider = std::make_shared<sec::TvixOidcProvider>(s);
//   provider->Discover();  // at start; a provider that is down is asked again later
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/uOidcJose.h"

namespace sec {

// Where the provider is and what this application is to it.
struct TvixOidcSettings {
  // The provider's issuer identifier, exactly as its discovery document gives it.
  std::string Issuer;
  std::string ClientId;
  // Sent to the token endpoint with HTTP Basic; never logged or shown. Empty: a public client
  // (PKCE alone).
  std::string ClientSecret;
  // This application's callback address, as registered at the provider.
  std::string RedirectUri;
  std::vector<std::string> Scopes{"openid", "profile", "email"};
  // The provider's name on the login page: "Log in with <DisplayName>".
  std::string DisplayName = "single sign-on";
  // A whole request to the provider at most, connecting included.
  std::chrono::milliseconds Timeout{3000};
  // Clock difference allowed between the provider and us for exp and iat.
  std::chrono::seconds Skew{60};
  // The oldest iat accepted: a token issued longer ago is refused.
  std::chrono::seconds MaxTokenAge{600};
  // How long a started login may take the person at the provider.
  std::chrono::seconds LoginLifetime{600};
  // Keys are fetched again for an unknown kid at most this often.
  std::chrono::seconds KeyRefreshInterval{30};
  // After a failed discovery, sign-ins are answered at once for this long before the provider
  // is asked again: a provider that is down does not hold every click for the timeout.
  std::chrono::seconds RetryInterval{5};
  // PEM file of the CAs that may sign the provider's certificate; empty: the system's.
  std::string CaFile;
  // The ID token claim naming the person's groups; empty reads none.
  std::string GroupsClaim = "groups";
  // A provider group (ignoring case) to the manager's group it stands for; a group without an
  // entry stands for the manager's group of the same name.
  std::vector<std::pair<std::string, std::string>> GroupMap;
  // Non-empty: only members of this provider group may log in.
  std::string RequiredGroup;
  // Told why, whenever the provider cannot be reached or answers nonsense: for the host's log.
  std::function<void(const std::string& Detail)> OnUnavailable;
};

// What the provider publishes about itself (its discovery document), as far as we use it.
struct TvixOidcMetadata {
  std::string Issuer;
  std::string AuthorizationEndpoint;
  std::string TokenEndpoint;
  std::string JwksUri;
  std::string EndSessionEndpoint;  // empty when the provider has no RP-initiated logout
  bool IssParameterSupported = false;  // the callback carries iss (RFC 9207)
};

// The values of one started login, kept by the session that started it and nowhere else.
struct TvixOidcPending {
  std::string State;
  std::string Nonce;
  std::string Verifier;  // PKCE code verifier
  std::chrono::steady_clock::time_point Since{};
  bool Empty() const { return State.empty(); }
};

// A login to start: the address to send the browser to, and what the session keeps.
struct TvixOidcStart {
  std::string Url;  // empty when the provider cannot be reached (Error says so)
  TvixOidcPending Pending;
  std::string Error;
};

// The outcome of a callback or of an ID token's check.
struct TvixOidcIdentity {
  enum TOutcome {
    oaAccepted,     // the provider vouches for the person
    oaRefused,      // anything wrong with the callback or the token
    oaNotMember,    // a real person, but not in the required group
    oaUnavailable,  // the provider did not answer in time, or answered nonsense
  };
  TOutcome Outcome = oaRefused;
  std::string Issuer;
  std::string Subject;
  std::string UserName;  // preferred_username, else email
  std::string FullName;  // name
  std::string Email;
  std::vector<std::string> Groups;  // mapped to the manager's group names, distinct
  std::string Sid;                  // the provider's session, when it names one
  std::string IdToken;              // the raw token, for logging out at the provider
  std::string Detail;               // why, for the log; never a secret or a code
};

// What a person is told.
inline constexpr const char* kOidcUnavailable = "Single sign-on is unavailable; try again shortly.";
inline constexpr const char* kOidcRefused = "The sign-in did not succeed; please try again.";
inline constexpr const char* kOidcNotMember = "Your account may not use this application.";
inline constexpr const char* kOidcNameTaken = "Another account has your name; ask an administrator.";

// A provider that checks logins; safe to share between threads.
class TvixOidcProvider {
 public:
  // Raises cmp::Exception on settings that cannot work: no issuer or client id, an issuer or
  // redirect address that is not http(s), no "openid" scope.
  explicit TvixOidcProvider(TvixOidcSettings Settings);
  // A provider whose document and keys are known already (they are not fetched).
  TvixOidcProvider(TvixOidcSettings Settings, TvixOidcMetadata Metadata, TvixJwks Keys);

  // Fetches the discovery document and the keys unless they are known; false (Detail set,
  // OnUnavailable told) when the provider cannot be reached or its document is not its own.
  bool Discover(std::string* Detail = nullptr);
  // The authorization request: PKCE S256, a fresh state and nonce. Discovers first when that
  // has not succeeded yet.
  TvixOidcStart Begin();
  // The callback's query parameters (decoded) for the login Pending holds. Pending is cleared
  // whatever the outcome: a state is good for one callback. Exchanges the code (a code the
  // provider has seen is refused by it) and checks the ID token.
  TvixOidcIdentity Finish(TvixOidcPending& Pending,
                          const std::map<std::string, std::string>& Parameters);
  // The ID token's checks: signature by a published key, iss, aud, azp, exp and iat, nonce;
  // then the person's names and groups. Fetches the keys again (rate-limited) when the token
  // names a key the cached set lacks.
  TvixOidcIdentity CheckIdToken(const std::string& Token, const std::string& Nonce);
  // A token's signature against the provider's keys, with the refresh above: for logout tokens.
  TvixJws VerifyToken(const std::string& Token);

  const TvixOidcSettings& Settings() const { return FSettings; }
  // Empty until discovered.
  TvixOidcMetadata Metadata() const;

 private:
  bool FetchKeys(std::string* Detail);
  void Unavailable(const std::string& Detail) const;

  const TvixOidcSettings FSettings;
  mutable std::mutex FMu;
  std::optional<TvixOidcMetadata> FMetadata;
  std::shared_ptr<const TvixJwks> FKeys;
  std::chrono::steady_clock::time_point FKeysFetched{};
  std::chrono::steady_clock::time_point FFailedAt{};  // the last failed discovery
  std::string FFailure;
  bool FFixed = false;  // metadata and keys given, never fetched
};

// The PKCE S256 challenge of a verifier: base64url(SHA-256(verifier)).
std::string PkceChallenge(const std::string& Verifier);

// The query of a request target ("a=1&b=%20"), decoded; a name given twice keeps its first
// value and sets the "" entry, so a callback with doubled parameters can be refused.
std::map<std::string, std::string> ParseQuery(const std::string& Query);

// The manager's groups of the provider's Groups under Map (see TvixOidcSettings::GroupMap).
std::vector<std::string> MapOidcGroups(const std::vector<std::string>& Groups,
                                       const std::vector<std::pair<std::string, std::string>>& Map);

}  // namespace sec
