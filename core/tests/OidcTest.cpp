// SPDX-License-Identifier: MIT
// Single sign-on: the ID token's checks with keys made here, the callback's checks and the code
// exchange against a small provider on a loopback port, and the manager's login on both
// databases.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SecTablesTest.h"
#include "TestIssuer.h"
#include "TestProvider.h"
#include "core/uOidc.h"
#include "core/uOidcLinks.h"
#include "core/uPasskey.h"
#include "core/uSecAdmin.h"
#include "platform/components/Exceptions.h"

using namespace sec;
using namespace sectest;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The claims, settings and metadata below all use this issuer, so an unchanged token matches an
// unchanged provider. The flow tests replace it with the loopback provider's own address.
const char* kIssuer = "https://id.test";
const char* kClient = "app";

// Whole seconds since the epoch, the unit in which a JWT states exp, iat and nbf.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A payload that passes each check of FixedProvider when the expected nonce is "n-1". Tests change
// a copy of it, so a refusal comes from the change. The times are taken at the call: exp lies 300
// seconds ahead, so a claims object should be signed and checked soon after it is made.
json Claims(const std::string& nonce = "n-1") {
  return {{"iss", kIssuer},       {"sub", "user-42"},   {"aud", kClient},
          {"exp", Now() + 300},   {"iat", Now()},       {"nonce", nonce},
          {"name", "Alice Archer"}, {"preferred_username", "alice"},
          {"email", "alice@example.org"}, {"groups", json::array({"staff"})}};
}

// Usable settings for a provider. The flow tests hand the callback's parameters to Finish
// directly, so nothing has to listen at RedirectUri. The secret's text is also searched for in the
// report of an unavailable provider, so the two literals must stay the same.
TvixOidcSettings Settings(const std::string& issuer = kIssuer) {
  TvixOidcSettings s;
  s.Issuer = issuer;
  s.ClientId = kClient;
  s.ClientSecret = "app-secret";
  s.RedirectUri = "http://127.0.0.1:1/$/oidc/callback";
  s.Timeout = 2000ms;
  return s;
}

// What discovery would have answered, given by hand so that tokens can be checked without a
// network.
TvixOidcMetadata Metadata() {
  TvixOidcMetadata m;
  m.Issuer = kIssuer;
  m.AuthorizationEndpoint = "https://id.test/auth";
  m.TokenEndpoint = "https://id.test/token";
  m.JwksUri = "https://id.test/jwks";
  m.IssParameterSupported = true;
  return m;
}

// The keys of the provider, made once: making RSA keys is slow.
struct TKeys {
  TTestSigner Rsa{TTestSigner::kRsa, "rsa-1"};
  TTestSigner Ec{TTestSigner::kEc, "ec-1"};
  TTestSigner Ed{TTestSigner::kEd25519, "ed-1"};
  TTestSigner Other{TTestSigner::kRsa, "rsa-1"};  // same kid, not the provider's key
  // Other is left out of the published set. Its tokens name "rsa-1", so the lookup finds Rsa's
  // public key and the signature fails against it, which is a different path from an unknown kid.
  std::string Jwks() const { return TTestSigner::Jwks({&Rsa, &Ec, &Ed}); }
};
// Built at the first call and then shared by the tests of this program. It is const, so one test
// cannot change the keys under another.
const TKeys& Keys() {
  static const TKeys k;
  return k;
}

// Joins settings, metadata and the parsed key set into a provider that needs no discovery. Each
// call makes a new one, so nothing a provider remembers passes between tests. It is a shared
// pointer because the login fixture hands it on to the manager.
std::shared_ptr<TvixOidcProvider> FixedProvider(TvixOidcSettings s = Settings()) {
  return std::make_shared<TvixOidcProvider>(std::move(s), Metadata(), TvixJwks::Parse(Keys().Jwks()));
}

