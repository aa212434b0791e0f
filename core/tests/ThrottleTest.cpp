// SPDX-License-Identifier: MIT
// The login throttle: the shared store against the in-memory one on random tries, several
// servers on one database counting as one, device cookies, and the manager's use of both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <random>
#include <thread>

#include "SecTablesTest.h"
#include "core/uDeviceCookie.h"
#include "core/uSharedLoginThrottle.h"
#include "platform/components/TextUtils.h"

using namespace sec;
using namespace sectest;
using std::chrono::milliseconds;

namespace {

using TTime = TvixLoginThrottleBase::TClock::time_point;

// Tests the login throttle on three levels: the throttle objects directly, the device cookies
// alone, and the security manager that uses both. All of them work with the small limits set here,
// under which an account's fourth failure earns the first wait of one second. The fixtures create
// a database for each test and run once on SQLite and once on PostgreSQL. Checks that both stores
// must pass are helpers taking the throttle's base class, called once with the shared store and
// once with the in-memory one.
TvixLoginThrottleSettings Limits() {
  TvixLoginThrottleSettings s;
  s.Enabled = true;
  s.FreeFailuresPerAccount = 3;
  s.FreeFailuresPerAddress = 5;
  s.FreeFailuresPerDevice = 4;
  s.FirstDelayMs = 1000;
  s.LongestDelayMs = 8000;
  return s;
}

// Gives each test a database with the throttle table already made. Throttles are locals of the
// test bodies, so they are gone before Db is.
class SharedThrottleTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    Db = TTestDatabase::Create(GetParam());
    // GTEST_SKIP returns from SetUp, and the test body is then not run, so tests may use Db
    // without a check.
    if (!Db) GTEST_SKIP() << "PostgreSQL not available (KS_PG_URI unset)";
    db::TConnection c(nullptr);
    c.SetConnectionString(Db->ConnectionString());
    TvixSharedLoginThrottle::CreateTable(c);
    TvixSharedLoginThrottle::CreateTable(c);  // the migration may run again
  }
  std::unique_ptr<TTestDatabase> Db;
};

// The in-memory throttle serves as the model: both get the same tries at the same times and must
// answer with the same wait. The check is an ASSERT because after one difference the two histories
// no longer match, and later failures would say nothing. The fixed seed makes a failing try
// repeatable.
TEST_P(SharedThrottleTest, WaitsAsTheInMemoryThrottleOnRandomTries) {
  TvixSharedLoginThrottle shared(Db->ConnectionString());
  TvixLoginThrottle reference;
  const TvixLoginThrottleSettings s = Limits();
  std::mt19937 rng(7);
  // Two spellings of one account test that letter case does not split its count, and empty strings
  // stand for a try without an address or cookie. Two of the three device entries are empty, so
  // about a third of the tries carry a device.
  const std::vector<std::string> accounts{"alice", "ALICE", "bob"},
      addresses{"10.0.0.1", "10.0.0.2", ""}, devices{"", "", "d1"};
  TTime now = TvixLoginThrottleBase::TClock::now();
  for (int i = 0; i < 400; ++i) {
    TvixLoginTry t{accounts[rng() % 3], addresses[rng() % 3], devices[rng() % 3]};
    // Time is passed in rather than slept through. Steps of 0 to 1499 ms land both inside and
    // after waits that start at 1000 ms.
    now += milliseconds(rng() % 1500);
    // At tries 0, 97, 194, 291 and 388 the clock jumps past the forgetting period, so expiry of
    // old counts is compared as well.
    if (i % 97 == 0) now += milliseconds(TvixLoginThrottleBase::kForgetAfterMs + 1);
    const milliseconds wait = reference.Begin(t, s, now);
    ASSERT_EQ(shared.Begin(t, s, now), wait) << "try " << i;
    // A refused try never reached the password check, so it has no outcome to report.
    if (wait.count() > 0) continue;
    switch (rng() % 8) {
      case 0:
        shared.Succeeded(t);
        reference.Succeeded(t);
        break;
      case 1:
        shared.Cancel(t);
        reference.Cancel(t);
        break;
      default:
        break;  // a wrong password: it stays counted
    }
  }
}

