// SPDX-License-Identifier: MIT
// One-time codes: the published test vectors, sealed seeds, and the second step of a login
// on both databases (enrolment, codes used once, recovery codes, groups that require it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "SecTablesTest.h"
#include "core/uPasswordHash.h"
#include "core/uSecretBox.h"
#include "core/uSecAdmin.h"
#include "core/uTotp.h"
#include "core/uTotpFactor.h"

using namespace sec;
using namespace sectest;

namespace {

// One row of the vector table. The code is kept as text because a number would lose the leading
// zero of 07081804.
struct TVector {
  int64_t Time;
  TTotpParams::THash Hash;
  const char* Code;
};

// RFC 6238, appendix B: 8 digits, 30-second steps, one seed per hash.
const TVector kVectors[] = {
    {59, TTotpParams::hSha1, "94287082"},          {59, TTotpParams::hSha256, "46119246"},
    {59, TTotpParams::hSha512, "90693936"},        {1111111109, TTotpParams::hSha1, "07081804"},
    {1111111109, TTotpParams::hSha256, "68084774"}, {1111111109, TTotpParams::hSha512, "25091201"},
    {1111111111, TTotpParams::hSha1, "14050471"},  {1111111111, TTotpParams::hSha256, "67062674"},
    {1111111111, TTotpParams::hSha512, "99943326"}, {1234567890, TTotpParams::hSha1, "89005924"},
    {1234567890, TTotpParams::hSha256, "91819424"}, {1234567890, TTotpParams::hSha512, "93441116"},
    {2000000000, TTotpParams::hSha1, "69279037"},  {2000000000, TTotpParams::hSha256, "90698825"},
    {2000000000, TTotpParams::hSha512, "38618901"}, {20000000000, TTotpParams::hSha1, "65353130"},
    {20000000000, TTotpParams::hSha256, "77737706"}, {20000000000, TTotpParams::hSha512, "47863826"},
};

// Repeats the ten digits until there are enough and cuts the surplus. SHA-1 takes two whole copies
// (20 bytes), SHA-256 four copies cut from 40 to 32, SHA-512 seven copies cut from 70 to 64.
std::string VectorSeed(TTotpParams::THash h) {
  const std::string base = "1234567890";
  std::string s;
  const size_t n = h == TTotpParams::hSha1 ? 20 : h == TTotpParams::hSha256 ? 32 : 64;
  while (s.size() < n) s += base;
  return s.substr(0, n);
}

// Runs each row both ways: the code made from the time, and the step found from the code. The
// times 1111111109 and 1111111111 are two seconds apart but fall in steps 37037036 and 37037037,
// so a step rounded the wrong way would show.
TEST(TotpTest, PublishedVectors) {
  for (const TVector& v : kVectors) {
    TTotpParams p;
    p.Digits = 8;
    p.Hash = v.Hash;
    // No neighbouring step may match, so a code computed one step off cannot pass unnoticed.
    p.Window = 0;
    SCOPED_TRACE(std::to_string(v.Time) + " hash " + std::to_string(v.Hash));
    EXPECT_EQ(TotpCode(VectorSeed(v.Hash), v.Time, p), v.Code);
    // A match answers with the number of the 30-second step, not with true: time 59 gives 59 / 30
    // = 1.
    EXPECT_EQ(TotpMatch(VectorSeed(v.Hash), v.Code, v.Time, p), v.Time / 30);
  }
}

TEST(TotpTest, MatchesWithinTheWindowOnly) {
  // A new random seed for each run; the assertions depend only on how far apart the times are.
  const std::string seed = NewTotpSecret();
  const int64_t now = 1700000000;
  const std::string code = TotpCode(seed, now);
  // The result is the step the code was made for, not the step of the clock: 1700000000 / 30 =
  // 56666666 although the clock already stands in 56666667.
  EXPECT_EQ(TotpMatch(seed, code, now + 30), now / 30);   // one step late still counts
  EXPECT_EQ(TotpMatch(seed, code, now - 30), now / 30);
  // Ninety seconds on, the clock is in step 56666669, three past the code's own, and -1 reports no
  // match.
  EXPECT_EQ(TotpMatch(seed, code, now + 90), -1);
  // Malformed input is answered with -1 as well. The last two have six characters, so a check of
  // the length alone would let them through.
  for (const char* bad : {"", "12345", "1234567", "12a456", " 12345"})
    EXPECT_EQ(TotpMatch(seed, bad, now), -1) << bad;
}

TEST(TotpTest, Base32AndTheAppAddress) {
  EXPECT_EQ(Base32Encode("foobar"), "MZXW6YTBOI");  // RFC 4648's vector, unpadded
  // Typed secrets may come in lower case and in groups, so the decoder folds case and skips
  // spaces.
  EXPECT_EQ(Base32Decode("mzxw 6ytb oi"), "foobar");
  // The digit 1 is not in the Base32 alphabet, which has the letters and 2 to 7. Bad text gives no
  // value instead of a partly decoded one.
  EXPECT_EQ(Base32Decode("MZXW1"), std::nullopt);
  const std::string seed = NewTotpSecret();
  EXPECT_EQ(Base32Decode(Base32Encode(seed)), seed);
  // The issuer stands both before the account name and as a parameter, and both places must be
  // escaped: a space becomes %20 and @ becomes %40.
  EXPECT_EQ(TotpUri("Korvel Demo", "a b@c", "foobar"),
            "otpauth://totp/Korvel%20Demo:a%20b%40c?secret=MZXW6YTBOI&issuer=Korvel%20Demo");
  TTotpParams p;
  p.Digits = 8;
  p.Hash = TTotpParams::hSha256;
  // Hash and digits are written into the address when they differ from the defaults; the call
  // above, with default settings, has neither.
  EXPECT_EQ(TotpUri("K", "a", "foobar", p),
            "otpauth://totp/K:a?secret=MZXW6YTBOI&issuer=K&algorithm=SHA256&digits=8");
}

// A sealed text is bound to the key and to the context string given with it. Opening under another
// of either yields no value, not wrong bytes and not an exception.
TEST(SecretBoxTest, OpensOnlyUnderItsKeyAndContext) {
  // 64 hex digits make a key of 32 bytes; the four digits tried at the end of the test are refused
  // with an exception.
  auto box = TvixSecretBox::FromHexKey(std::string(64, 'a'));
  auto other = TvixSecretBox::FromHexKey(std::string(64, 'b'));
  const std::string sealed = box->Seal("seed bytes", "alice");
  EXPECT_EQ(sealed.find("seed"), std::string::npos);
  EXPECT_NE(box->Seal("seed bytes", "alice"), sealed);  // a new nonce every time
  EXPECT_EQ(box->Open(sealed, "alice"), "seed bytes");
  // The context ties a sealed seed to its user: copied into another user's row, it does not open.
  EXPECT_EQ(box->Open(sealed, "bob"), std::nullopt);
  EXPECT_EQ(other->Open(sealed, "alice"), std::nullopt);
  std::string altered = sealed;
  // Picks whichever of 0 and 1 is not there already, so the text is sure to differ.
  altered.back() = altered.back() == '0' ? '1' : '0';
  EXPECT_EQ(box->Open(altered, "alice"), std::nullopt);
  EXPECT_EQ(box->Open("plain", "alice"), std::nullopt);
  EXPECT_THROW(TvixSecretBox::FromHexKey("abcd"), cmp::Exception);
}

// The first use of a path creates the key file, and later uses must read the same key back, or
// what was sealed before could no longer be opened.
TEST(SecretBoxTest, KeyFileIsMadeOwnerOnlyAndKept) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("ks-box-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "totp.key").string();
  const std::string sealed = TvixSecretBox::FromKeyFile(path)->Seal("x", "c");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second box is built from the file alone, so opening the text proves that the key was kept
  // and not made anew.
  EXPECT_EQ(TvixSecretBox::FromKeyFile(path)->Open(sealed, "c"), "x");
  std::filesystem::remove(path);
  { std::ofstream(path) << "not a key\n"; }
  try {
    TvixSecretBox::FromKeyFile(path);
    // Reached when no exception came. A file with unusable content must be refused, not
    // overwritten with a new key, and the message must name the path.
    ADD_FAILURE() << "a file without a key was taken";
  } catch (const cmp::Exception& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
  }
  std::filesystem::remove_all(dir);
}

// A host form with a second factor on its manager, a clock the test moves, and a user whose
// app the test plays.
class TotpLoginTest : public TSecTablesTest {
 protected:
  // Builds the tables, two users and the factor in the order they depend on each other. Only bob
  // belongs to Admins, which the tests of required enrolment count on.
  void SetUp() override {
    TSecTablesTest::SetUp();
    // A skip in the base class only leaves the base's SetUp, so without this test the code below
    // would run with no database.
    if (IsSkipped()) return;
    db::TConnection c(nullptr);
    c.SetConnectionString(Db->ConnectionString());
    TvixTotpFactor::CreateTables(c);
    TvixTotpFactor::CreateTables(c);  // the migration may run again
    Form->AddUser("alice", "pw");
    Form->AddUser("bob", "pw");
    AppendRows(*Form->Groups, {{{"GroupName", S("Admins")}}});
    AppendRows(*Form->GroupMembers, {{{"GroupName", S("Admins")}, {"UserName", S("bob")}}});
    Form->OpenAccessTables();
    Manager = Form->Manager;
    TvixLoginThrottleSettings t;
    t.Enabled = true;
    t.Throttle = std::make_shared<TvixLoginThrottle>();
    // Three wrong tries cost nothing; WrongCodesAreThrottledAsPasswordsAre counts on this number.
    t.FreeFailuresPerAccount = 3;
    Manager->SetLoginThrottle(t);
    Manager->SetClientAddress("10.0.0.7");
    Totp = new TvixTotpFactor(Form.get());
    Totp->SetSecurityManager(Manager);
    Totp->SetConnectionString(Db->ConnectionString());
    Totp->SetSecretBox(TvixSecretBox::FromHexKey(std::string(64, '7')));
    // Reads the member at each call, so a test that adds to Now moves the factor's time with it.
    Totp->SetClock([this] { return Now; });
    // The three handlers append to one string, so a test can check which events came, in what
    // order and with which names.
    Totp->SetOnEnrolled([this](cmp::TObject*, const std::string& u) { Events += "enrolled " + u + ";"; });
    Totp->SetOnReset([this](cmp::TObject*, const std::string& u) { Events += "reset " + u + ";"; });
    Totp->SetOnRecoveryCodeUsed([this](cmp::TObject*, const std::string& u, int left) {
      Events += "recovery " + u + " " + std::to_string(left) + ";";
    });
  }

