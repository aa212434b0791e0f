// SPDX-License-Identifier: MIT
#pragma once
// Back-channel logout (OpenID Connect): the provider posts a logout token, a signed JWT naming
// a person (sub) or one of his sessions at the provider (sid), and every session of ours it
// names ends. The signature is checked against the provider's keys (TvixOidcProvider::
// VerifyToken); the claims here; a token is taken once, by whichever server it reaches first,
// through a table of the database the servers share.
//
//   TvixJws jws = provider.VerifyToken(token);
//   TvixLogoutCheck c = CheckLogoutClaims(*jws.Header, *jws.Claims, rules, nowSeconds);
//   if (c.Accepted && replay.FirstUse(c.Token, nowSeconds)) ... end the sessions it names
#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace db {
class TConnection;
}

namespace sec {

// The event a logout token must carry.
inline constexpr const char* kBackchannelLogoutEvent =
    "http://schemas.openid.net/event/backchannel-logout";

// What an accepted logout token names. At least one of Subject and Sid is set.
struct TvixLogoutToken {
  std::string Issuer;
  std::string Subject;
  std::string Sid;
  std::string Jti;
  int64_t ExpiresAt = 0;  // seconds of the system clock: until then a replay must be caught
};

// Whom a logout token must come from and be meant for.
struct TvixLogoutRules {
  std::string Issuer;
  std::string ClientId;
  std::chrono::seconds Skew{60};
  // A token issued longer ago is refused; the replay table keeps what it saw as long.
  std::chrono::seconds MaxAge{600};
};

// The outcome of the claims' checks; Detail says why not, for the log.
struct TvixLogoutCheck {
  bool Accepted = false;
  std::string Detail;
  TvixLogoutToken Token;
};

// The checks of a logout token whose signature holds: typ (when given) logout+jwt; iss; aud
// holds the client; iat neither in the future nor older than MaxAge (skew allowed); exp, when
// given, not passed; events holds the back-channel logout event as an object; sub or sid; jti;
// and no nonce, so that an ID token cannot pass for one.
TvixLogoutCheck CheckLogoutClaims(const nlohmann::json& Header, const nlohmann::json& Claims,
                                  const TvixLogoutRules& Rules, int64_t NowSeconds);

// The logout tokens taken, by issuer and jti, in the table OidcLogoutTokens.
class TvixLogoutReplay {
 public:
  // The table must exist (CreateTable).
  explicit TvixLogoutReplay(std::string ConnectionString);
  // Creates the table unless it exists. Raises EDatabaseError on failure.
  static void CreateTable(db::TConnection& Connection);
  static constexpr const char* kTable = "OidcLogoutTokens";

  // True the first time the token is offered on any server sharing the table, false after;
  // forgets tokens past their expiry on the way. Database errors raise cmp::EDatabaseError.
  bool FirstUse(const TvixLogoutToken& Token, int64_t NowSeconds);
  // Takes a token back whose logout could not be carried out, so the provider may send it
  // again. Database errors raise cmp::EDatabaseError.
  void Forget(const TvixLogoutToken& Token);

 private:
  std::string FConnectionString;
};

}  // namespace sec