// The three kinds of key sit in one published set, and the same claims are signed with each in
// turn. The login name comes from preferred_username here, although the claims also hold an e-mail
// address.
TEST(OidcTokenTest, EachAcceptedAlgorithmVerifies) {
  auto provider = FixedProvider();
  TvixOidcProvider& p = *provider;
  for (const TTestSigner* k : {&Keys().Rsa, &Keys().Ec, &Keys().Ed}) {
    const TvixOidcIdentity id = p.CheckIdToken(k->Sign(Claims()), "n-1");
    EXPECT_EQ(id.Outcome, TvixOidcIdentity::oaAccepted) << k->Alg() << ": " << id.Detail;
    EXPECT_EQ(id.Subject, "user-42");
    EXPECT_EQ(id.UserName, "alice");
    EXPECT_EQ(id.FullName, "Alice Archer");
    EXPECT_EQ(id.Groups, std::vector<std::string>{"staff"});
  }
}

// Every way a token can be wrong, each refused.
TEST(OidcTokenTest, WrongTokensAreRefused) {
  const TKeys& k = Keys();
  // Applies a change to fresh claims and returns them for signing. As the signature is made after
  // the change, it holds, and only the check of the claim itself can refuse the token.
  auto with = [](auto change) {
    json c = Claims();
    change(c);
    return c;
  };
  const json rsaHeader = {{"alg", "RS256"}, {"kid", "rsa-1"}};
  // The first rows spoil the key, the header or the signed bytes, the later ones mostly a claim
  // under a good signature. The HS256 row uses the public key's text as the HMAC secret: a checker
  // that let the token's header choose the method would compute the same HMAC from a key everybody
  // can read.
  const struct {
    const char* What;
    std::string Token;
  } cases[] = {
      {"another key under a published kid", k.Other.Sign(Claims())},
      {"an unknown kid", k.Other.Sign(Claims(), {{"alg", "RS256"}, {"kid", "rsa-9"}})},
      {"alg none", CompactJws({{"alg", "none"}}, Claims(), "")},
      {"HS256 keyed with the public key", HmacJws({{"alg", "HS256"}, {"kid", "rsa-1"}}, Claims(),
                                                  k.Rsa.PublicPem())},
      {"an unknown algorithm", k.Rsa.Sign(Claims(), {{"alg", "PS256"}, {"kid", "rsa-1"}})},
      {"RS256 said, ES256 key", k.Ec.Sign(Claims(), {{"alg", "RS256"}, {"kid", "ec-1"}})},
      {"a payload changed after signing",
       [&] {
         // Keeps the signed header and signature and swaps the payload between the two dots. For
         // "h.p.s", a is 1 and b is 3, so "h." and ".s" stay and only p is replaced.
         std::string t = k.Rsa.Sign(Claims());
         const size_t a = t.find('.'), b = t.find('.', a + 1);
         return t.substr(0, a + 1) +
                Base64UrlEncode(with([](json& c) { c["sub"] = "admin"; }).dump()) + t.substr(b);
       }()},
      {"expired", k.Rsa.Sign(with([](json& c) { c["exp"] = Now() - 3600; }))},
      {"issued long ago", k.Rsa.Sign(with([](json& c) { c["iat"] = Now() - 86400; }))},
      {"issued in the future", k.Rsa.Sign(with([](json& c) { c["iat"] = Now() + 3600; }))},
      {"not valid yet", k.Rsa.Sign(with([](json& c) { c["nbf"] = Now() + 3600; }))},
      {"no exp", k.Rsa.Sign(with([](json& c) { c.erase("exp"); }))},
      {"another audience", k.Rsa.Sign(with([](json& c) { c["aud"] = "other-app"; }))},
      {"audiences without azp",
       k.Rsa.Sign(with([](json& c) { c["aud"] = json::array({kClient, "other-app"}); }))},
      {"azp of another", k.Rsa.Sign(with([](json& c) { c["azp"] = "other-app"; }))},
      {"another issuer", k.Rsa.Sign(with([](json& c) { c["iss"] = "https://evil.test"; }))},
      {"another nonce", k.Rsa.Sign(Claims("n-2"))},
      {"no nonce", k.Rsa.Sign(with([](json& c) { c.erase("nonce"); }))},
      {"no subject", k.Rsa.Sign(with([](json& c) { c.erase("sub"); }))},
      {"no name at all", k.Rsa.Sign(with([](json& c) {
         // Both claims have to go before the token counts as nameless. The claim "name" with
         // "Alice Archer" is still there, and a full name does not stand in for a login name.
         c.erase("preferred_username");
         c.erase("email");
       }))},
      {"a name with a line break",
       k.Rsa.Sign(with([](json& c) { c["preferred_username"] = "alice\nadmin"; }))},
      {"not a token", "abc.def"},
  };
  auto provider = FixedProvider();
  TvixOidcProvider& p = *provider;
  // One provider checks the whole table, so a refused token must not disturb the next check. The
  // accepted token after the loop also shows that the provider still works after all these
  // refusals.
  for (const auto& c : cases) {
    const TvixOidcIdentity id = p.CheckIdToken(c.Token, "n-1");
    EXPECT_EQ(id.Outcome, TvixOidcIdentity::oaRefused) << c.What;
    // A refusal has to give its reason, not only the outcome.
    EXPECT_FALSE(id.Detail.empty()) << c.What;
  }
  // Several audiences with azp naming us are fine.
  EXPECT_EQ(p.CheckIdToken(k.Rsa.Sign(with([](json& c) {
                             // The counterpart of two refused rows: the list of audiences was
                             // refused without azp, and azp was refused when it named another
                             // client. Here the list contains our client and azp names it.
                             c["aud"] = json::array({kClient, "other-app"});
                             c["azp"] = kClient;
                           })),
                           "n-1")
                .Outcome,
            TvixOidcIdentity::oaAccepted);
}