TEST_P(SharedThrottleTest, ServersOnOneDatabaseGiveTheFreeTriesOfOne) {
  // Two servers, each its own throttle object and pool connections, one table.
  TvixSharedLoginThrottle s1(Db->ConnectionString()), s2(Db->ConnectionString());
  const TvixLoginThrottleSettings s = Limits();
  // One fixed moment for all tries, so no wait can run out however slow the database is.
  TTime now = TvixLoginThrottleBase::TClock::now();
  const TvixLoginTry t{"admin", "203.0.113.7", ""};
  for (int i = 0; i <= s.FreeFailuresPerAccount; ++i)
    ASSERT_EQ((i % 2 ? s2 : s1).Begin(t, s, now), milliseconds(0)) << i;
  // Tries 0 to 3 alternated between the servers and used up the three free failures and the one
  // that earns the wait. Both servers must now name the same 1000 ms, which also shows that the
  // refusal by the first did not lengthen it.
  EXPECT_EQ(s1.Begin(t, s, now), milliseconds(1000));
  EXPECT_EQ(s2.Begin(t, s, now), milliseconds(1000));

  // Tries begun at the same moment on both servers: exactly as many get through as one by
  // one, and the refused ones are counted nowhere.
  const TvixLoginTry burst{"bob", "198.51.100.1", ""};
  // Eight threads with five tries each make 40, of which only four may pass. The new account and
  // address keep the count apart from the tries above.
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      TvixSharedLoginThrottle& server = k % 2 ? s2 : s1;
      for (int i = 0; i < 5; ++i)
        if (server.Begin(burst, s, now).count() == 0) ++admitted;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(admitted, s.FreeFailuresPerAccount + 1);
  db::TConnection c(nullptr);
  c.SetConnectionString(Db->ConnectionString());
  db::TQuery q(nullptr);
  q.SetConnection(&c);
  // The "a:" key is the address's row. A count of 4 shows that the 36 refused tries left no trace
  // there.
  q.SetSQL("SELECT Failures FROM LoginFailures WHERE ThrottleKey = 'a:198.51.100.1'");
  q.Open();
  EXPECT_EQ(q.FieldByName("Failures")->AsInteger(), s.FreeFailuresPerAccount + 1);
}

// Tries of one account at once, each checked in about a hash's time: right passwords all get
// in; wrong ones get the free tries and the one that earns the wait, no more.
void ConcurrentTries(TvixLoginThrottleBase& throttle, bool right, int expected) {
  const TvixLoginThrottleSettings s = Limits();
  // Without address and device only the account's limit is in play. The two names differ so that a
  // second run on the same throttle starts from zero.
  const TvixLoginTry t{right ? "carol" : "dave", "", ""};
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 16; ++k)
    threads.emplace_back([&] {
      // Sixteen right passwords are far more than the four tries the account limit lets through,
      // so the test demands that Admit not refuse because of tries still being checked.
      if (throttle.Admit(t, s).count() > 0) return;
      ++admitted;
      std::this_thread::sleep_for(milliseconds(20));
      // A right password is reported before the try is settled, while a wrong one is only settled
      // and so stays a failure.
      if (right) throttle.Succeeded(t);
      throttle.Settled(t);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(admitted, expected) << (right ? "right" : "wrong") << " passwords";
}

TEST_P(SharedThrottleTest, ConcurrentRightPasswordsAreNotRefusedByEachOther) {
  TvixSharedLoginThrottle shared(Db->ConnectionString());
  ConcurrentTries(shared, true, 16);
  ConcurrentTries(shared, false, Limits().FreeFailuresPerAccount + 1);
}

TEST(LoginThrottleTest, ConcurrentRightPasswordsAreNotRefusedByEachOther) {
  TvixLoginThrottle memory;
  ConcurrentTries(memory, true, 16);
  ConcurrentTries(memory, false, Limits().FreeFailuresPerAccount + 1);
}

// What an administrator sees and releases: the account's count and wait, the addresses that
// wait; a released key starts again with its free tries.
void ShowsAndReleases(TvixLoginThrottleBase& throttle) {
  const TvixLoginThrottleSettings s = Limits();
  const TTime now = TvixLoginThrottleBase::TClock::now();
  const int64_t nowMs =
      std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
  EXPECT_FALSE(throttle.AccountState("Erin"));
  // Six tries from one address: four for erin, which earn the account its wait, then x4 and x5.
  // The other names are needed because erin would by now be refused and not counted, and the
  // address needs its sixth failure to start waiting.
  for (int i = 0; i <= s.FreeFailuresPerAddress; ++i)
    throttle.Begin({i < 4 ? "erin" : "x" + std::to_string(i), "192.0.2.9", ""}, s, now);
  // A second address with a single failure and no wait, so that the order of the list can be
  // checked.
  throttle.Begin({"yves", "192.0.2.10", ""}, s, now);
  auto account = throttle.AccountState("ERIN");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->Failures, 4);
  EXPECT_GT(account->WaitUntilMs, nowMs);
  auto addresses = throttle.AddressStates(nowMs, 10);
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ(addresses[0].Key, "a:192.0.2.9");  // the one that waits comes first
  EXPECT_GT(addresses[0].WaitUntilMs, nowMs);
  // The second argument caps the list, here to one of the two addresses.
  EXPECT_EQ(throttle.AddressStates(nowMs, 1).size(), 1u);

  EXPECT_TRUE(throttle.ReleaseAccount("Erin"));
  // Nothing is left to release the second time, and the result says so.
  EXPECT_FALSE(throttle.ReleaseAccount("Erin"));
  EXPECT_FALSE(throttle.AccountState("erin"));
  EXPECT_TRUE(throttle.ReleaseAddress("192.0.2.9"));
  // Passes only if both releases worked, since a wait on either the account or the address would
  // refuse it.
  EXPECT_EQ(throttle.Begin({"erin", "192.0.2.9", ""}, s, now), milliseconds(0));
  // The new try put the released address back in the list beside 192.0.2.10. The account's count
  // of 1 below shows that it began again from zero rather than from 4.
  ASSERT_EQ(throttle.AddressStates(nowMs, 10).size(), 2u);
  EXPECT_EQ(throttle.AccountState("erin")->Failures, 1);
}

