// SPDX-License-Identifier: MIT
// The back-channel logout endpoint: a provider's logout token ends the sessions it names on
// every server sharing the security database, and nothing else; a bad or replayed token ends
// nothing and gets a 400.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "SecFixture.h"
#include "core/uOidc.h"
#include "core/uOidcLogout.h"
#include "platform/data/Connection.h"
#include "platform/web/LiveSessions.h"
#include "platform/web/UrlCoding.h"
#include "webui/uIWOidcLogout.h"

namespace {

using nlohmann::json;
using web::TLiveSessions;

// The settings, the metadata, the recorded identities and the tokens share this issuer; a token is
// matched to sessions of the same issuer.
constexpr const char* kIssuer = "https://id.example.org";

// Base64 with the URL alphabet and no padding, as JWTs need it. Three bytes give four characters,
// two give three, one gives two: the single byte "M" (77) becomes "TQ".
std::string Base64Url(const unsigned char* p, size_t n) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    // Bytes past the end count as zero here; the two conditions below then leave out the
    // characters that would hold nothing but those zeros.
    uint32_t v = p[i] << 16 | (i + 1 < n ? p[i + 1] << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
    out += abc[v >> 18 & 63];
    out += abc[v >> 12 & 63];
    if (i + 1 < n) out += abc[v >> 6 & 63];
    if (i + 2 < n) out += abc[v & 63];
  }
  return out;
}
std::string Base64Url(const std::string& s) {
  return Base64Url(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// An RSA signing key of the test's own, and its public half as a JWK.
struct TKey {
  explicit TKey(std::string kid) : Kid(std::move(kid)), Pkey(EVP_RSA_gen(2048), EVP_PKEY_free) {}
  // A JWK holds the modulus and exponent as big-endian bytes in base64url. The usual exponent
  // 65537 is the bytes 01 00 01 and comes out as "AQAB".
  json Jwk() const {
    auto param = [&](const char* name) {
      // Passed in as null, so OpenSSL allocates the number and the caller has to free it.
      BIGNUM* bn = nullptr;
      EVP_PKEY_get_bn_param(Pkey.get(), name, &bn);
      std::string bytes(BN_num_bytes(bn), '\0');
      BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
      BN_free(bn);
      return Base64Url(bytes);
    };
    return {{"kty", "RSA"}, {"kid", Kid}, {"use", "sig"}, {"alg", "RS256"},
            {"n", param(OSSL_PKEY_PARAM_RSA_N)}, {"e", param(OSSL_PKEY_PARAM_RSA_E)}};
  }
  // Builds a compact JWT: the signature covers the encoded header and claims with the dot between
  // them, so it has to be made from that exact text.
  std::string Sign(const json& header, const json& claims) const {
    const std::string input = Base64Url(header.dump()) + "." + Base64Url(claims.dump());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t len = 0;
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, Pkey.get());
    // The first call, without a buffer, only asks for the largest size; the second signs and sets
    // len to the bytes written, hence the substr.
    EVP_DigestSign(ctx.get(), nullptr, &len,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    std::string sig(len, '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    return input + "." + Base64Url(sig.substr(0, len));
  }
  std::string Kid;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> Pkey;
};

// Two session registries on one database play two servers. The logout endpoint runs on the first,
// so ending a session of the second has to go through the shared tables.
class OidcBackchannelTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    Db = sectest::TTestDatabase::Create(GetParam());
    if (!Db) GTEST_SKIP() << "PostgreSQL not available (KS_PG_URI unset)";
    db::TConnection c(nullptr);
    c.SetConnectionString(Db->ConnectionString());
    // The tables have to exist before the registries and the session store below start using them.
    TLiveSessions::CreateTable(c);
    secweb::TIWOidcSessions::CreateTable(c);
    secweb::TIWOidcSessions::CreateTable(c);  // each start runs it again
    sec::TvixLogoutReplay::CreateTable(c);
    for (auto* s : {&Here, &There}) s->SetStore(Db->ConnectionString());
    Sessions = std::make_unique<secweb::TIWOidcSessions>(Db->ConnectionString(), &Here);

    sec::TvixOidcSettings s;
    s.Issuer = kIssuer;
    s.ClientId = "crm";
    s.RedirectUri = "https://crm.example.org/$/oidc/callback";
    sec::TvixOidcMetadata m;
    m.Issuer = kIssuer;
    m.AuthorizationEndpoint = std::string(kIssuer) + "/auth";
    m.TokenEndpoint = std::string(kIssuer) + "/token";
    m.JwksUri = std::string(kIssuer) + "/jwks";
    m.EndSessionEndpoint = std::string(kIssuer) + "/session/end";
    const json keys = {{"keys", json::array({Key.Jwk()})}};
    // The provider gets its metadata and keys directly, so no test needs a network or a running
    // identity provider.
    Provider = std::make_unique<sec::TvixOidcProvider>(s, m, sec::TvixJwks::Parse(keys.dump()));
  }

  // A session of Sub at the provider's session Sid, logged in on server `on`.
  std::string LogIn(TLiveSessions& on, const std::string& user, const std::string& sub,
                    const std::string& sid) {
    // The registry hands out the session's key first; the identity is then recorded under that
    // key, which is how a logout token's sid or sub leads back to the session.
    const std::string key = on.LoggedIn(user, "192.0.2.7");
    sec::TvixOidcIdentity id;
    id.Issuer = kIssuer;
    id.Subject = sub;
    id.Sid = sid;
    Sessions->LoggedIn(key, id);
    return key;
  }

  // Leaves out both sid and sub, so a test adds the one it is about. Accepted tokens are
  // remembered by jti, so a second token in the same test needs another one.
  json Claims(const std::string& jti) const {
    const int64_t now = std::time(nullptr);
    return {{"iss", kIssuer}, {"aud", "crm"}, {"iat", now}, {"exp", now + 120}, {"jti", jti},
            {"events", {{sec::kBackchannelLogoutEvent, json::object()}}}};
  }
  // Without a key it signs with the fixture's own. The header's kid comes from the signing key, so
  // a foreign key can pose under a known kid.
  std::string Token(json claims, const TKey* key = nullptr) const {
    const TKey& k = key ? *key : Key;
    return k.Sign({{"alg", "RS256"}, {"kid", k.Kid}, {"typ", "logout+jwt"}}, claims);
  }
  // Calls the endpoint's function directly with a hand-made request; no HTTP server is involved.
  // The content type can be changed to test its refusal.
  web::http::TResponse Post(const std::string& token, const std::string& type =
                                                           "application/x-www-form-urlencoded") {
    web::http::TRequest r;
    r.Method = "POST";
    r.Path = secweb::kBackchannelLogoutPath;
    r.Headers = {{"Content-Type", type}};
    r.Body = "logout_token=" + web::http::UrlEncode(token);
    return secweb::BackchannelLogout(*Provider, *Sessions, r);
  }

  // One key for the whole run, since generating an RSA key is slow and no test changes it.
  inline static const TKey Key{"k1"};
  std::unique_ptr<sectest::TTestDatabase> Db;
  TLiveSessions Here, There;  // two servers
  std::unique_ptr<secweb::TIWOidcSessions> Sessions;
  std::unique_ptr<sec::TvixOidcProvider> Provider;
};

TEST_P(OidcBackchannelTest, ASidEndsThatSessionOnEitherServerAndASubjectAllOfHis) {
  const std::string a1 = LogIn(Here, "alice", "sub-a", "sid-1");
  const std::string a2 = LogIn(There, "alice", "sub-a", "sid-1");  // the same provider session
  const std::string a3 = LogIn(There, "alice", "sub-a", "sid-2");  // another browser
  const std::string b = LogIn(There, "bob", "sub-b", "sid-9");

  // Names the provider session alone: a1 and a2 share sid-1 and end, while a3 belongs to the same
  // user but to sid-2 and lives on.
  json bySid = Claims("j1");
  bySid["sid"] = "sid-1";
  web::http::TResponse r = Post(Token(bySid));
  EXPECT_EQ(r.Status, 200) << r.Body;
  EXPECT_EQ(r.Body, "");
  EXPECT_FALSE(Here.Touch(a1));
  EXPECT_FALSE(There.Touch(a2));  // the other server learns it at the session's next request
  EXPECT_TRUE(There.Touch(a3));
  EXPECT_TRUE(There.Touch(b));

  // Names the subject alone, which ends the remaining session of sub-a whatever its sid and leaves
  // bob's.
  json bySub = Claims("j2");
  bySub["sub"] = "sub-a";
  EXPECT_EQ(Post(Token(bySub)).Status, 200);
  EXPECT_FALSE(There.Touch(a3));
  EXPECT_TRUE(There.Touch(b));
}

TEST_P(OidcBackchannelTest, BadOrReplayedTokensEndNothing) {
  const std::string a = LogIn(There, "alice", "sub-a", "sid-1");
  // With a matching kid the key lookup succeeds, so the signature check itself has to refuse this
  // token.
  const TKey other("k1");  // the kid of ours, another key
  json good = Claims("j1");
  good["sub"] = "sub-a";
  // Each variant is a copy of the good claims with one change, so a refusal can be put down to
  // that change.
  json withNonce = good;
  withNonce["nonce"] = "n";
  json otherAud = good;
  otherAud["aud"] = "someone-else";
  const std::string header = Base64Url(json{{"alg", "none"}}.dump());
  const std::pair<const char*, std::string> bad[] = {
      {"another key", Token(good, &other)},
      {"alg none", header + "." + Base64Url(good.dump()) + "."},
      {"an ID token (nonce)", Token(withNonce)},
      {"another audience", Token(otherAud)},
      {"no token", ""},
      {"not a JWT", "logout"},
  };
  // The tokens built from the good claims carry jti j1, as does the one accepted further down, so
  // this also shows that a refused token does not use up its jti.
  for (const auto& [what, token] : bad) {
    web::http::TResponse r = Post(token);
    EXPECT_EQ(r.Status, 400) << what;
    EXPECT_EQ(json::parse(r.Body).value("error", ""), "invalid_request") << what;
    EXPECT_TRUE(There.Touch(a)) << what;
  }
  // The token itself is valid; the request is refused for its content type.
  EXPECT_EQ(Post(Token(good), "application/json").Status, 400);
  EXPECT_TRUE(There.Touch(a));

  // Taken once; the same token again is refused and does not end a login made since.
  const std::string token = Token(good);
  EXPECT_EQ(Post(token).Status, 200);
  EXPECT_FALSE(There.Touch(a));
  // Same subject, new login: the replayed token would match it by sub, so it survives only because
  // the jti is known by then.
  const std::string later = LogIn(There, "alice", "sub-a", "sid-3");
  web::http::TResponse again = Post(token);
  EXPECT_EQ(again.Status, 400);
  EXPECT_NE(again.Body.find("used before"), std::string::npos) << again.Body;
  EXPECT_TRUE(There.Touch(later));
}

TEST_P(OidcBackchannelTest, TheLogoutAtTheProviderNamesTheTokenAndTheWayBack) {
  // The values are percent-encoded, with a space as %20 and not as a plus sign; the dots of the ID
  // token stay as they are.
  const std::string url =
      secweb::EndSessionUrl(*Provider, "aa.bb.cc", "https://crm.example.org/?x=1", "s t");
  EXPECT_EQ(url, std::string(kIssuer) +
                     "/session/end?client_id=crm&id_token_hint=aa.bb.cc&post_logout_redirect_uri="
                     "https%3A%2F%2Fcrm.example.org%2F%3Fx%3D1&state=s%20t");
}

INSTANTIATE_TEST_SUITE_P(Db, OidcBackchannelTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