TEST(OidcTokenTest, GroupsMapAndTheRequiredGroupIsChecked) {
  TvixOidcSettings s = Settings();
  // The map holds pairs, so one provider group may lead to several of ours and several may lead to
  // the same one. "STAFF" is written in capitals while the token says "staff", which shows that
  // letter case does not count.
  s.GroupMap = {{"STAFF", "Staff"}, {"eng", "Staff"}, {"eng", "Dev"}};
  // This is compared with the provider's own group names: the mapped result below holds no "eng",
  // and the token is accepted all the same.
  s.RequiredGroup = "eng";
  auto provider = FixedProvider(s);
  TvixOidcProvider& p = *provider;
  json c = Claims();
  c["groups"] = json::array({"staff", "eng", "Sales"});
  TvixOidcIdentity id = p.CheckIdToken(Keys().Ec.Sign(c), "n-1");
  EXPECT_EQ(id.Outcome, TvixOidcIdentity::oaAccepted) << id.Detail;
  // Traced through the map: "staff" gives Staff, "eng" gives Staff again and Dev, and "Sales" has
  // no entry and passes as it is. The second Staff is dropped and the order of first appearance
  // stays.
  EXPECT_EQ(id.Groups, (std::vector<std::string>{"Staff", "Dev", "Sales"}));
  // Without "eng" the token itself is still good, so the outcome is oaNotMember and not oaRefused.
  // The two must stay apart for a caller that wants to tell a person why.
  c["groups"] = json::array({"staff"});
  EXPECT_EQ(p.CheckIdToken(Keys().Ec.Sign(c), "n-1").Outcome, TvixOidcIdentity::oaNotMember);
}

TEST(OidcTokenTest, UnusableSettingsRaise) {
  // The unchanged settings must construct, or the throws below would prove nothing about the field
  // each of them changes.
  EXPECT_NO_THROW(TvixOidcProvider{Settings()});
  // Spoils one field of fresh settings and expects the constructor itself to raise, so a bad
  // setting shows up at once and not at somebody's first login.
  auto broken = [](auto change) {
    TvixOidcSettings s = Settings();
    change(s);
    EXPECT_THROW(TvixOidcProvider{s}, cmp::Exception);
  };
  broken([](TvixOidcSettings& s) { s.Issuer = ""; });
  broken([](TvixOidcSettings& s) { s.Issuer = "ftp://id.test"; });
  broken([](TvixOidcSettings& s) { s.ClientId = ""; });
  broken([](TvixOidcSettings& s) { s.RedirectUri = "/callback"; });
  // OpenID Connect needs the "openid" scope in the request, so a list without it is refused.
  broken([](TvixOidcSettings& s) { s.Scopes = {"profile"}; });
}