  // Enrols the logged-in user as his app would; returns his recovery codes.
  std::vector<std::string> Enrol() {
    // Plays both sides: takes the secret the factor hands out, gives one wrong code, which must
    // not end the enrolment, then the right one. The code of the current step is used up by this,
    // so a test that logs in with a code moves Now on first.
    const TvixTotpEnrolment e = Totp->BeginEnrolment();
    // Kept in the fixture so that tests can compute later codes as the user's app would.
    Seed = *Base32Decode(e.SecretText);
    EXPECT_NE(e.Uri.find("secret=" + Base32Encode(Seed)), std::string::npos);
    // Makes sure the code is wrong even if the right one happens to be 000000.
    EXPECT_TRUE(Totp->CompleteEnrolment("000000" == TotpCode(Seed, Now) ? "111111" : "000000").empty());
    return Totp->CompleteEnrolment(TotpCode(Seed, Now));
  }

  // Renames a user as the edit forms do.
  void Rename(const std::string& from, const std::string& to) {
    Form->Users->Open();
    // The look-up ignores case, so a test may give the old name in another spelling. A failed
    // assertion here leaves Rename, not the test that called it.
    ASSERT_TRUE(Form->Users->Locate("LoginName", db::TVariant(from), db::loCaseInsensitive));
    Form->Users->Edit();
    Form->Users->FieldByName("LoginName")->SetAsString(to);
    PostUser(*Manager, "");
  }

