// SPDX-License-Identifier: MIT
#include "webui/uIWOidcLogout.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "core/uOidc.h"
#include "core/uOidcLogout.h"
#include "platform/data/Connection.h"
#include "platform/data/Driver.h"
#include "platform/web/Application.h"
#include "platform/web/LiveSessions.h"
#include "platform/web/ServerLog.h"
#include "platform/web/UrlCoding.h"

namespace secweb {

namespace {

// Ends this application's sessions when the identity provider reports that a person logged out
// there. A login writes one row tying the live session's key to the provider's issuer, subject and
// sid. A posted logout token passes the checks of its signature, its claims and its first use, in
// that order; the rows it matches then give the keys to end, and each row is deleted after its
// session. The replay record uses the same connection string as the rows, and stale rows are
// cleared during later logins. Logging out at the provider itself needs no table: the browser gets
// a URL built from the provider's metadata.
constexpr int64_t kPruneEveryMs = 10 * 60 * 1000;

// Tables no data set reads: their writes must not make the sessions reload permissions.
template <class F>
auto Run(const std::string& store, F&& op) {
  return db::TConnectionPool::ForConnectionString(store)->Apart(std::forward<F>(op));
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The library's dump escapes quotes and backslashes in why, so the text cannot break the JSON.
web::http::TResponse OAuthError(int status, const std::string& error, const std::string& why) {
  web::http::TResponse r;
  r.Status = status;
  r.ContentType = "application/json";
  r.Body = nlohmann::json{{"error", error}, {"error_description", why}}.dump();
  r.Headers.emplace_back("Cache-Control", "no-store");
  return r;
}

}  // namespace

void TIWOidcSessions::CreateTable(db::TConnection& Connection) {
  // Times are milliseconds of the system clock.
  Connection.ExecSQL(
      "CREATE TABLE IF NOT EXISTS OidcSessions (SessionKey TEXT NOT NULL PRIMARY KEY, Issuer "
      "TEXT NOT NULL, Subject TEXT NOT NULL, Sid TEXT NOT NULL, SinceAt BIGINT NOT NULL)");
  Connection.ExecSQL(
      "CREATE INDEX IF NOT EXISTS OidcSessionsSubject ON OidcSessions (Issuer, Subject)");
  Connection.ExecSQL("CREATE INDEX IF NOT EXISTS OidcSessionsSid ON OidcSessions (Issuer, Sid)");
}

TIWOidcSessions::TIWOidcSessions(std::string ConnectionString, web::TLiveSessions* Live)
    : FConnectionString(std::move(ConnectionString)),
      FLive(Live ? *Live : web::TLiveSessions::Shared()) {}

// Without a current application, or with one whose live key is empty, there is no handle to store:
// no row is written and nothing is logged.
void TIWOidcSessions::LoggedIn(const sec::TvixOidcIdentity& Identity) {
  web::TIWApplication* app = web::WebApplication();
  if (app && !app->LiveKey().empty()) LoggedIn(app->LiveKey(), Identity);
}

void TIWOidcSessions::LoggedIn(const std::string& LiveKey, const sec::TvixOidcIdentity& Identity) {
  const int64_t now = NowMs();
  try {
    Run(FConnectionString, [&](db::TDriverConnection& c) {
      return c.Execute(db::Sql(c, "INSERT INTO OidcSessions (SessionKey, Issuer, Subject, Sid, "
                              "SinceAt) VALUES (?1, ?2, ?3, ?4, ?5)"),
                       {LiveKey, Identity.Issuer, Identity.Subject, Identity.Sid, now});
    });
    // Shares the try with the insert, so a failed cleanup is logged and does not fail the login.
    Prune(now);
  } catch (const std::exception& e) {
    web::log::Error(std::string("The table of single sign-on sessions cannot be written: ") +
                        e.what(),
                    "oidc-sessions");
  }
}

void TIWOidcSessions::Prune(int64_t nowMs) {
  int64_t last = FPrunedAt.load();
  // Of several threads that read the same last value, one wins the exchange and prunes; the others
  // return. FPrunedAt starts at 0, so the first login prunes at once; after a prune at 1,000,000
  // ms the next comes no earlier than 1,600,000. The time is taken before the delete, so a failed
  // delete also waits out the interval.
  if (nowMs - last < kPruneEveryMs || !FPrunedAt.compare_exchange_strong(last, nowMs)) return;
  // A session's row outlives it (a logout or a timeout does not come here): what the live
  // sessions no longer hold goes, once it is older than any row still on its way there.
  Run(FConnectionString, [&](db::TDriverConnection& c) {
    // With nowMs at 1,000,000 the limit is 400,000: a row from 350,000 goes unless LiveSessions
    // holds its key with EndedAt 0, while one from 450,000 stays either way. LiveSessions must be
    // reachable through the same connection.
    return c.Execute(db::Sql(c, "DELETE FROM OidcSessions WHERE SinceAt < ?1 AND NOT EXISTS (SELECT "
                            "1 FROM LiveSessions l WHERE l.SessionKey = OidcSessions.SessionKey "
                            "AND l.EndedAt = 0)"),
                     {nowMs - kPruneEveryMs});
  });
}

std::vector<std::string> TIWOidcSessions::Named(const sec::TvixLogoutToken& Token) {
  return Run(FConnectionString, [&](db::TDriverConnection& c) {
    db::TRowBuilder rows(1, 1000);
    // A sid limits the match to one provider session, so the person's other sessions stay; the ?3
    // = '' test lets a token without a subject match on its sid alone. The issuer is compared in
    // both queries because a subject is unique only within its issuer.
    if (!Token.Sid.empty())
      c.Query(db::Sql(c, "SELECT SessionKey FROM OidcSessions WHERE Issuer = ?1 AND Sid = ?2 AND (?3 "
                     "= '' OR Subject = ?3)"),
              {Token.Issuer, Token.Sid, Token.Subject}, {db::ftString}, rows);
    else
      c.Query(db::Sql(c, "SELECT SessionKey FROM OidcSessions WHERE Issuer = ?1 AND Subject = ?2"),
              {Token.Issuer, Token.Subject}, {db::ftString}, rows);
    std::vector<std::string> keys;
    for (size_t i = 0; i < rows.Rows.Count; ++i)
      keys.emplace_back(rows.Rows.TextOf(rows.Rows.Row(i)[0]));
    return keys;
  });
}

int TIWOidcSessions::End(const sec::TvixLogoutToken& Token) {
  int ended = 0;
  // Named has returned a complete list before the first row is deleted, so the loop does not
  // disturb its own query.
  for (const std::string& key : Named(Token)) {
    // The row is deleted after End returns, whatever it returned. With three keys, one of them no
    // longer live by End's answer, the result is 2 and all three rows are gone. If End raises,
    // this row and the later ones remain for another attempt.
    if (FLive.End(key)) ++ended;
    Run(FConnectionString, [&](db::TDriverConnection& c) {
      return c.Execute(db::Sql(c, "DELETE FROM OidcSessions WHERE SessionKey = ?1"), {key});
    });
  }
  return ended;
}

web::http::TResponse BackchannelLogout(sec::TvixOidcProvider& Provider, TIWOidcSessions& Sessions,
                                       const web::http::TRequest& Request) {
  const std::string_view type = Request.Header("Content-Type");
  // Parameters are cut off before comparing, so a type followed by "; charset=utf-8" passes;
  // without a semicolon find gives npos and substr keeps the whole value.
  if (type.substr(0, type.find(';')) != "application/x-www-form-urlencoded")
    return OAuthError(400, "invalid_request", "expected a form with logout_token");
  std::vector<std::pair<std::string, std::string>> fields;
  if (!web::http::ParseUrlEncoded(Request.Body, fields))
    return OAuthError(400, "invalid_request", "the form is malformed");
  std::string token;
  // Counted so that a form repeating logout_token is refused instead of one of the values being
  // picked.
  int given = 0;
  for (auto& [name, value] : fields)
    if (name == "logout_token") {
      token = std::move(value);
      ++given;
    }
  if (given != 1 || token.empty())
    return OAuthError(400, "invalid_request", "expected one logout_token");

  const sec::TvixOidcSettings& s = Provider.Settings();
  // Token times are in whole seconds, unlike the milliseconds in the table.
  const int64_t now = NowMs() / 1000;
  sec::TvixJws jws = Provider.VerifyToken(token);
  // Header and Claims are dereferenced further down, which is done only after this test found no
  // refusal.
  if (jws.Refusal != sec::TvixJwsRefusal::None) {
    web::log::Warning(std::string("Back-channel logout refused: ") +
                      sec::JwsRefusalText(jws.Refusal));
    return OAuthError(400, "invalid_request", sec::JwsRefusalText(jws.Refusal));
  }
  sec::TvixLogoutRules rules;
  rules.Issuer = s.Issuer;
  rules.ClientId = s.ClientId;
  rules.Skew = s.Skew;
  rules.MaxAge = s.MaxTokenAge;
  sec::TvixLogoutCheck check = sec::CheckLogoutClaims(*jws.Header, *jws.Claims, rules, now);
  if (!check.Accepted) {
    web::log::Warning("Back-channel logout refused: " + check.Detail);
    return OAuthError(400, "invalid_request", check.Detail);
  }
  sec::TvixLogoutReplay replay(Sessions.ConnectionString());
  // Tells the handler below whether this request recorded the token. A failure inside FirstUse
  // leaves it false and there is nothing to undo; a failure in End finds it true, and without
  // Forget the provider's retry would be refused as a replay.
  bool taken = false;
  try {
    if (!replay.FirstUse(check.Token, now)) {
      web::log::Warning("Back-channel logout refused: the logout token was used before");
      return OAuthError(400, "invalid_request", "the logout token was used before");
    }
    taken = true;
    const int ended = Sessions.End(check.Token);
    web::log::Audit("back-channel logout from " + check.Token.Issuer + ": " +
                    std::to_string(ended) + " session(s) ended");
  } catch (const std::exception& e) {
    web::log::Error(std::string("Back-channel logout failed: ") + e.what(), "oidc-backchannel");
    if (taken) {
      // A second failure is dropped here so that the provider still gets the 503.
      try {
        replay.Forget(check.Token);  // the provider may send it again
      } catch (const std::exception&) {
      }
    }
    return OAuthError(503, "temporarily_unavailable", "the sessions could not be ended");
  }
  web::http::TResponse r;
  r.Status = 200;
  r.ContentType = "text/plain; charset=utf-8";
  r.Headers.emplace_back("Cache-Control", "no-store");
  return r;
}

std::string EndSessionUrl(const sec::TvixOidcProvider& Provider, const std::string& IdToken,
                          const std::string& PostLogoutRedirectUri, const std::string& State) {
  const std::string endpoint = Provider.Metadata().EndSessionEndpoint;
  if (endpoint.empty()) return {};
  // An endpoint ending in "/logout?x=1" continues with "&", a plain "/logout" with "?". client_id
  // is added unconditionally, so the optional parameters can all start with "&".
  std::string url = endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&");
  url += "client_id=" + web::http::UrlEncode(Provider.Settings().ClientId);
  if (!IdToken.empty()) url += "&id_token_hint=" + web::http::UrlEncode(IdToken);
  if (!PostLogoutRedirectUri.empty())
    url += "&post_logout_redirect_uri=" + web::http::UrlEncode(PostLogoutRedirectUri);
  if (!State.empty()) url += "&state=" + web::http::UrlEncode(State);
  return url;
}

}  // namespace secweb