TEST(OidcQueryTest, DecodesAndMarksRepeatedNames) {
  // A plus sign means a space, while %2B means a real plus. The plus signs therefore have to be
  // turned before the percent codes: the other way round, "a%2Bb" would end as "a b" and the code
  // would no longer match.
  auto q = ParseQuery("code=a%2Bb&state=x+y&iss=https%3A%2F%2Fid.test&empty=");
  EXPECT_EQ(q["code"], "a+b");
  EXPECT_EQ(q["state"], "x y");
  EXPECT_EQ(q["iss"], "https://id.test");
  EXPECT_FALSE(q.contains(""));
  // A map can keep only one value per name, so a repeated name leaves a mark instead of silently
  // letting one of the two win. Finish refuses a callback that carries the mark, as the table of
  // wrong callbacks below shows.
  EXPECT_TRUE(ParseQuery("state=a&state=b").contains(""));
}

// The callback and the back channel against the loopback provider.
class OidcFlowTest : public ::testing::Test {
 protected:
  // Only the RSA key is published here, so a token signed with another key needs a change of the
  // set first. The provider gets settings alone and has to learn its endpoints and keys from the
  // loopback server by discovery.
  void SetUp() override {
    Idp.SetJwks(TTestSigner::Jwks({&Keys().Rsa}));
    Provider = std::make_unique<TvixOidcProvider>(Settings(Idp.Issuer()));
  }
  // The token must carry the nonce of this very login and the loopback issuer, otherwise the token
  // check refuses it after a successful exchange.
  json ClaimsFor(const TvixOidcPending& p) {
    json c = Claims(p.Nonce);
    c["iss"] = Idp.Issuer();
    return c;
  }
  // A login started, and the provider's callback for it with a code it will exchange.
  std::map<std::string, std::string> Callback(TvixOidcPending& p, const std::string& code) {
    // Begin has to come first: it makes the state, nonce and verifier that the token and the
    // callback's parameters are built from.
    TvixOidcStart start = Provider->Begin();
    EXPECT_TRUE(start.Error.empty()) << start.Error;
    p = start.Pending;
    // The address the browser is sent to carries only the S256 hash of the verifier. The verifier
    // itself stays in the pending login until the code is exchanged.
    EXPECT_NE(start.Url.find("code_challenge=" + PkceChallenge(p.Verifier) +
                             "&code_challenge_method=S256"),
              std::string::npos);
    // Ties the code to the verifier and to the token that the exchange will return. Calling
    // AddCode again with the same code replaces the token, which the test of rolled keys relies
    // on.
    Idp.AddCode(code, p.Verifier, Keys().Rsa.Sign(ClaimsFor(p)));
    return {{"code", code}, {"state", p.State}, {"iss", Idp.Issuer()}};
  }

  // Declared before Provider and so destroyed after it: the server outlives the client that talks
  // to it.
  TTestProvider Idp;
  // Held by pointer so that a test can put a provider with other settings in its place.
  std::unique_ptr<TvixOidcProvider> Provider;
};

TEST_F(OidcFlowTest, ACallbackIsGoodOnce) {
  TvixOidcPending pending;
  auto params = Callback(pending, "code-1");
  // Finish empties the pending login it is given, so the copy for the replay has to be taken
  // before the call.
  const TvixOidcPending kept = pending;
  TvixOidcIdentity id = Provider->Finish(pending, params);
  ASSERT_EQ(id.Outcome, TvixOidcIdentity::oaAccepted) << id.Detail;
  EXPECT_EQ(id.Issuer, Idp.Issuer());
  EXPECT_EQ(id.Subject, "user-42");
  // The pending login is used up by success as well as by refusal.
  EXPECT_TRUE(pending.Empty());
  // The same callback again: the session holds no login to finish.
  EXPECT_EQ(Provider->Finish(pending, params).Outcome, TvixOidcIdentity::oaRefused);
  // Even with the pending values kept elsewhere, the provider gives a code once.
  TvixOidcPending replay = kept;
  EXPECT_EQ(Provider->Finish(replay, params).Outcome, TvixOidcIdentity::oaRefused);
  // One Begin and three calls of Finish caused a single discovery: the metadata is kept once it
  // has been fetched.
  EXPECT_EQ(Idp.Requests("/.well-known/openid-configuration"), 1);
}