TEST_P(SharedThrottleTest, ShowsAndReleasesAccountsAndAddresses) {
  TvixSharedLoginThrottle shared(Db->ConnectionString());
  ShowsAndReleases(shared);
}

TEST(LoginThrottleTest, ShowsAndReleasesAccountsAndAddresses) {
  TvixLoginThrottle memory;
  ShowsAndReleases(memory);
}

TEST_P(SharedThrottleTest, ATableOfTheOlderVersionIsMigratedWithItsCounts) {
  db::TConnection c(nullptr);
  c.SetConnectionString(Db->ConnectionString());
  // SetUp has already made the table in its present form, so it is replaced by the older one with
  // four columns.
  c.ExecSQL("DROP TABLE LoginFailures");
  c.ExecSQL(
      "CREATE TABLE LoginFailures (ThrottleKey TEXT NOT NULL PRIMARY KEY, Failures INTEGER NOT "
      "NULL, LastAt BIGINT NOT NULL, WaitUntil BIGINT NOT NULL)");
  const int64_t nowMs = std::chrono::duration_cast<milliseconds>(
                            TvixLoginThrottleBase::TClock::now().time_since_epoch())
                            .count();
  // Seven failures and a wait of 60 seconds from now, given in the column order above.
  c.ExecSQL("INSERT INTO LoginFailures VALUES ('u:frank', 7, " + std::to_string(nowMs) + ", " +
            std::to_string(nowMs + 60000) + ")");
  TvixSharedLoginThrottle::CreateTable(c);
  TvixSharedLoginThrottle::CreateTable(c);
  TvixSharedLoginThrottle shared(Db->ConnectionString());
  EXPECT_EQ(shared.AccountState("frank")->Failures, 7);
  // This Begin uses the real clock, so the limit is 10 seconds below the 60000 ms stored to leave
  // room for a slow run.
  EXPECT_GT(shared.Begin({"frank", "", ""}, Limits()).count(), 50000);
  // An account without a row must also work on the migrated table, not just the ones carried over.
  EXPECT_EQ(shared.Begin({"grace", "", ""}, Limits()), milliseconds(0));
}

// The parameter becomes the last part of the test name, so a failure shows which database it
// happened on.
INSTANTIATE_TEST_SUITE_P(Db, SharedThrottleTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& i) { return i.param; });

std::string Key(char c) { return std::string(TvixDeviceCookies::kKeyBytes, c); }

