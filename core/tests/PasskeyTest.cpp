// SPDX-License-Identifier: MIT
// Passkey checks against answers made by a software authenticator with real keys, and the
// component's ceremonies against a real security database.
#include <gtest/gtest.h>

#include <functional>

#include "SecFixture.h"
#include "TestAuthenticator.h"
#include "core/uPasskey.h"
#include "core/uPasskeyLogin.h"
#include "core/uSecAdmin.h"
#include "platform/data/Connection.h"

namespace {

using namespace sec;
using sectest::TTestAuthenticator;
using R = TPasskeyRefusal;

// What the server expects of an answer. The origin includes the scheme while the RP id is the bare
// host, and the two are checked separately.
const TPasskeyCeremony kCeremony{"0123456789abcdef0123456789abcdef", "https://example.org",
                                 "example.org"};

// Options for an answer that fits kCeremony. Fields not set here keep the authenticator's
// defaults, and a test spoils single fields of a fresh copy.
TTestAuthenticator::TOptions Good() {
  TTestAuthenticator::TOptions o;
  o.Challenge = kCeremony.Challenge;
  o.Origin = kCeremony.Origin;
  o.RpId = kCeremony.RpId;
  return o;
}

TEST(Base64UrlTest, RoundTripsAndRefusesOtherAlphabets) {
  // The lengths matter here: a last group of one, two or three bytes encodes to two, three or four
  // characters, since no padding is written.
  for (std::string s : {"", "f", "fo", "foo", "foob", "\xff\xfe\x00\x01"}) {
    EXPECT_EQ(Base64UrlDecode(Base64UrlEncode(s)), s);
  }
  // The bytes FB FF give the six-bit values 62, 63 and 60, written "-", "_" and "8". The first two
  // are where this alphabet differs from plain Base64.
  EXPECT_EQ(Base64UrlEncode("\xfb\xff"), "-_8");
  // Padding is never produced but is accepted when it comes.
  EXPECT_EQ(Base64UrlDecode("Zm9vYg=="), "foob");
  // A plus belongs to the plain Base64 alphabet and is refused, not translated.
  EXPECT_FALSE(Base64UrlDecode("Zm9v+g"));
  // One character carries six bits, too few for a byte, so no input can have this encoding.
  EXPECT_FALSE(Base64UrlDecode("Z"));
}

// The parameter is the COSE number of the signature algorithm.
class PasskeyAlgorithmTest : public ::testing::TestWithParam<int64_t> {};

TEST_P(PasskeyAlgorithmTest, RegistrationThenAssertionHold) {
  TTestAuthenticator key(GetParam());
  auto reg = key.Register(Good());
  TPasskeyRegistration r =
      VerifyPasskeyRegistration(kCeremony, reg.ClientDataJson, reg.AttestationObject);
  ASSERT_EQ(r.Refusal, R::None);
  // These are the values a server keeps. The assertion below is checked with r.PublicKey from
  // here, so the key's whole way from registration to login is covered.
  EXPECT_EQ(r.CredentialId, key.CredentialId());
  EXPECT_EQ(r.PublicKey, key.CoseKey());
  EXPECT_EQ(r.Algorithm, GetParam());
  EXPECT_TRUE(r.UserVerified);

  auto o = Good();
  // The counter must be above the one from the registration, which is passed on as r.SignCount.
  o.SignCount = 7;
  auto as = key.Assert(o);
  TPasskeyAssertion a = VerifyPasskeyAssertion(kCeremony, as.ClientDataJson, as.AuthenticatorData,
                                               as.Signature, r.PublicKey, r.SignCount);
  EXPECT_EQ(a.Refusal, R::None);
  EXPECT_EQ(a.SignCount, 7u);

  // Another key's signature, or one bit of it changed, does not hold.
  TTestAuthenticator other(GetParam());
  // The stranger signs the same challenge, origin and RP id, so everything but the key fits. The
  // stored counter is given as 0 to keep the counter rule out of it.
  auto forged = other.Assert(o);
  EXPECT_EQ(VerifyPasskeyAssertion(kCeremony, forged.ClientDataJson, forged.AuthenticatorData,
                                   forged.Signature, r.PublicKey, 0)
                .Refusal,
            R::BadSignature);
  // Flips the lowest bit of the middle byte and leaves the length as it is, so the signature is
  // refused for its value.
  as.Signature[as.Signature.size() / 2] ^= 0x01;
  EXPECT_EQ(VerifyPasskeyAssertion(kCeremony, as.ClientDataJson, as.AuthenticatorData, as.Signature,
                                   r.PublicKey, 0)
                .Refusal,
            R::BadSignature);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, PasskeyAlgorithmTest,
                         ::testing::Values(kCoseES256, kCoseRS256, kCoseEdDSA));

TEST(PasskeyAssertionTest, RefusesWhatDoesNotMatchTheCeremony) {
  TTestAuthenticator key(kCoseES256);
  const std::string cose = key.CoseKey();
  struct Case {
    const char* what;
    std::function<void(TTestAuthenticator::TOptions&)> spoil;
    // The counter the server has on record from the last use, against which the answer's counter
    // is compared.
    uint32_t stored;
    R want;
  };
  // The first origin begins with the right one, so a comparison of beginnings would accept it.
  // Flags 0x04 say that the user was verified but leave out the bit for presence. With 5 on record
  // the counters 4, 5 and 0 are refused and 6 is accepted; zero on both sides is accepted because
  // some authenticators do not count at all.
  const Case cases[] = {
      {"wrong origin", [](auto& o) { o.Origin = "https://example.org.evil.test"; }, 0,
       R::WrongOrigin},
      {"plain http", [](auto& o) { o.Origin = "http://example.org"; }, 0, R::WrongOrigin},
      {"wrong RP id", [](auto& o) { o.RpId = "evil.test"; }, 0, R::WrongRpId},
      {"other challenge", [](auto& o) { o.Challenge = "replayed-challenge-from-before!!"; }, 0,
       R::WrongChallenge},
      {"registration's type", [](auto& o) { o.Type = "webauthn.create"; }, 0, R::WrongType},
      {"nobody present", [](auto& o) { o.Flags = 0x04; }, 0, R::NoUserPresence},
      {"counter went back", [](auto& o) { o.SignCount = 4; }, 5, R::CounterWentBack},
      {"counter stood still", [](auto& o) { o.SignCount = 5; }, 5, R::CounterWentBack},
      {"authenticator stopped counting", [](auto& o) { o.SignCount = 0; }, 5, R::CounterWentBack},
      {"no counter on either side", [](auto& o) { o.SignCount = 0; }, 0, R::None},
      {"counter grew", [](auto& o) { o.SignCount = 6; }, 5, R::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = Good();
    c.spoil(o);
    // Signed after the spoiling, so the signature fits the changed data and the refusal must come
    // from the check named in the row.
    auto as = key.Assert(o);
    EXPECT_EQ(VerifyPasskeyAssertion(kCeremony, as.ClientDataJson, as.AuthenticatorData,
                                     as.Signature, cose, c.stored)
                  .Refusal,
              c.want);
  }
  auto as = key.Assert(Good());
  EXPECT_EQ(
      VerifyPasskeyAssertion(kCeremony, "{not json", as.AuthenticatorData, as.Signature, cose, 0)
          .Refusal,
      R::Malformed);
  // Authenticator data has at least 37 bytes: 32 for the hash of the RP id, one for the flags and
  // four for the counter. With 36 the counter is cut short and must not be read.
  EXPECT_EQ(VerifyPasskeyAssertion(kCeremony, as.ClientDataJson, as.AuthenticatorData.substr(0, 36),
                                   as.Signature, cose, 0)
                .Refusal,
            R::Malformed);
  // A single byte that is a complete but empty CBOR map: it can be read, yet it describes no key,
  // so the answer is UnsupportedKey.
  EXPECT_EQ(VerifyPasskeyAssertion(kCeremony, as.ClientDataJson, as.AuthenticatorData, as.Signature,
                                   "\xa0", 0)
                .Refusal,
            R::UnsupportedKey);
  // No challenge expected (none pending) is never a match, not even for an empty one.
  auto empty = Good();
  empty.Challenge = "";
  auto ase = key.Assert(empty);
  EXPECT_EQ(VerifyPasskeyAssertion({"", kCeremony.Origin, kCeremony.RpId}, ase.ClientDataJson,
                                   ase.AuthenticatorData, ase.Signature, cose, 0)
                .Refusal,
            R::WrongChallenge);
}

TEST(PasskeyRegistrationTest, RefusesOtherAttestationsAndSpoiltAnswers) {
  TTestAuthenticator key(kCoseEdDSA);
  // Makes a new registration with the given options and returns only the refusal, so each case
  // below differs from a good answer in one field.
  auto check = [&](const TTestAuthenticator::TOptions& o) {
    auto reg = key.Register(o);
    return VerifyPasskeyRegistration(kCeremony, reg.ClientDataJson, reg.AttestationObject).Refusal;
  };
  auto o = Good();
  // Names an attestation format other than the default one, which the algorithm tests above show
  // to be accepted.
  o.Format = "packed";
  EXPECT_EQ(check(o), R::UnsupportedAttestation);
  o = Good();
  // The type of a login answer. Together with the matching row for assertions it shows that
  // neither kind of answer can be used as the other.
  o.Type = "webauthn.get";
  EXPECT_EQ(check(o), R::WrongType);
  o = Good();
  // Clears the presence bit along with the rest of the flags.
  o.Flags = 0;
  EXPECT_EQ(check(o), R::NoUserPresence);
  o = Good();
  o.RpId = "evil.test";
  EXPECT_EQ(check(o), R::WrongRpId);
  // A good answer with its last three bytes cut off: the CBOR announces more than is there, which
  // has to end as Malformed and not as a read past the end.
  auto reg = key.Register(Good());
  EXPECT_EQ(
      VerifyPasskeyRegistration(kCeremony, reg.ClientDataJson,
                                reg.AttestationObject.substr(0, reg.AttestationObject.size() - 3))
          .Refusal,
      R::Malformed);
}

TEST(PasskeyRegistrationTest, DeclaredSizesBeyondTheBytesAreRefusedUnread) {
  TTestAuthenticator key(kCoseES256);
  auto reg = key.Register(Good());
  auto as = key.Assert(Good());
  // An array of 2^28 items, a map of 2^32 pairs, a text of 2^60 bytes: a few bytes each.
  for (std::string huge : {std::string("\x9a\x10\x00\x00\x00\x01", 6),
                           std::string("\xbb\x00\x00\x00\x01\x00\x00\x00\x00\x01", 10),
                           std::string("\x7b\x10\x00\x00\x00\x00\x00\x00\x00", 9)}) {
    EXPECT_EQ(VerifyPasskeyRegistration(kCeremony, reg.ClientDataJson, huge).Refusal, R::Malformed);
    // The same bytes in the place of the stored key go through another entry, which reports them
    // as a key it cannot use.
    EXPECT_EQ(VerifyPasskeyAssertion(kCeremony, as.ClientDataJson, as.AuthenticatorData,
                                     as.Signature, huge, 0)
                  .Refusal,
              R::UnsupportedKey);
  }
}

// The ceremonies of the component, with a real manager and table.
class PasskeysTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The order matters: the tables exist before the form connects, and the users exist before the
  // access tables are opened. The passkeys component comes last because it works through the
  // form's manager.
  void SetUp() override {
    Db = sectest::TTestDatabase::Create(GetParam());
    if (!Db) GTEST_SKIP() << "PostgreSQL not available (KS_PG_URI unset)";
    Db->CreateSecurityTables();
    db::TConnection c(nullptr);
    c.SetConnectionString(Db->ConnectionString());
    TvixPasskeys::CreateTable(c);
    TvixPasskeys::CreateTable(c);  // the migration may run again
    Form = std::make_unique<sectest::THostForm>(Db->ConnectionString());
    Form->AddUser("alice", "secret");
    Form->AddUser("bob", "other");
    Form->OpenAccessTables();
    // Form is passed as the owner and the fixture never deletes the component, so the pointer may
    // be used only as long as Form lives.
    Passkeys = new TvixPasskeys(Form.get());
    Passkeys->SetSecurityManager(Form->Manager);
    Passkeys->SetOnPasskeyRefused(
        [this](cmp::TObject*, const std::string& u, const std::string& why) {
          // Keeps user and reason in one string, so a test can check both with a single
          // comparison.
          Refusals.push_back(u + ": " + why);
        });
  }
  // The challenge in the options the component made, for the authenticator to answer.
  static std::string ChallengeOf(const std::string& options) {
    const std::string key = "\"challenge\":\"";
    // Points just behind the opening quote of the value. The next quote ends it, since Base64url
    // text contains none.
    size_t at = options.find(key) + key.size();
    return *Base64UrlDecode(options.substr(at, options.find('"', at) - at));
  }
  // Answers the given options as a browser on kSite would. The caller chooses the counter, because
  // whether a login holds depends on it.
  TTestAuthenticator::TOptions For(const std::string& options, uint32_t count) {
    TTestAuthenticator::TOptions o;
    o.Challenge = ChallengeOf(options);
    o.Origin = kSite.Origin;
    o.RpId = kSite.Host;
    o.SignCount = count;
    return o;
  }
  // Registers key for the logged-in user.
  void Register(const TTestAuthenticator& key, const std::string& name) {
    // Registers with counter 1, so a later login with the same key needs 2 or more. Somebody must
    // be logged in, as the passkey is filed under the current user.
    auto o = For(Passkeys->BeginRegistration(kSite), 1);
    ASSERT_TRUE(Passkeys->FinishRegistration(key.RegistrationJson(key.Register(o)), name))
        << Passkeys->GetLastError();
  }
  // Runs a whole login with a new challenge and returns the component's answer. It logs nobody out
  // first, so tests that check for a refusal do that themselves.
  bool LoginWith(const TTestAuthenticator& key, uint32_t count) {
    auto o = For(Passkeys->BeginLogin(kSite), count);
    return Passkeys->FinishLogin(key.AssertionJson(key.Assert(o)));
  }

  // The origin carries the port and the host does not: the RP id of a passkey is a host name only.
  const TvixPasskeySite kSite{"http://localhost:8888", "localhost"};
  // Declared before Form and so destroyed after it: the form lets go of its connection before the
  // database goes.
  std::unique_ptr<sectest::TTestDatabase> Db;
  std::unique_ptr<sectest::THostForm> Form;
  TvixPasskeys* Passkeys = nullptr;
  std::vector<std::string> Refusals;
};

TEST_P(PasskeysTest, RegisteredPasskeyLogsItsOwnerInWithoutPassword) {
  TTestAuthenticator key(kCoseES256);
  std::vector<std::string> added;
  Passkeys->SetOnPasskeyAdded([&](cmp::TObject*, const std::string& u, const std::string& n) {
    added.push_back(u + "/" + n);
  });
  ASSERT_TRUE(Form->Manager->Login("alice", "secret"));
  // The blanks around the name are cut off before it is stored and reported, as the next check
  // shows.
  Register(key, "  Laptop ");
  EXPECT_EQ(added, std::vector<std::string>{"alice/Laptop"});
  ASSERT_EQ(Passkeys->List().size(), 1u);
  EXPECT_EQ(Passkeys->List()[0].RpId, "localhost");
  // Without this the login below would prove nothing, because alice would still be logged in by
  // password.
  Form->Manager->Logout();

  int successes = 0;
  Form->Manager->SetOnSuccessfulLogin([&](cmp::TObject*) { ++successes; });
  ASSERT_TRUE(LoginWith(key, 2)) << Passkeys->GetLastError();
  EXPECT_TRUE(Form->Manager->GetLoggedIn());
  EXPECT_EQ(Form->Manager->GetCurrentUser(), "alice");
  // A passkey login goes through the manager's usual success event, once, so handlers of password
  // logins see it too.
  EXPECT_EQ(successes, 1);
  // The counter of the answer is stored at login. The next login is measured against 2 and no
  // longer against 1.
  EXPECT_EQ(Passkeys->List()[0].SignCount, 2u);
  EXPECT_GT(Passkeys->List()[0].LastUsedAt, 0);
}

TEST_P(PasskeysTest, ChallengesAreSingleUseAndExpire) {
  TTestAuthenticator key(kCoseEdDSA);
  ASSERT_TRUE(Form->Manager->Login("alice", "secret"));
  Register(key, "Key");
  Form->Manager->Logout();

  auto o = For(Passkeys->BeginLogin(kSite), 2);
  // Kept as text so that exactly the same answer can be sent more than once.
  const std::string answer = key.AssertionJson(key.Assert(o));
  ASSERT_TRUE(Passkeys->FinishLogin(answer));
  Form->Manager->Logout();
  EXPECT_FALSE(Passkeys->FinishLogin(answer));  // replayed: its challenge is used up
  // A fresh request does not revive the old challenge.
  Passkeys->BeginLogin(kSite);
  EXPECT_FALSE(Passkeys->FinishLogin(answer));
  EXPECT_FALSE(Form->Manager->GetLoggedIn());

  // With no time allowed a challenge is too old as soon as it is made. The counter 3 would be
  // accepted, so the age alone refuses this login.
  Passkeys->SetChallengeTimeout(0);
  EXPECT_FALSE(LoginWith(key, 3));
  EXPECT_EQ(Passkeys->GetLastError(), "The passkey request has expired; try again.");
  EXPECT_FALSE(Form->Manager->GetLoggedIn());
}

TEST_P(PasskeysTest, CounterGoingBackIsRefusedAndReported) {
  TTestAuthenticator key(kCoseRS256);
  ASSERT_TRUE(Form->Manager->Login("alice", "secret"));
  Register(key, "Key");
  Form->Manager->Logout();
  std::vector<std::string> failed;
  Form->Manager->SetOnFailedLoginDetail(
      [&](cmp::TObject*, const std::string& u, const std::string&) { failed.push_back(u); });
  // Moves the stored counter from 1 to 10, so the 9 that follows is behind it although it is above
  // the one from the registration.
  ASSERT_TRUE(LoginWith(key, 10));
  Form->Manager->Logout();
  EXPECT_FALSE(LoginWith(key, 9));  // a copy of the key, behind the original
  EXPECT_FALSE(Form->Manager->GetLoggedIn());
  // The failure is booked under alice even though nobody typed a name: the passkey's id leads to
  // its owner.
  EXPECT_EQ(failed, std::vector<std::string>{"alice"});
  ASSERT_EQ(Refusals.size(), 1u);
  EXPECT_EQ(Refusals[0], std::string("alice: ") + PasskeyRefusalText(R::CounterWentBack));
  EXPECT_EQ(Passkeys->List().size(), 0u);  // nobody logged in
}

TEST_P(PasskeysTest, UsersManageOnlyTheirOwnPasskeys) {
  TTestAuthenticator alices(kCoseES256), bobs(kCoseES256);
  ASSERT_TRUE(Form->Manager->Login("bob", "other"));
  Register(bobs, "Bob's");
  // Logs in over bob's session without a logout, and what is registered from here on belongs to
  // alice.
  ASSERT_TRUE(Form->Manager->Login("alice", "secret"));
  Register(alices, "Alice's");
  // The same authenticator again is refused: its id is taken.
  auto o = For(Passkeys->BeginRegistration(kSite), 1);
  EXPECT_FALSE(Passkeys->FinishRegistration(alices.RegistrationJson(alices.Register(o)), "again"));
  ASSERT_EQ(Passkeys->List().size(), 1u);
  // Another user's passkey is not removed even when its id is known. Bob's login at the end proves
  // that it is still there.
  EXPECT_FALSE(Passkeys->Remove(bobs.CredentialId()));
  std::vector<std::string> removed;
  Passkeys->SetOnPasskeyRemoved([&](cmp::TObject*, const std::string& u, const std::string& n) {
    removed.push_back(u + "/" + n);
  });
  EXPECT_TRUE(Passkeys->Remove(alices.CredentialId()));
  EXPECT_EQ(removed, std::vector<std::string>{"alice/Alice's"});
  EXPECT_TRUE(Passkeys->List().empty());
  Form->Manager->Logout();
  // The counter 2 would be right, so the missing row is the only reason for the refusal.
  EXPECT_FALSE(LoginWith(alices, 2));  // removed
  EXPECT_EQ(Passkeys->GetLastError(), "This passkey is not registered here.");
  EXPECT_TRUE(LoginWith(bobs, 2));
  EXPECT_EQ(Form->Manager->GetCurrentUser(), "bob");
}

TEST_P(PasskeysTest, PasskeyOfAnotherSiteOrDisabledAccountLogsNobodyIn) {
  TTestAuthenticator key(kCoseES256);
  ASSERT_TRUE(Form->Manager->Login("alice", "secret"));
  Register(key, "Key");
  Form->Manager->Logout();
  // The browser on another host name: the stored passkey is not for it.
  const TvixPasskeySite other{"http://127.0.0.1:8888", "127.0.0.1"};
  // The challenge is asked for under the other host, and the two lines after this replace the
  // origin and RP id that For set for kSite. The answer then fits its ceremony in full, and only
  // the stored RP id "localhost" speaks against it.
  auto o = For(Passkeys->BeginLogin(other), 2);
  o.Origin = other.Origin;
  o.RpId = other.Host;
  EXPECT_FALSE(Passkeys->FinishLogin(key.AssertionJson(key.Assert(o))));
  EXPECT_FALSE(Form->Manager->GetLoggedIn());

  Form->Users->Open();
  ASSERT_TRUE(Form->Users->Locate("LoginName", std::string("alice"), db::loNone));
  Form->Users->Edit();
  Form->Users->FieldByName("Enabled")->SetAsBoolean(false);
  Form->Users->Post();
  int disabled = 0;
  Form->Manager->SetOnDisabledLogin([&](cmp::TObject*, const std::string&) { ++disabled; });
  // This time the passkey itself is right. The disabled account stops the login and raises the
  // same event as a password login would.
  EXPECT_FALSE(LoginWith(key, 3));
  EXPECT_EQ(disabled, 1);
  EXPECT_FALSE(Form->Manager->GetLoggedIn());
}

TEST_P(PasskeysTest, FailedPasskeyLoginsAreThrottledAsPasswords) {
  TTestAuthenticator key(kCoseES256), stranger(kCoseES256);
  ASSERT_TRUE(Form->Manager->Login("alice", "secret"));
  Register(key, "Key");
  Form->Manager->Logout();
  TvixLoginThrottleSettings s;
  s.Enabled = true;
  // The small limit for the account is the one under test; the limit for the address is set high
  // so that it cannot be reached first.
  s.FreeFailuresPerAccount = 2;
  s.FreeFailuresPerAddress = 100;
  // A throttle of its own, so that failures counted in other tests do not reach this one.
  s.Throttle = std::make_shared<TvixLoginThrottle>();
  Form->Manager->SetLoginThrottle(s);
  Form->Manager->SetClientAddress("198.51.100.7");
  // A forged signature on alice's passkey id: the stranger's key answers for it.
  auto forge = [&] {
    // The counter 50 is far above the stored 1, so the refusal comes from the signature and not
    // from the counter.
    auto o = For(Passkeys->BeginLogin(kSite), 50);
    auto a = stranger.Assert(o);
    std::string json = stranger.AssertionJson(a);
    const std::string mine = Base64UrlEncode(key.CredentialId()),
                      theirs = Base64UrlEncode(stranger.CredentialId());
    // Swaps the stranger's credential id for alice's after signing. The server then looks up
    // alice's public key, and the stranger's signature does not fit it.
    json.replace(json.find(theirs), theirs.size(), mine);
    return Passkeys->FinishLogin(json);
  };
  EXPECT_FALSE(forge());
  EXPECT_FALSE(forge());
  EXPECT_FALSE(forge());
  EXPECT_FALSE(LoginWith(key, 2));  // the right passkey waits too, as the right password would
  EXPECT_NE(Passkeys->GetLastError().find("Too many failed logins"), std::string::npos)
      << Passkeys->GetLastError();
}

TEST_P(PasskeysTest, PasskeysGoWithTheirUserAndANewAccountOfTheNameGetsNone) {
  TTestAuthenticator key(kCoseES256);
  // Typed in other letter case: the passkey is filed under the name as the row holds it.
  ASSERT_TRUE(Form->Manager->Login("ALICE", "secret"));
  Register(key, "Key");
  ASSERT_EQ(Passkeys->List().size(), 1u);
  // Filed under the typed "ALICE", the passkey might be missed when the user "alice" is deleted
  // later.
  EXPECT_EQ(Passkeys->List()[0].UserName, "alice");
  Form->Manager->Logout();
  ASSERT_TRUE(LoginWith(key, 2));
  Form->Manager->Logout();

  Form->Users->Open();  // as the security dialog has it
  ASSERT_TRUE(DeleteUser(*Form->Manager, "alice"));
  Form->AddUser("alice", "new owner");
  // Had the passkey stayed behind, the former owner's key would now open the new alice's account,
  // since the name is the same.
  EXPECT_FALSE(LoginWith(key, 3));
  EXPECT_EQ(Passkeys->GetLastError(), "This passkey is not registered here.");
  EXPECT_FALSE(Form->Manager->GetLoggedIn());
}

TEST_P(PasskeysTest, AnOldLoginTypesThePasswordAgainBeforeAddingOne) {
  ASSERT_TRUE(Form->Manager->Login("alice", "secret"));
  // The password was typed a moment ago at the login, which counts as fresh proof.
  EXPECT_FALSE(Passkeys->NeedsPassword());
  Passkeys->SetFreshProof(0);  // every login counts as old
  EXPECT_TRUE(Passkeys->NeedsPassword());
  // Caught by hand instead of with EXPECT_THROW, because the message is compared too.
  try {
    Passkeys->BeginRegistration(kSite);
    ADD_FAILURE() << "a registration began without the password";
  } catch (const cmp::Exception& e) {
    EXPECT_STREQ(e.what(), kPasswordAgain);
  }
  ASSERT_TRUE(Form->Manager->CheckCurrentPassword("secret"));
  // The usual period has to come back before registering: with 0 even the password confirmed just
  // now would count as old.
  Passkeys->SetFreshProof(kFreshProofMs);
  TTestAuthenticator key(kCoseES256);
  Register(key, "Key");
  EXPECT_EQ(Passkeys->List().size(), 1u);
}

TEST_P(PasskeysTest, ARenamedUserKeepsHisPasskeysAndANewAccountOfTheOldNameGetsNone) {
  TTestAuthenticator key(kCoseES256);
  ASSERT_TRUE(Form->Manager->Login("alice", "secret"));
  Register(key, "Key");
  Form->Manager->Logout();
  Form->Users->Open();
  ASSERT_TRUE(Form->Users->Locate("LoginName", db::TVariant(std::string("alice")), db::loNone));
  Form->Users->Edit();
  Form->Users->FieldByName("LoginName")->SetAsString("Alicia");
  // Saves the rename through PostUser and not through the table's own Post, so that what is filed
  // under the old name can follow to the new one.
  PostUser(*Form->Manager, "");
  // Possible only after the rename has freed the name. The new account must start without the
  // passkeys of the earlier alice.
  Form->AddUser("alice", "new owner");

  ASSERT_TRUE(LoginWith(key, 2)) << Passkeys->GetLastError();
  // The login ends under the row's present name, so the passkey moved with the user and does not
  // point to "alice" any more.
  EXPECT_EQ(Form->Manager->GetCurrentUser(), "Alicia");
  EXPECT_EQ(Passkeys->List().size(), 1u);
  Form->Manager->Logout();
  ASSERT_TRUE(Form->Manager->Login("alice", "new owner"));
  EXPECT_TRUE(Passkeys->List().empty());
}

// Only the tests with a database run on both backends; without PostgreSQL its half is skipped in
// SetUp and does not fail.
INSTANTIATE_TEST_SUITE_P(Db, PasskeysTest, ::testing::Values("sqlite", "postgres"));

}  // namespace