TEST_F(OidcFlowTest, WrongCallbacksAreRefusedBeforeTheExchange) {
  // Each row changes either the callback's parameters or the pending login, never the provider, so
  // the refusal must come from what Finish compares before it contacts anybody.
  const struct {
    const char* What;
    std::function<void(std::map<std::string, std::string>&, TvixOidcPending&)> Change;
  } cases[] = {
      {"another state", [](auto& q, auto&) { q["state"] = "forged"; }},
      {"no state", [](auto& q, auto&) { q.erase("state"); }},
      {"another issuer (mix-up)", [](auto& q, auto&) { q["iss"] = "https://evil.test"; }},
      {"no issuer from a provider that sends one", [](auto& q, auto&) { q.erase("iss"); }},
      {"an error answer", [](auto& q, auto&) { q["error"] = "access_denied"; }},
      {"no code", [](auto& q, auto&) { q.erase("code"); }},
      {"a repeated parameter", [](auto& q, auto&) { q[""] = "1"; }},
      {"started too long ago", [](auto&, auto& p) { p.Since -= std::chrono::hours(1); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    TvixOidcPending pending;
    auto params = Callback(pending, "code-" + std::to_string(++n));
    c.Change(params, pending);
    EXPECT_EQ(Provider->Finish(pending, params).Outcome, TvixOidcIdentity::oaRefused) << c.What;
    // A refused callback also ends the login. If the pending values stayed, the same login could
    // be tried again with other parameters.
    EXPECT_TRUE(pending.Empty()) << c.What;
  }
  // None of the codes was sent to the token endpoint. A check that moved behind the exchange would
  // still refuse, but this count would betray it.
  EXPECT_EQ(Idp.Requests("/token"), 0);
}

TEST_F(OidcFlowTest, TheCodeNeedsItsVerifierAndTheClientsSecret) {
  TvixOidcPending pending;
  auto params = Callback(pending, "code-1");
  // The provider still expects the verifier given to AddCode. The replacement has 43 characters,
  // the shortest length PKCE allows, so it is refused for being another one and not for its form.
  pending.Verifier = "another-verifier-another-verifier-another-v";
  EXPECT_EQ(Provider->Finish(pending, params).Outcome, TvixOidcIdentity::oaRefused);
  // Changes the secret on the provider's side only. The second callback keeps its right verifier,
  // so the secret alone is what fails.
  Idp.ClientSecret = "rotated";
  params = Callback(pending, "code-2");
  EXPECT_EQ(Provider->Finish(pending, params).Outcome, TvixOidcIdentity::oaRefused);
}

TEST_F(OidcFlowTest, RolledKeysAreFetchedAgainAtMostOncePerInterval) {
  TvixOidcPending pending;
  // Callback fills pending before Finish starts, because a call's arguments are evaluated first
  // and pending is passed by reference.
  ASSERT_EQ(Provider->Finish(pending, Callback(pending, "c1")).Outcome,
            TvixOidcIdentity::oaAccepted);
  // The provider rolls to a new key: the first token naming it fetches the keys again.
  static const TTestSigner next(TTestSigner::kEc, "ec-2");
  Idp.SetJwks(TTestSigner::Jwks({&next}));
  auto params = Callback(pending, "c2");
  // Callback registered the code with a token signed by the old RSA key. This replaces it with one
  // signed by the new key, whose kid the provider has not seen yet.
  Idp.AddCode("c2", pending.Verifier, next.Sign(ClaimsFor(pending)));
  // The key set was fetched at discovery a moment ago: the interval holds the refetch back.
  EXPECT_EQ(Provider->Finish(pending, params).Outcome, TvixOidcIdentity::oaRefused);
  TvixOidcSettings s = Settings(Idp.Issuer());
  // With an interval of zero, time no longer holds a refetch back.
  s.KeyRefreshInterval = 0s;
  Provider = std::make_unique<TvixOidcProvider>(s);
  params = Callback(pending, "c3");
  Idp.AddCode("c3", pending.Verifier, next.Sign(ClaimsFor(pending)));
  // Counted after Callback, because its Begin makes the new provider discover and load the keys.
  // Counted earlier, that fetch would look like a refetch.
  const int before = Idp.Requests("/jwks");
  EXPECT_EQ(Provider->Finish(pending, params).Outcome, TvixOidcIdentity::oaAccepted);
  EXPECT_EQ(Idp.Requests("/jwks"), before);  // discovery fetched the rolled set already
  // Forged kids under a short interval still ask at most once per token.
  const int asked = Idp.Requests("/jwks");
  json c = Claims("n");
  c["iss"] = Idp.Issuer();
  // The token goes straight to the check, without callback or exchange. The unknown kid "zz"
  // causes one fetch of the keys, and when the new set lacks it too the token is refused instead
  // of fetching again.
  EXPECT_EQ(Provider->CheckIdToken(Keys().Other.Sign(c, {{"alg", "RS256"}, {"kid", "zz"}}), "n")
                .Outcome,
            TvixOidcIdentity::oaRefused);
  EXPECT_EQ(Idp.Requests("/jwks"), asked + 1);
}

TEST_F(OidcFlowTest, AProviderThatIsDownOrNotItselfIsUnavailable) {
  std::vector<std::string> told;
  TvixOidcSettings s = Settings(Idp.Issuer());
  // The handler writes to told by reference, and the copies of s given to both providers below
  // carry it along.
  s.OnUnavailable = [&](const std::string& d) { told.push_back(d); };
  // The provider answers at the configured address but names another issuer, so its metadata must
  // not be used.
  Idp.Discovery["issuer"] = "https://evil.test";
  TvixOidcProvider mixed(s);
  EXPECT_FALSE(mixed.Begin().Error.empty());
  // An assertion, because the next lines read told[0].
  ASSERT_EQ(told.size(), 1u);
  // The report names the issuer that was found, so an operator can see what is wrong, while the
  // client secret must not get into it.
  EXPECT_NE(told[0].find("evil.test"), std::string::npos);
  EXPECT_EQ(told[0].find("app-secret"), std::string::npos);
  // Asked again at once, it answers from the last failure without asking the provider.
  const int asked = Idp.Requests("/.well-known/openid-configuration");
  EXPECT_FALSE(mixed.Begin().Error.empty());
  EXPECT_EQ(Idp.Requests("/.well-known/openid-configuration"), asked);
  EXPECT_EQ(told.size(), 1u);

  s.Issuer = "http://127.0.0.1:1";  // nothing listens there
  TvixOidcProvider down(s);
  const auto began = std::chrono::steady_clock::now();
  TvixOidcStart start = down.Begin();
  EXPECT_TRUE(start.Url.empty());
  EXPECT_FALSE(start.Error.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);  // a refusal, not a hang

  // A token endpoint that fails is unavailable, not a refusal of the person.
  Idp.Discovery["issuer"] = Idp.Issuer();
  TvixOidcPending pending;
  auto params = Callback(pending, "c1");
  // Set only after Callback, because its Begin needs discovery to work. From here on the exchange
  // meets the failure.
  Idp.FailWith = 503;
  EXPECT_EQ(Provider->Finish(pending, params).Outcome, TvixOidcIdentity::oaUnavailable);
}

// The manager's login of what a callback vouched for.
class OidcLoginTest : public TSecTablesTest {
 protected:
  void SetUp() override {
    TSecTablesTest::SetUp();
    // A skip in the base class only leaves that SetUp, not this one. Going on would use a form
    // that may not have been made.
    if (IsSkipped()) return;
    TvixOidcLinks::CreateTable(*Form->Connection);
    Form->AddUser("admin", "local-secret");
    AppendRows(*Form->Groups, {{{"GroupName", S("Staff")}}, {{"GroupName", S("Admins")}}});
    // The two groups grant different permissions, so a test can read from View or Edit which
    // provider groups took effect.
    AppendRows(*Form->GroupAccess, {{{"Permission", S("View")}, {"GroupName", S("Staff")}},
                                    {{"Permission", S("Edit")}, {"GroupName", S("Admins")}}});
    Form->OpenAccessTables();
    M().SetOidc(FixedProvider());
    // The handlers write into one list, so a test can compare which events came and also in which
    // order.
    M().SetOnFailedLogin([this](cmp::TObject*) { Events.push_back("failed"); });
    M().SetOnDisabledLogin(
        [this](cmp::TObject*, const std::string& u) { Events.push_back("disabled:" + u); });
    M().SetOnSuccessfulLogin([this](cmp::TObject*) { Events.push_back("success"); });
    M().SetOnOidcUserAdded(
        [this](cmp::TObject*, const std::string& u) { Events.push_back("added:" + u); });
  }
  TvixSecurityManager& M() { return *Form->Manager; }
  // Makes an identity the way a callback would, by a real check of a signed token. The expected
  // nonce is fixed at "n-1", so Claims("n-2") gives a refused identity.
  TvixOidcIdentity Check(const json& claims) {
    return M().GetOidc()->CheckIdToken(Keys().Rsa.Sign(claims), "n-1");
  }
  // Reads the users table itself, not the manager's view of it. The result holds login name, full
  // name, password and enabled in that order, and is empty when there is no such row.
  std::vector<std::string> Row(const std::string& login) {
    for (auto& r : ReadRows(*Form->Users, {"LoginName", "FullName", "Password", "Enabled"}))
      if (r[0] == login) return r;
    return {};
  }
  std::vector<std::string> Events;
};

TEST_P(OidcLoginTest, AFirstSignOnMakesTheRowAndLaterOnesFindIt) {
  ASSERT_TRUE(M().LoginOidc(Check(Claims())));
  EXPECT_TRUE(M().GetOidcLogin());
  EXPECT_EQ(M().GetCurrentUser(), "alice");
  // The token's "staff" finds the group Staff and brings its permission, although no membership
  // was stored for alice by the test.
  EXPECT_EQ(M().GetCurrentPermissions().Items(), std::vector<std::string>{"View"});
  auto row = Row("alice");
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(row[1], "Alice Archer");
  EXPECT_EQ(row[2], "");
  // Renamed at the provider: the subject still finds his row.
  json renamed = Claims();
  renamed["preferred_username"] = "alice.archer";
  // The groups are taken anew at each sign-on, so Edit replaces View and nothing from the earlier
  // login is left.
  renamed["groups"] = json::array({"admins"});
  ASSERT_TRUE(M().LoginOidc(Check(renamed)));
  EXPECT_EQ(M().GetCurrentUser(), "alice");
  EXPECT_EQ(M().GetCurrentPermissions().Items(), std::vector<std::string>{"Edit"});
  // Only admin and alice: the new name at the provider made no third row, and the login keeps the
  // name its row has.
  EXPECT_EQ(ReadRows(*Form->Users, {"LoginName"}).size(), 2u);
  // A local login afterwards keeps none of the provider's groups.
  ASSERT_TRUE(M().Login("admin", "local-secret"));
  EXPECT_FALSE(M().GetOidcLogin());
  EXPECT_EQ(M().GetCurrentPermissions().Count(), 0);
  // The row is reported as added before the login succeeds, and only at the first of the two
  // sign-ons. The last success is the local login.
  EXPECT_EQ(Events, (std::vector<std::string>{"added:alice", "success", "success", "success"}));
}

TEST_P(OidcLoginTest, RefusalsLeaveNobodyLoggedIn) {
  // Somebody is logged in first, to show that a refused sign-on also ends the login that was
  // there.
  ASSERT_TRUE(M().Login("admin", "local-secret"));
  json expired = Claims();
  expired["exp"] = Now() - 3600;
  for (const TvixOidcIdentity& id :
       {Check(expired), Check(Claims("n-2")), TvixOidcIdentity{}}) {
    EXPECT_FALSE(M().LoginOidc(id));
    EXPECT_FALSE(M().GetLoggedIn());
    EXPECT_EQ(M().GetCurrentUser(), "");
    // An expired token, a wrong nonce and an unchecked identity give the same text, so the person
    // is not told which check failed.
    EXPECT_EQ(M().GetLoginRefusal(), kOidcRefused);
    EXPECT_EQ(M().GetCurrentPermissions().Count(), 0);
  }
  TvixOidcIdentity down;
  down.Outcome = TvixOidcIdentity::oaUnavailable;
  EXPECT_FALSE(M().LoginOidc(down));
  EXPECT_EQ(M().GetLoginRefusal(), kOidcUnavailable);
  EXPECT_TRUE(Row("alice").empty());
  // The unavailable provider also raises the failed-login event: three refusals and one outage
  // make four.
  EXPECT_EQ(Events, (std::vector<std::string>{"success", "failed", "failed", "failed", "failed"}));
}

TEST_P(OidcLoginTest, TheRowStillDecides) {
  ASSERT_TRUE(M().LoginOidc(Check(Claims())));
  Form->Users->Open();
  ASSERT_TRUE(Form->Users->Locate("LoginName", S("alice"), {}));
  Form->Users->Edit();
  // The token stays perfectly good. The account's own Enabled flag is what stops the login, so an
  // administrator here can shut out somebody the provider still accepts.
  Form->Users->FieldByName("Enabled")->SetAsBoolean(false);
  Form->Users->Post();
  EXPECT_FALSE(M().LoginOidc(Check(Claims())));
  EXPECT_FALSE(M().GetLoggedIn());
  EXPECT_EQ(Events.back(), "disabled:alice");
}

// A deleted user's link goes with him: a later local account of the name stays its owner's.
TEST_P(OidcLoginTest, ADeletedUsersLinkGoesWithHim) {
  ASSERT_TRUE(M().LoginOidc(Check(Claims())));
  M().Logout();
  Form->Users->Open();
  ASSERT_TRUE(DeleteUser(M(), "alice"));
  Form->AddUser("alice", "her-own-password");
  // With the link gone, the sign-on is that of a stranger whose name is already used, and it must
  // not open the new owner's account.
  EXPECT_FALSE(M().LoginOidc(Check(Claims())));
  EXPECT_EQ(M().GetLoginRefusal(), kOidcNameTaken);
  // A row removed by hand leaves its link behind: the person signs on afresh.
  Form->Users->Open();
  ASSERT_TRUE(Form->Users->Locate("LoginName", S("alice"), {}));
  // Deletes the row through the table, past DeleteUser, so nothing tidies up the links.
  Form->Users->Delete();
  // Puts a left-over link in place, one that names a user who has no row. The sign-on has to make
  // a new row instead of failing on it.
  ASSERT_TRUE(TvixOidcLinks(Db->ConnectionString()).Add(kIssuer, "user-42", "alice"));
  ASSERT_TRUE(M().LoginOidc(Check(Claims())));
  EXPECT_EQ(M().GetCurrentUser(), "alice");
}

TEST_P(OidcLoginTest, AnExistingAccountIsNotTakenByName) {
  json claims = Claims();
  claims["preferred_username"] = "admin";
  EXPECT_FALSE(M().LoginOidc(Check(claims)));
  EXPECT_EQ(M().GetLoginRefusal(), kOidcNameTaken);
  EXPECT_FALSE(M().GetLoggedIn());
  // A refused sign-on must leave no link, or the next attempt would find admin's account through
  // it.
  EXPECT_FALSE(TvixOidcLinks(Db->ConnectionString()).Find(kIssuer, "user-42"));
}

TEST_P(OidcLoginTest, ARowOfTheProviderTakesNoPassword) {
  ASSERT_TRUE(M().LoginOidc(Check(Claims())));
  // The stored password is empty, so a plain comparison would let this in. The second try uses
  // other letter case, which must not get round the rule.
  EXPECT_FALSE(M().Login("alice", ""));
  EXPECT_FALSE(M().Login("ALICE", ""));
  EXPECT_FALSE(M().Login("alice", "anything"));
  ASSERT_TRUE(M().LoginOidc(Check(Claims())));
  // The same rule holds for confirming the password of someone already logged in: an empty entry
  // proves nothing for a row of the provider.
  EXPECT_FALSE(M().CheckCurrentPassword(""));
  // A local account stored without a password is not the provider's: it logs in as before.
  AppendRows(*Form->Users, {{{"LoginName", S("kiosk")}, {"Password", S("")}, {"Enabled", true}}});
  // This row has an empty password as alice's has, so the empty column cannot be what marks a row
  // as the provider's.
  EXPECT_TRUE(M().Login("kiosk", ""));
}

// Runs each of the login tests once per database, with the name handed to the fixture as its
// parameter.
INSTANTIATE_TEST_SUITE_P(Backends, OidcLoginTest, ::testing::Values("sqlite", "postgres"));

}  // namespace
