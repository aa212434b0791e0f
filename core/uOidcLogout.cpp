// SPDX-License-Identifier: MIT
#include "core/uOidcLogout.h"

#include <nlohmann/json.hpp>

#include "platform/data/Connection.h"
#include "platform/data/Driver.h"

namespace sec {

namespace {

// Decides whether the claims of a back-channel logout token are acceptable and lets each token be
// used once. CheckLogoutClaims looks at no signature, so that has to be checked before its answer
// counts; it stops at the first broken rule with the reason in Detail and sets Accepted only at
// the end. TvixLogoutReplay then records the issuer and jti in a table until ExpiresAt. That time
// links the two halves: it is computed so that the record lasts as long as the age check would let
// the token pass.
TvixLogoutCheck Refused(std::string why) {
  TvixLogoutCheck c;
  c.Detail = std::move(why);
  return c;
}

// Missing and non-string claims both give an empty string, which the caller treats as absent: a
// numeric sub counts as no sub.
std::string Text(const nlohmann::json& claims, const char* name) {
  auto it = claims.find(name);
  return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Use out only after true, as the signed branch writes it before checking the range. The limits
// also keep later sums with iat far from overflow.
bool Number(const nlohmann::json& claims, const char* name, int64_t& out) {
  auto it = claims.find(name);
  if (it == claims.end() || !it->is_number()) return false;
  // Times far outside any clock are refused rather than converted out of range.
  constexpr int64_t kFar = int64_t{1} << 40;
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // The range is checked before the cast, which is undefined for a double that does not fit;
    // written this way it refuses NaN too. 1700000000.9 passes and becomes 1700000000.
    if (!(d > -kFar && d < kFar)) return false;
    out = static_cast<int64_t>(d);
  } else if (it->is_number_unsigned()) {
    if (it->get<uint64_t>() >= static_cast<uint64_t>(kFar)) return false;
    out = static_cast<int64_t>(it->get<uint64_t>());
  } else {
    out = it->get<int64_t>();
    if (out <= -kFar || out >= kFar) return false;
  }
  return true;
}

// Tables no data set reads: their writes must not make the sessions reload permissions.
template <class F>
auto Run(const std::string& store, F&& op) {
  return db::TConnectionPool::ForConnectionString(store)->Apart(std::forward<F>(op));
}

}  // namespace

TvixLogoutCheck CheckLogoutClaims(const nlohmann::json& Header, const nlohmann::json& Claims,
                                  const TvixLogoutRules& Rules, int64_t NowSeconds) {
  if (!Claims.is_object()) return Refused("the logout token holds no claims");
  // Explicit typing keeps other JWTs of the provider from passing for logout tokens.
  if (Header.is_object() && Header.contains("typ")) {
    const std::string typ = Text(Header, "typ");
    if (typ != "logout+jwt" && typ != "application/logout+jwt" && typ != "JWT")
      return Refused("the logout token's typ is \"" + typ + "\"");
  }
  TvixLogoutCheck c;
  c.Token.Issuer = Text(Claims, "iss");
  if (c.Token.Issuer != Rules.Issuer) return Refused("the logout token is from another issuer");
  // aud may be one string or an array, where a single match is enough. It stays false when aud is
  // missing or of another type.
  bool meant = false;
  if (auto aud = Claims.find("aud"); aud != Claims.end()) {
    if (aud->is_string()) meant = *aud == Rules.ClientId;
    if (aud->is_array())
      for (const auto& a : *aud) meant = meant || (a.is_string() && a == Rules.ClientId);
  }
  if (!meant) return Refused("the logout token is meant for another client");
  const int64_t skew = Rules.Skew.count();
  int64_t iat = 0, exp = 0;
  if (!Number(Claims, "iat", iat)) return Refused("the logout token has no iat");
  if (iat > NowSeconds + skew) return Refused("the logout token is issued in the future");
  // With now 10000, MaxAge 120 and skew 60, an iat from 9820 to 10060 is accepted, both ends
  // included.
  if (iat < NowSeconds - Rules.MaxAge.count() - skew) return Refused("the logout token is too old");
  // Presence is asked apart from the value, so an exp of the wrong type is refused instead of
  // passing as absent.
  const bool hasExp = Claims.contains("exp");
  if (hasExp && !Number(Claims, "exp", exp)) return Refused("the logout token's exp is no number");
  if (hasExp && exp < NowSeconds - skew) return Refused("the logout token has expired");
  auto events = Claims.find("events");
  if (events == Claims.end() || !events->is_object() || !events->contains(kBackchannelLogoutEvent) ||
      !(*events)[kBackchannelLogoutEvent].is_object())
    return Refused("the logout token lacks the back-channel logout event");
  // ID tokens may carry a nonce, so refusing it helps keep one from passing as a logout token.
  if (Claims.contains("nonce")) return Refused("the logout token carries a nonce");
  c.Token.Subject = Text(Claims, "sub");
  c.Token.Sid = Text(Claims, "sid");
  if (c.Token.Subject.empty() && c.Token.Sid.empty())
    return Refused("the logout token names neither sub nor sid");
  c.Token.Jti = Text(Claims, "jti");
  // FirstUse tells the tokens of an issuer apart by jti alone.
  if (c.Token.Jti.empty()) return Refused("the logout token has no jti");
  // Kept until no copy of it could pass the age check any more.
  c.Token.ExpiresAt = std::max(hasExp ? exp : 0, iat + Rules.MaxAge.count()) + skew;
  c.Accepted = true;
  return c;
}

TvixLogoutReplay::TvixLogoutReplay(std::string ConnectionString)
    : FConnectionString(std::move(ConnectionString)) {}

// FirstUse depends on this primary key for its conflict test; the index serves its clean-up by
// ExpiresAt.
void TvixLogoutReplay::CreateTable(db::TConnection& Connection) {
  Connection.ExecSQL(
      "CREATE TABLE IF NOT EXISTS OidcLogoutTokens (Issuer TEXT NOT NULL, Jti TEXT NOT NULL, "
      "ExpiresAt BIGINT NOT NULL, PRIMARY KEY (Issuer, Jti))");
  Connection.ExecSQL(
      "CREATE INDEX IF NOT EXISTS OidcLogoutTokensExpiresAt ON OidcLogoutTokens (ExpiresAt)");
}

bool TvixLogoutReplay::FirstUse(const TvixLogoutToken& Token, int64_t NowSeconds) {
  return Run(FConnectionString, [&](db::TDriverConnection& c) {
    // Dropping old rows does not reopen their tokens. With iat 1000, MaxAge 120, skew 60 and no
    // exp, ExpiresAt is 1180; the row goes from 1181 on, when CheckLogoutClaims already refuses
    // the token as too old.
    c.Execute(db::Sql(c, "DELETE FROM OidcLogoutTokens WHERE ExpiresAt < ?1"), {NowSeconds});
    // One statement, so two servers offered the same token at once take it once between them.
    return c.Execute(db::Sql(c, "INSERT INTO OidcLogoutTokens (Issuer, Jti, ExpiresAt) VALUES "
                            "(?1, ?2, ?3) ON CONFLICT (Issuer, Jti) DO NOTHING"),
                     {Token.Issuer, Token.Jti, Token.ExpiresAt}) > 0;
  });
}

// Undoes FirstUse: the same token then counts as new again, as a caller needs if it could not
// finish the logout.
void TvixLogoutReplay::Forget(const TvixLogoutToken& Token) {
  Run(FConnectionString, [&](db::TDriverConnection& c) {
    return c.Execute(db::Sql(c, "DELETE FROM OidcLogoutTokens WHERE Issuer = ?1 AND Jti = ?2"),
                     {Token.Issuer, Token.Jti});
  });
}

}  // namespace sec