TEST(DeviceCookieTest, OnlyATokenSignedForTheAccountIsBelieved) {
  TvixDeviceCookies devices(Key('k'));
  const std::string alice = devices.Issue("", "alice");
  std::string forged = alice;
  // Picks a digit that surely differs from the present one: a final "0" becomes "1", anything else
  // "0".
  forged.back() = forged.back() == '0' ? '1' : '0';
  const std::string otherKey = TvixDeviceCookies(Key('x')).Issue("", "alice");
  // Account names match in any letter case but the token's hex digits do not. A valid token is
  // still found between pieces of garbage, so one bad entry does not spoil the rest of the cookie.
  struct {
    const char* name;
    std::string cookie, account;
    bool valid;
  } cases[] = {
      {"its account", alice, "alice", true},
      {"the name in another letter case", alice, "ALICE", true},
      {"another account", alice, "bob", false},
      {"one digit changed", forged, "alice", false},
      {"signed with another key", otherKey, "alice", false},
      {"cut short", alice.substr(0, alice.size() - 1), "alice", false},
      {"upper-case hex", cmp::UpperCaseAscii(alice), "alice", false},
      {"empty", "", "alice", false},
      {"garbage around a valid token", "x.." + alice + ".;y", "alice", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!devices.Nonce(c.cookie, c.account).empty(), c.valid) << c.name;
  // The nonce is the first 32 characters of the token, which the renewal test below relies on to
  // search for it in a cookie.
  EXPECT_EQ(devices.Nonce(alice, "alice"), alice.substr(0, 32));
  EXPECT_THROW(TvixDeviceCookies("short"), cmp::Exception);
}

TEST(DeviceCookieTest, ALoginRenewsItsOwnTokenAndKeepsTheLastFewOthers) {
  TvixDeviceCookies devices(Key('k'));
  std::string cookie;
  // Each Issue gets the cookie of the one before, so the tokens pile up in one value. Five are
  // kept: the sixth account pushes out a1.
  for (const char* a : {"a1", "a2", "a3", "a4", "a5", "a6"}) cookie = devices.Issue(cookie, a);
  EXPECT_TRUE(devices.Nonce(cookie, "a1").empty());  // the oldest went
  for (const char* a : {"a2", "a3", "a4", "a5", "a6"}) EXPECT_FALSE(devices.Nonce(cookie, a).empty()) << a;
  const std::string before = devices.Nonce(cookie, "a3");
  const std::string again = devices.Issue(cookie, "a3");
  EXPECT_NE(devices.Nonce(again, "a3"), before);
  EXPECT_EQ(again.find(before), std::string::npos);  // the old token is not kept beside it
  // rfind at position 0 tests for a prefix: the renewed token stands first in the cookie.
  EXPECT_EQ(again.rfind(devices.Nonce(again, "a3"), 0), 0u);
  // A renewal replaces the account's own token, so it must not push out any of the other four.
  for (const char* a : {"a2", "a4", "a5", "a6"}) EXPECT_FALSE(devices.Nonce(again, a).empty()) << a;
}

TEST(DeviceCookieTest, TheKeyFileIsMadeOnceForTheOwnerAlone) {
  // The process id keeps parallel runs apart, and a folder left by an earlier run is removed
  // first.
  auto folder = std::filesystem::temp_directory_path() / ("devkey_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "device.key").string();
  auto first = TvixDeviceCookies::FromKeyFile(path);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second server reading the file believes the first one's cookies.
  auto second = TvixDeviceCookies::FromKeyFile(path);
  EXPECT_FALSE(second->Nonce(first->Issue("", "admin"), "admin").empty());
  // Exactly one entry: making the key must leave no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

  // Sixteen digits, where the valid key below has 64. The error has to name the file so that it
  // can be found, but must not repeat the key text, since messages end up in logs.
  std::ofstream(path) << "0123456789abcdef\n";
  try {
    TvixDeviceCookies::FromKeyFile(path);
    ADD_FAILURE() << "a short key was accepted";
  } catch (const cmp::Exception& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("0123456789abcdef"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(TvixDeviceCookies::FromHexKey(std::string(64, 'a'))->Issue("", "x").empty());
  EXPECT_THROW(TvixDeviceCookies::FromHexKey("zz"), cmp::Exception);
  std::filesystem::remove_all(folder);
}

// The manager on a real user table: strangers lock the account, its owner's browser still
// logs in, and that browser's own failures have a limit of their own.
class DeviceLoginTest : public TSecTablesTest {
 protected:
  void SetUp() override {
    TSecTablesTest::SetUp();
    // After a skip in the base class the form and database may not exist, and a skip there does
    // not leave this method by itself.
    if (IsSkipped()) return;
    Form->AddUser("admin", "right");
    Form->OpenAccessTables();
    db::TConnection c(nullptr);
    c.SetConnectionString(Db->ConnectionString());
    TvixSharedLoginThrottle::CreateTable(c);
    TvixLoginThrottleSettings s = Limits();
    // Throttle and cookies are held by shared pointers, so copies of these settings use the same
    // objects.
    s.Throttle = std::make_shared<TvixSharedLoginThrottle>(Db->ConnectionString());
    s.Devices = std::make_shared<TvixDeviceCookies>(Key('k'));
    M().SetLoginThrottle(s);
  }
  TvixSecurityManager& M() { return *Form->Manager; }
  // A login from a browser holding cookie; the cookie it holds afterwards.
  bool Login(const std::string& password, std::string& cookie, const std::string& address) {
    // Address and cookie are set anew for each login, as one manager plays several browsers here.
    // The cookie parameter goes in as sent and comes back as the browser would hold it afterwards.
    M().SetClientAddress(address);
    M().SetDeviceCookie(cookie);
    bool ok = M().Login("admin", password);
    cookie = M().GetDeviceCookie();
    return ok;
  }
};

TEST_P(DeviceLoginTest, StrangersFailuresDoNotLockTheOwnersBrowser) {
  std::string owner, stranger;
  ASSERT_TRUE(Login("right", owner, "198.51.100.1"));
  ASSERT_FALSE(owner.empty());
  M().Logout();
  // Each guess comes from another address, so no address has more than one failure and only the
  // account's limit of three free ones is passed.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(Login("guess", stranger, "203.0.113." + std::to_string(i)));
  EXPECT_TRUE(stranger.empty());
  // Locked for a browser without the cookie, even with the right password...
  std::string fresh;
  // The same address the owner uses, which shows that it is the cookie and not the address that
  // lets the owner in.
  EXPECT_FALSE(Login("right", fresh, "198.51.100.1"));
  EXPECT_EQ(M().GetLoginRefusal().rfind("Too many failed logins", 0), 0u) << M().GetLoginRefusal();
  // ...not for the owner's, whose cookie is renewed.
  const std::string before = owner;
  EXPECT_TRUE(Login("right", owner, "198.51.100.1"));
  EXPECT_NE(owner, before);
  M().Logout();

  // The owner's browser (or a thief of its cookie) has its own limit.
  for (int i = 0; i <= Limits().FreeFailuresPerDevice; ++i)
    EXPECT_FALSE(Login("typo", owner, "198.51.100.1")) << i;
  // The loop made five failures, the four free ones of a device and the one that earns its wait.
  // The address allows five free failures, so this refusal comes from the device's own limit.
  EXPECT_FALSE(Login("right", owner, "198.51.100.1"));
  EXPECT_EQ(M().GetLoginRefusal().rfind("Too many failed logins", 0), 0u);
  // A cookie of another key is a stranger's.
  std::string foreign = TvixDeviceCookies(Key('x')).Issue("", "admin");
  EXPECT_FALSE(Login("right", foreign, "198.51.100.1"));
  EXPECT_EQ(M().GetLoginRefusal().rfind("Too many failed logins", 0), 0u);
}

TEST_P(DeviceLoginTest, SixteenLoginsAtOnceWithTheRightPasswordAllGetIn) {
  // Each its own session's form and manager, all on one account and one throttle table.
  std::vector<std::unique_ptr<THostForm>> forms;
  for (int i = 0; i < 16; ++i) {
    forms.push_back(std::make_unique<THostForm>(Db->ConnectionString()));
    forms.back()->OpenAccessTables();
    forms.back()->Manager->SetLoginThrottle(M().GetLoginThrottle());
    // Sixteen tries from one address would exceed its limit of five, so each session gets its own
    // and only the account is shared.
    forms.back()->Manager->SetClientAddress("198.51.100." + std::to_string(i));
  }
  std::atomic<int> in{0};
  std::vector<std::thread> threads;
  // The manager is captured by value, because f moves on to the next form while earlier threads
  // are still running.
  for (auto& f : forms)
    threads.emplace_back([&, m = f->Manager] { in += m->Login("admin", "right") ? 1 : 0; });
  for (auto& th : threads) th.join();
  EXPECT_EQ(in, 16);
}

INSTANTIATE_TEST_SUITE_P(Db, DeviceLoginTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& i) { return i.param; });

}  // namespace
