// SPDX-License-Identifier: MIT
#pragma once
// Logging out of sessions that came through an identity provider. TIWOidcSessions ties each
// such session (its handle among the live sessions) to the provider's person and session in a
// table of the security database, so that a back-channel logout reaching any server finds the
// sessions of every server sharing that database; ending them is the live sessions' work
// (web::TLiveSessions::End), which reaches the other servers at their sessions' next request.
// EndSessionUrl is where the browser goes to log out at the provider too.
//
//   TIWOidcSessions::CreateTable(conn);  // with the other tables
//   auto sessions = std::make_shared<TIWOidcSessions>(conn.GetConnectionString());
//   web::AddHostRoute("POST", kBackchannelLogoutPath, [=](const auto& r) {
//     return BackchannelLogout(*provider, *sessions, r); });
//   // in the request that logged in through the provider:
//   sessions->LoggedIn(identity);
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/web/HttpMessage.h"

namespace db {
class TConnection;
}

namespace web {
class TLiveSessions;
}

namespace sec {
class TvixOidcProvider;
struct TvixOidcIdentity;
struct TvixLogoutToken;
}  // namespace sec

namespace secweb {

// Where providers post logout tokens, for the address registered with them.
inline constexpr const char* kBackchannelLogoutPath = "/$/oidc/backchannel-logout";

// The provider sessions behind this application's sessions (see above).
class TIWOidcSessions {
 public:
  static constexpr const char* kTable = "OidcSessions";
  // Creates the table and its indexes unless they exist. Raises EDatabaseError on failure.
  static void CreateTable(db::TConnection& Connection);
  // The table must exist (CreateTable). Sessions are ended through Live (default: the
  // process's registry, web::TLiveSessions::Shared()).
  explicit TIWOidcSessions(std::string ConnectionString, web::TLiveSessions* Live = nullptr);

  // In the request whose session the provider's person just logged in to: ties the session to
  // Identity's issuer, subject and sid. A database error is logged; the session then simply
  // cannot be ended from the provider.
  void LoggedIn(const sec::TvixOidcIdentity& Identity);
  // The same for the session of that live handle.
  void LoggedIn(const std::string& LiveKey, const sec::TvixOidcIdentity& Identity);
  // The handles of the live sessions Token names: those of its sid when it has one (and of its
  // subject too, when it names both), else every one of its subject. Raises EDatabaseError.
  std::vector<std::string> Named(const sec::TvixLogoutToken& Token);
  // Ends the sessions Token names, wherever they are held; how many were still live.
  // Raises EDatabaseError.
  int End(const sec::TvixLogoutToken& Token);
  const std::string& ConnectionString() const { return FConnectionString; }

 private:
  // Rows of sessions that are no longer live, at most every few minutes.
  void Prune(int64_t nowMs);

  std::string FConnectionString;
  web::TLiveSessions& FLive;
  std::atomic<int64_t> FPrunedAt{0};
};

// The answer to a provider's POST of a logout token (form field logout_token): 200 once the
// sessions it names are ended; 400 with an OAuth error body for a token that is not good (its
// signature, its claims, a replay); 503 when the databases fail, so the provider may try again.
web::http::TResponse BackchannelLogout(sec::TvixOidcProvider& Provider, TIWOidcSessions& Sessions,
                                       const web::http::TRequest& Request);

// The provider's RP-initiated logout address for a session logged in with IdToken: its
// end_session_endpoint with id_token_hint, client_id, and post_logout_redirect_uri and state
// when given. Empty when the provider has no such endpoint.
std::string EndSessionUrl(const sec::TvixOidcProvider& Provider, const std::string& IdToken,
                          const std::string& PostLogoutRedirectUri = {},
                          const std::string& State = {});

}  // namespace secweb