  // A multiple of 30, so the clock starts exactly on step 60000000 and adding 30 moves it to the
  // next one.
  int64_t Now = 1800000000;
  TvixSecurityManager* Manager = nullptr;
  TvixTotpFactor* Totp = nullptr;
  // Raw bytes of the seed from the last enrolment, not the Base32 text.
  std::string Seed;
  std::string Events;
};

TEST_P(TotpLoginTest, EnrolledUserGivesACodeAfterHisPasswordAndEachCodeServesOnce) {
  ASSERT_TRUE(Manager->Login("alice", "pw"));  // not enrolled, not required: as before
  const std::vector<std::string> codes = Enrol();
  ASSERT_EQ(codes.size(), 10u);
  EXPECT_EQ(Events, "enrolled alice;");
  EXPECT_TRUE(Totp->IsEnrolled("ALICE"));

  // Login answers false although the password is right: the login is held until a code arrives,
  // and until then nobody is logged in and no permission is loaded.
  EXPECT_FALSE(Manager->Login("alice", "pw"));
  EXPECT_TRUE(Totp->GetHeld());
  EXPECT_FALSE(Manager->GetLoggedIn());
  EXPECT_EQ(Manager->GetCurrentPermissions().Count(), 0);
  // The enrolment's code cannot log in as well.
  EXPECT_EQ(Totp->CheckLoginCode(TotpCode(Seed, Now)), TvixTotpFactor::crWrong);
  // Moves to a step whose code has not been used yet.
  Now += 30;
  EXPECT_EQ(Totp->CheckLoginCode(TotpCode(Seed, Now)), TvixTotpFactor::crAccepted);
  EXPECT_TRUE(Manager->GetLoggedIn());
  EXPECT_EQ(Manager->GetCurrentUser(), "alice");
  EXPECT_FALSE(Totp->GetHeld());

  // Seen by someone looking over his shoulder: replayed in its window, it is refused.
  EXPECT_FALSE(Manager->Login("alice", "pw"));
  // Seed and time are those of the accepted code, so the refusal comes from the step being used
  // up.
  EXPECT_EQ(Totp->CheckLoginCode(TotpCode(Seed, Now)), TvixTotpFactor::crWrong);
  EXPECT_FALSE(Manager->GetLoggedIn());
  // A wrong password is refused before any code is asked for.
  EXPECT_FALSE(Manager->Login("alice", "wrong"));
  EXPECT_FALSE(Totp->GetHeld());
  // The code itself would be fresh; what is lacking is a held login, since the wrong password
  // ended the attempt.
  EXPECT_EQ(Totp->CheckLoginCode(TotpCode(Seed, Now + 30)), TvixTotpFactor::crNoLogin);
}

TEST_P(TotpLoginTest, RecoveryCodeServesOnceInAnySpelling) {
  ASSERT_TRUE(Manager->Login("alice", "pw"));
  const std::vector<std::string> codes = Enrol();
  ASSERT_EQ(codes.size(), 10u);
  EXPECT_FALSE(Manager->Login("alice", "pw"));
  std::string typed = codes[3];
  for (char& c : typed) c = static_cast<char>(std::toupper(c));
  // Upper case and a leading space are accepted, as people copy such codes from paper.
  EXPECT_EQ(Totp->CheckLoginCode(" " + typed), TvixTotpFactor::crRecoveryCode);
  EXPECT_TRUE(Manager->GetLoggedIn());
  EXPECT_EQ(Events, "enrolled alice;recovery alice 9;");
  EXPECT_EQ(Totp->RecoveryCodesLeft("alice"), 9);
  EXPECT_FALSE(Manager->Login("alice", "pw"));
  EXPECT_EQ(Totp->CheckLoginCode(codes[3]), TvixTotpFactor::crWrong);
  // The wrong try before did not end the held login, so another unused code still completes it.
  EXPECT_EQ(Totp->CheckLoginCode(codes[4]), TvixTotpFactor::crRecoveryCode);
}

TEST_P(TotpLoginTest, SeedsAreStoredSealedAndNeedTheirKey) {
  ASSERT_TRUE(Manager->Login("alice", "pw"));
  const std::vector<std::string> codes = Enrol();
  db::TQuery q(nullptr);
  q.SetConnection(Form->Connection);
  // Needs no condition: alice is the only user enrolled here, so the table holds her row alone.
  q.SetSQL("SELECT Secret FROM SecondFactors");
  q.Open();
  const std::string stored = q.FieldByName("Secret")->AsString();
  q.Close();
  EXPECT_EQ(stored.find(Base32Encode(Seed)), std::string::npos);
  EXPECT_EQ(stored.find(Seed), std::string::npos);
  q.SetSQL("SELECT CodeHash FROM RecoveryCodes");
  q.Open();
  EXPECT_TRUE(IsPasswordHash(q.FieldByName("CodeHash")->AsString()));
  q.Close();
  // Under another key no code opens the seed; recovery codes still work.
  Totp->SetSecretBox(TvixSecretBox::FromHexKey(std::string(64, '8')));
  // Without the step forward the code would be refused as used, and the test would say nothing
  // about the key.
  Now += 30;
  EXPECT_FALSE(Manager->Login("alice", "pw"));
  EXPECT_EQ(Totp->CheckLoginCode(TotpCode(Seed, Now)), TvixTotpFactor::crWrong);
  EXPECT_EQ(Totp->CheckLoginCode(codes[0]), TvixTotpFactor::crRecoveryCode);
}

TEST_P(TotpLoginTest, WrongCodesAreThrottledAsPasswordsAre) {
  ASSERT_TRUE(Manager->Login("alice", "pw"));
  Enrol();
  EXPECT_FALSE(Manager->Login("alice", "pw"));
  // Uses up the three free failures set in SetUp; the next wrong code is the one that starts the
  // wait.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Totp->CheckLoginCode("000000"), TvixTotpFactor::crWrong);
  EXPECT_EQ(Totp->CheckLoginCode("000001"), TvixTotpFactor::crWrong);  // past free: now it waits
  Now += 30;
  // The code is right and its step unused, yet the wait is answered first, so guessing on during a
  // wait gains nothing.
  EXPECT_EQ(Totp->CheckLoginCode(TotpCode(Seed, Now)), TvixTotpFactor::crThrottled);
  EXPECT_NE(Totp->GetRefusal().find("try again in"), std::string::npos);
  EXPECT_FALSE(Manager->GetLoggedIn());
}

TEST_P(TotpLoginTest, GroupThatRequiresItMakesItsMembersEnrolAtLogin) {
  Totp->GetRequiredBy()->Add("Admins");
  ASSERT_TRUE(Manager->Login("alice", "pw"));  // not in the group
  EXPECT_FALSE(Manager->Login("bob", "pw"));
  // Bob's password was right but he has no factor yet, so he is held for enrolment, and a code
  // cannot be checked for him.
  EXPECT_TRUE(Totp->GetMustEnrol());
  EXPECT_EQ(Totp->CheckLoginCode("123456"), TvixTotpFactor::crNoLogin);
  // Completing the enrolment also completes the held login; no second call of Login follows.
  EXPECT_EQ(Enrol().size(), 10u);
  EXPECT_TRUE(Manager->GetLoggedIn());
  EXPECT_EQ(Manager->GetCurrentUser(), "bob");
  // A permission can require it as well: alice holds one named there.
  Totp->GetRequiredBy()->Add("Config");
  // The same password let alice in a moment ago; the new permission row alone now makes her enrol.
  AppendRows(*Form->UserAccess, {{{"Permission", S("Config")}, {"UserName", S("alice")}}});
  EXPECT_FALSE(Manager->Login("alice", "pw"));
  EXPECT_TRUE(Totp->GetMustEnrol());
}

TEST_P(TotpLoginTest, ResetLetsTheUserInWithHisPasswordAgain) {
  ASSERT_TRUE(Manager->Login("alice", "pw"));
  Enrol();
  // The name is matched in any letter case, but the event reports it as the caller wrote it.
  EXPECT_TRUE(Totp->Reset("Alice"));
  EXPECT_FALSE(Totp->IsEnrolled("alice"));
  EXPECT_EQ(Totp->RecoveryCodesLeft("alice"), 0);
  EXPECT_NE(Events.find("reset Alice;"), std::string::npos);
  EXPECT_TRUE(Manager->Login("alice", "pw"));
  // Nothing is left to remove, so a second reset answers false.
  EXPECT_FALSE(Totp->Reset("alice"));
}

TEST_P(TotpLoginTest, ADeletedUsersFactorGoesWithHimAndANewAccountOfTheNameHasNone) {
  ASSERT_TRUE(Manager->Login("alice", "pw"));
  Enrol();
  Manager->Logout();
  Form->Users->Open();  // as the security dialog has it
  ASSERT_TRUE(DeleteUser(*Manager, "Alice"));
  EXPECT_FALSE(Totp->IsEnrolled("alice"));
  EXPECT_EQ(Totp->RecoveryCodesLeft("alice"), 0);
  // The old name comes back with another password. Rows left behind by the deleted account would
  // hold this login for a code the new owner cannot have.
  Form->AddUser("alice", "new owner");
  EXPECT_TRUE(Manager->Login("alice", "new owner"));  // no code of the old account asked for
  EXPECT_FALSE(Totp->GetHeld());
}

TEST_P(TotpLoginTest, AnOldLoginTypesThePasswordAgainBeforeEnrolling) {
  Totp->SetFreshProof(0);  // every login counts as old
  ASSERT_TRUE(Manager->Login("alice", "pw"));
  EXPECT_TRUE(Totp->NeedsPassword());
  // Starting an enrolment is allowed with an old login; the password is demanded when it is
  // completed.
  const TvixTotpEnrolment e = Totp->BeginEnrolment();
  Seed = *Base32Decode(e.SecretText);
  try {
    Totp->CompleteEnrolment(TotpCode(Seed, Now));
    ADD_FAILURE() << "enrolled without the password";
  } catch (const cmp::Exception& x) {
    EXPECT_STREQ(x.what(), kPasswordAgain);
  }
  EXPECT_FALSE(Totp->IsEnrolled("alice"));
  // Typed again, the login is fresh for the window.
  const auto before = Manager->GetProvedAt();
  EXPECT_FALSE(Manager->CheckCurrentPassword("wrong"));
  // A wrong password must not renew the time of the last proof.
  EXPECT_EQ(Manager->GetProvedAt(), before);
  ASSERT_TRUE(Manager->CheckCurrentPassword("pw"));
  EXPECT_GT(Manager->GetProvedAt(), before);
  Totp->SetFreshProof(kFreshProofMs);
  EXPECT_FALSE(Totp->NeedsPassword());
  // Completes the enrolment begun above: the refusal left it pending, so the same seed still
  // counts.
  EXPECT_EQ(Totp->CompleteEnrolment(TotpCode(Seed, Now)).size(), 10u);
  Manager->Logout();
  EXPECT_FALSE(Totp->NeedsPassword());  // nobody to ask

  // A login held until he enrols has just given the password.
  Totp->SetFreshProof(0);
  Totp->GetRequiredBy()->Add("Admins");
  EXPECT_FALSE(Manager->Login("bob", "pw"));
  ASSERT_TRUE(Totp->GetMustEnrol());
  // Even with a window of zero, a login held for enrolment is not asked twice for its password.
  EXPECT_FALSE(Totp->NeedsPassword());
  EXPECT_EQ(Enrol().size(), 10u);
}

TEST_P(TotpLoginTest, ARenamedUserKeepsHisFactorAndANewAccountOfTheOldNameHasNone) {
  ASSERT_TRUE(Manager->Login("alice", "pw"));
  Enrol();
  Manager->Logout();
  Rename("alice", "Alicia");
  // The look-up in Rename ignores case, so alicia finds the row now called Alicia.
  Rename("alicia", "ALICIA");  // letter case alone: the same rows
  EXPECT_FALSE(Totp->IsEnrolled("alice"));
  EXPECT_EQ(Totp->RecoveryCodesLeft("alice"), 0);
  EXPECT_EQ(Totp->RecoveryCodesLeft("Alicia"), 10);
  // Still asked for, and the seed opens under the new name.
  EXPECT_FALSE(Manager->Login("Alicia", "pw"));
  ASSERT_TRUE(Totp->GetHeld());
  Now += 30;
  // The seed is sealed for a user name, so acceptance shows that the rename sealed it again under
  // the new one.
  EXPECT_EQ(Totp->CheckLoginCode(TotpCode(Seed, Now)), TvixTotpFactor::crAccepted);
  Manager->Logout();
  Form->AddUser("alice", "new owner");
  EXPECT_TRUE(Manager->Login("alice", "new owner"));
  EXPECT_FALSE(Totp->GetHeld());
}

TEST_P(TotpLoginTest, ARenameThatFailsMovesNothing) {
  // Gives the database a reason to refuse the rename to bob, a name already in use.
  Db->Exec("CREATE UNIQUE INDEX UsersLogin ON Users (LoginName)");
  ASSERT_TRUE(Manager->Login("alice", "pw"));
  Enrol();
  Manager->Logout();
  // Refused by the table: the row stays pending, the factor where it was.
  EXPECT_THROW(Rename("alice", "bob"), cmp::EDatabaseError);
  EXPECT_EQ(Form->Users->State(), db::dsEdit);
  // Drops the pending edit; the next rename has to start from the stored row.
  Form->Users->Cancel();
  EXPECT_EQ(Totp->RecoveryCodesLeft("alice"), 10);
  // Without the key the seed cannot be resealed for the new name: refused, with why.
  Totp->SetSecretBox(nullptr);
  try {
    Rename("alice", "carol");
    ADD_FAILURE() << "renamed without the key";
  } catch (const cmp::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("second factor"), std::string::npos) << e.what();
  }
  Form->Users->Cancel();
  // An exact look-up after the cancel, so it proves that the table still has the old name.
  EXPECT_TRUE(Form->Users->Locate("LoginName", S("alice"), db::loNone));
  EXPECT_TRUE(Totp->IsEnrolled("alice"));
}

TEST_P(TotpLoginTest, HeldLoginOfAUserDisabledMeanwhileStaysOut) {
  ASSERT_TRUE(Manager->Login("alice", "pw"));
  Enrol();
  EXPECT_FALSE(Manager->Login("alice", "pw"));
  // Changes the row behind the held login, as an administrator might between password and code.
  Form->Users->Open();
  ASSERT_TRUE(Form->Users->Locate("LoginName", S("alice"), db::loNone));
  Form->Users->Edit();
  Form->Users->FieldByName("Enabled")->SetAsBoolean(false);
  Form->Users->Post();
  Form->Users->Close();
  Now += 30;
  // The code is right and fresh, so the answer shows that the account is looked at again when the
  // code comes, not just at the password.
  EXPECT_EQ(Totp->CheckLoginCode(TotpCode(Seed, Now)), TvixTotpFactor::crNoLogin);
  EXPECT_FALSE(Manager->GetLoggedIn());
}

// Runs each TEST_P once per database; the parameter ends the test's name, as in
// Db/TotpLoginTest.RecoveryCodeServesOnceInAnySpelling/sqlite.
INSTANTIATE_TEST_SUITE_P(Db, TotpLoginTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
