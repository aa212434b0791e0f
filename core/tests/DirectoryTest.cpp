// SPDX-License-Identifier: MIT
// Directory logins against a real slapd started by tools/with-slapd (skipped without one).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "SecTablesTest.h"
#include "core/uDirectory.h"
#include "core/uHashGate.h"
#include "platform/components/Exceptions.h"

using namespace sec;
using namespace sectest;
using namespace std::chrono_literals;

namespace {

// An unset variable gives an empty string, since building a std::string from a null pointer is
// undefined. Unset and empty therefore look alike to callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Characters with a meaning in an LDAP filter become a backslash and two hex digits: '*' is 2a,
// '(' 28, ')' 29, the backslash 5c and NUL 00. The NUL case needs its explicit length of 7, or the
// string would end after "alice". The UTF-8 bytes of "Zoë" pass unchanged.
TEST(DirectoryFilterTest, SpecialCharactersAreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"alice", "alice"}, {"*", "\\2a"},
      {"al*", "al\\2a"},  {"alice)(uid=*", "alice\\29\\28uid=\\2a"},
      {"a\\b", "a\\5cb"}, {std::string("alice\0x", 7), "alice\\00x"},
      {"Zoë", "Zoë"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeFilterValue(in), out) << in;
}

TEST(DirectorySettingsTest, UnusableSettingsRaise) {
  TvixDirectorySettings s;
  s.Uris = {"ldap://127.0.0.1:1"};
  s.SearchBase = "dc=example,dc=org";
  // Nothing is contacted yet: no server is expected on port 1, and still the constructor succeeds.
  // It also shows that the base settings are good, so each failure below comes from its one
  // change.
  EXPECT_NO_THROW(TvixDirectory{s});
  auto broken = [&](auto change) {
    TvixDirectorySettings b = s;
    change(b);
    EXPECT_THROW(TvixDirectory{b}, cmp::Exception);
  };
  broken([](TvixDirectorySettings& b) { b.Uris.clear(); });
  broken([](TvixDirectorySettings& b) { b.Uris = {"http://127.0.0.1"}; });
  broken([](TvixDirectorySettings& b) { b.SearchBase.clear(); });
  // A filter with a fixed name would find the same person whatever name was typed at the login.
  broken([](TvixDirectorySettings& b) { b.SearchFilter = "(uid=alice)"; });
}

// Fills the manager's tables so that each group brings one permission of its own: Staff gives
// View, Admins gives Edit and Auditing gives Audit. The permissions after a login thus tell which
// groups were taken over.
class DirectoryTest : public TSecTablesTest {
 protected:
  void SetUp() override {
    if (Env("KS_LDAP_URI").empty())
      GTEST_SKIP() << "no directory server (run under tools/with-slapd)";
    TSecTablesTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked about here
    // before Form is used.
    if (IsSkipped()) return;
    // The one user present from the start, with a local password; the row counts in the tests
    // below include it.
    Form->AddUser("admin", "local-secret");
    AppendRows(*Form->Groups, {{{"GroupName", S("Staff")}},
                               {{"GroupName", S("Admins")}},
                               {{"GroupName", S("Auditing")}}});
    AppendRows(*Form->GroupAccess, {{{"Permission", S("View")}, {"GroupName", S("Staff")}},
                                    {{"Permission", S("Edit")}, {"GroupName", S("Admins")}},
                                    {{"Permission", S("Audit")}, {"GroupName", S("Auditing")}}});
    Form->OpenAccessTables();
    M().SetOnFailedLogin([this](cmp::TObject*) { Events.push_back("failed"); });
    M().SetOnDisabledLogin(
        [this](cmp::TObject*, const std::string& u) { Events.push_back("disabled:" + u); });
    M().SetOnSuccessfulLogin([this](cmp::TObject*) { Events.push_back("success"); });
    Use(Settings());
  }

  static TvixDirectorySettings Settings() {
    TvixDirectorySettings s;
    s.Uris = {Env("KS_LDAP_URI")};
    s.CaFile = Env("KS_LDAP_CA");
    s.SearchBase = Env("KS_LDAP_BASE");
    s.BindDn = Env("KS_LDAP_BIND_DN");
    s.BindPassword = ReadSecretFile(Env("KS_LDAP_BIND_PASSWORD_FILE"));
    s.Timeout = 2000ms;
    return s;
  }
  // Makes a new directory object from the settings, so a change to the settings takes effect only
  // after another call.
  void Use(const TvixDirectorySettings& s) { M().SetDirectory(std::make_shared<TvixDirectory>(s)); }

  TvixSecurityManager& M() { return *Form->Manager; }
  // The user row's LoginName, FullName, Password, Enabled; empty when there is none.
  std::vector<std::string> Row(const std::string& login) {
    // Compares the login name exactly, so it must be given as stored. Callers that index the
    // result directly, as in Row("alice")[2], rely on the row being there.
    for (auto& r : ReadRows(*Form->Users, {"LoginName", "FullName", "Password", "Enabled"}))
      if (r[0] == login) return r;
    return {};
  }

  // The login events in the order they fired, gathered over the whole test unless a test clears
  // them.
  std::vector<std::string> Events;
};

TEST_P(DirectoryTest, AFirstLoginMakesARowWithoutPassword) {
  ASSERT_TRUE(M().Login("alice", "alice-pw"));
  EXPECT_TRUE(M().GetDirectoryLogin());
  EXPECT_EQ(M().GetCurrentUser(), "alice");
  const auto row = Row("alice");
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(row[1], "Alice Archer");
  EXPECT_EQ(row[2], "");  // the directory's password never reaches the table
  EXPECT_TRUE(row[3] == "1" || row[3] == "True" || row[3] == "true") << row[3];

  // The second login finds the row; a wrong password is still the directory's to refuse.
  M().Logout();
  EXPECT_TRUE(M().Login("ALICE", "alice-pw"));
  EXPECT_FALSE(M().Login("alice", "wrong"));
  // Two rows are admin and alice: the login as "ALICE" found the existing row in spite of its case
  // and added none.
  EXPECT_EQ(ReadRows(*Form->Users, {"LoginName"}).size(), 2u);
  EXPECT_EQ(Events, (std::vector<std::string>{"success", "success", "failed"}));
}

// Sessions logging in one person for the first time at once make one row (the demo's unique
// index on the name refuses the others, which find it).
TEST_P(DirectoryTest, FirstLoginsAtOnceMakeOneRow) {
  Db->Exec("CREATE UNIQUE INDEX UsersLoginName ON Users (LoginName)");
  constexpr int kSessions = 4;
  std::vector<std::unique_ptr<THostForm>> forms;
  std::atomic<int> added{0};
  for (int i = 0; i < kSessions; ++i) {
    // Each session has its own form on the same database, as separate users would, while the
    // directory object is shared by all four.
    forms.push_back(std::make_unique<THostForm>(Db->ConnectionString()));
    forms.back()->OpenAccessTables();
    forms.back()->Manager->SetDirectory(M().GetDirectory());
    // The handler can run on any of the login threads, hence the atomic counter.
    forms.back()->Manager->SetOnDirectoryUserAdded(
        [&](cmp::TObject*, const std::string&) { ++added; });
  }
  std::vector<std::future<bool>> logins;
  for (auto& f : forms)
    logins.push_back(
        std::async(std::launch::async, [&f] { return f->Manager->Login("bob", "bob-pw"); }));
  // All four logins have to succeed, including those whose insert the index refused. The event
  // fires once, for the session that really added the row.
  for (auto& l : logins) EXPECT_TRUE(l.get());
  EXPECT_EQ(added, 1);
  forms.clear();
  int rows = 0;
  for (auto& r : ReadRows(*Form->Users, {"LoginName"})) rows += r[0] == "bob";
  EXPECT_EQ(rows, 1);
}

TEST_P(DirectoryTest, RefusedNamesMakeNoRow) {
  // The lengths given for the last two names keep the NUL and what follows it. Code that stopped
  // at the NUL would see plain "alice" with her right password and let her in.
  const std::pair<std::string, std::string> cases[] = {
      {"alice", "wrong"},
      {"alice", ""},  // an anonymous bind to the directory, never a login
      {"nobody", "alice-pw"},
      // Names that would match alice if they reached the filter unescaped.
      {"*", "alice-pw"},
      {"al*", "alice-pw"},
      {"alice)(uid=*", "alice-pw"},
      {"*)(|(uid=*", "alice-pw"},
      {std::string("alice\0", 6), "alice-pw"},
      {std::string("alice\0)(uid=*", 13), "alice-pw"},
  };
  for (const auto& [name, password] : cases) {
    Events.clear();
    EXPECT_FALSE(M().Login(name, password)) << name;
    EXPECT_FALSE(M().GetLoggedIn());
    // An empty refusal text marks an ordinary wrong name or password; it is filled when the
    // directory can't be reached or the throttle makes the user wait.
    EXPECT_TRUE(M().GetLoginRefusal().empty()) << name;
    EXPECT_EQ(Events, std::vector<std::string>{"failed"}) << name;
  }
  EXPECT_EQ(ReadRows(*Form->Users, {"LoginName"}).size(), 1u);  // admin alone
}

TEST_P(DirectoryTest, TheLocalRowDecides) {
  // A disabled row wins over the directory; a local password is checked locally.
  Form->AddUser("alice", "", false);
  // A row with a password of its own is checked against that alone, so bob's directory password is
  // refused although the directory would accept it.
  Form->AddUser("bob", "local-bob");
  EXPECT_FALSE(M().Login("alice", "alice-pw"));
  EXPECT_EQ(Events, std::vector<std::string>{"disabled:alice"});
  EXPECT_FALSE(M().Login("bob", "bob-pw"));
  EXPECT_TRUE(M().Login("bob", "local-bob"));
  EXPECT_FALSE(M().GetDirectoryLogin());
}

TEST_P(DirectoryTest, DirectoryGroupsGrantTheManagersGroupPermissions) {
  auto s = Settings();
  s.GroupBase = Env("KS_LDAP_GROUP_BASE");  // auditors has bob as a unique member
  // Translates a directory group into one of the manager's groups with another name. The groups
  // staff and admins need no entry, as their names match Staff and Admins apart from case.
  s.GroupMap = {{"auditors", "Auditing"}};
  Use(s);
  // A policy follows the permissions as for a local user.
  auto* ed = new TTestControl(Form.get());
  ed->SetName("edSecret");
  auto* fp = new TvixFormPolicy(Form.get());
  // The policy hides edSecret from users without Edit: alice has it through admins and sees the
  // control, carol has no groups and doesn't.
  TvixPolicyItem* item = fp->GetPolicies()->Add();
  item->SetPolicyName("Edit");
  item->SetPolicyAction(paHide);
  item->GetItems()->Add("edSecret");
  fp->SetSecurityManager(&M());
  ASSERT_TRUE(M().Login("alice", "alice-pw"));  // memberOf: staff, admins
  EXPECT_TRUE(ed->GetVisible());
  EXPECT_TRUE(M().HasPermission("View"));
  EXPECT_TRUE(M().HasPermission("Edit"));
  EXPECT_FALSE(M().HasPermission("Audit"));
  ASSERT_TRUE(M().Login("bob", "bob-pw"));
  // View comes from the Staff group and Audit from the mapped auditors group. The comparison is
  // exact, so an extra permission or another order would fail too.
  EXPECT_EQ(M().GetCurrentPermissions().Items(), (std::vector<std::string>{"View", "Audit"}));
  ASSERT_TRUE(M().Login("carol", "carol-pw"));
  EXPECT_EQ(M().GetCurrentPermissions().Count(), 0);
  EXPECT_FALSE(ed->GetVisible());
  // A local login after a directory one keeps none of its groups.
  ASSERT_TRUE(M().Login("admin", "local-secret"));
  EXPECT_EQ(M().GetCurrentPermissions().Count(), 0);
}

TEST_P(DirectoryTest, OnlyMembersOfTheRequiredGroupLogIn) {
  auto s = Settings();
  s.RequiredGroup = "cn=admins,ou=groups,dc=example,dc=org";
  Use(s);
  EXPECT_TRUE(M().Login("alice", "alice-pw"));
  EXPECT_FALSE(M().Login("bob", "bob-pw"));
  EXPECT_FALSE(M().Login("bob", "wrong"));
  // The required group is judged only once the password has proved right: bob gets the disabled
  // event with his own password but an ordinary failure with a wrong one. Membership is thus not
  // shown to someone who lacks the password.
  EXPECT_EQ(Events, (std::vector<std::string>{"success", "disabled:bob", "failed"}));
  EXPECT_TRUE(Row("bob").empty());
}

TEST_P(DirectoryTest, TheServersCertificateIsChecked) {
  struct TCase {
    const char* Name;
    std::string Uri;
    std::string Ca;
    bool StartTls;
    bool LogsIn;
  };
  // The wrong CA must fail both when TLS is started on a plain connection and with ldaps. It does
  // no harm in the last case, where TLS is off and no certificate is looked at.
  const TCase cases[] = {
      {"StartTLS", Env("KS_LDAP_URI"), Env("KS_LDAP_CA"), true, true},
      {"ldaps", Env("KS_LDAPS_URI"), Env("KS_LDAP_CA"), true, true},
      {"StartTLS, wrong CA", Env("KS_LDAP_URI"), Env("KS_LDAP_WRONG_CA"), true, false},
      {"ldaps, wrong CA", Env("KS_LDAPS_URI"), Env("KS_LDAP_WRONG_CA"), true, false},
      {"plain, as told", Env("KS_LDAP_URI"), Env("KS_LDAP_WRONG_CA"), false, true},
  };
  for (const TCase& c : cases) {
    auto s = Settings();
    s.Uris = {c.Uri};
    s.CaFile = c.Ca;
    s.StartTls = c.StartTls;
    Use(s);
    EXPECT_EQ(M().Login("alice", "alice-pw"), c.LogsIn) << c.Name;
    if (!c.LogsIn) {
      // A certificate that doesn't check out counts as an unreachable directory and not as a wrong
      // password, so the user sees the matching sentence.
      EXPECT_EQ(M().GetLoginRefusal(), kDirectoryUnavailable) << c.Name;
      // Asks the directory directly, because the manager keeps only the sentence for the user.
      // Detail says more, but must not contain the bind password.
      const TvixDirectoryAnswer a = M().GetDirectory()->Check("alice", "alice-pw");
      EXPECT_EQ(a.Outcome, TvixDirectoryAnswer::daUnavailable) << c.Name;
      EXPECT_EQ(a.Detail.find(ReadSecretFile(Env("KS_LDAP_BIND_PASSWORD_FILE"))),
                std::string::npos);
    }
  }
}

TEST_P(DirectoryTest, APasswordCheckAsksTheDirectoryAndChangesNothingHere) {
  ASSERT_TRUE(M().Login("alice", "alice-pw"));
  EXPECT_TRUE(M().CheckCurrentPassword("alice-pw"));
  EXPECT_FALSE(M().CheckCurrentPassword("wrong"));
  // The password belongs to the directory, so changing it here raises, and the row's Password
  // stays empty.
  EXPECT_THROW(M().ModifyPassword("new-password"), cmp::Exception);
  EXPECT_EQ(Row("alice")[2], "");
}

TEST_P(DirectoryTest, WrongDirectoryPasswordsAreThrottled) {
  TvixLoginThrottleSettings t;
  t.Enabled = true;
  t.FreeFailuresPerAccount = 2;
  // A throttle made for this test starts with no failures counted.
  t.Throttle = std::make_shared<TvixLoginThrottle>();
  M().SetLoginThrottle(t);
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(M().Login("alice", "wrong"));  // two free, one earns a wait
  // The third failure earns the wait but is itself still an ordinary refusal. Only the next
  // attempt is held back, even with the right password.
  EXPECT_TRUE(M().GetLoginRefusal().empty());
  EXPECT_FALSE(M().Login("alice", "alice-pw"));
  EXPECT_NE(M().GetLoginRefusal().find("Too many failed logins"), std::string::npos);
}

TEST_P(DirectoryTest, AServerThatIsDownIsPassedOver) {
  auto s = Settings();
  // The addresses are tried in turn: nothing is expected on port 1, so the login moves on to the
  // second.
  s.Uris = {"ldap://127.0.0.1:1", Env("KS_LDAP_URI")};
  Use(s);
  EXPECT_TRUE(M().Login("alice", "alice-pw"));
  s.Uris = {"ldap://127.0.0.1:1"};
  Use(s);
  EXPECT_FALSE(M().Login("alice", "alice-pw"));
  EXPECT_EQ(M().GetLoginRefusal(), kDirectoryUnavailable);
  // admin has a local password, so this login works with no directory at all.
  EXPECT_TRUE(M().Login("admin", "local-secret"));
}

// The server stops answering (its process is stopped, its socket still accepts): a directory
// login gives up after the timeout with the sentence, and meanwhile local logins, hashes
// included, go on with a single hash thread.
TEST_P(DirectoryTest, AStoppedDirectoryHoldsOnlyItsOwnLogins) {
  const pid_t slapd = static_cast<pid_t>(std::atoi(Env("KS_SLAPD_PID").c_str()));
  // atoi gives 0 when the variable is missing, and kill with 0 would stop the test's own process
  // group.
  ASSERT_GT(slapd, 0);
  const int limit = THashGate::Shared().Limit();
  // With one hash thread, a directory login that held it while waiting would block the local login
  // below. The gate is shared by the whole process, so the old limit is put back at the end.
  THashGate::Shared().SetLimit(1);
  // Another session, with its own form on the same database.
  THostForm other(Db->ConnectionString());
  other.OpenAccessTables();
  auto s = Settings();
  s.Timeout = 1500ms;
  other.Manager->SetDirectory(std::make_shared<TvixDirectory>(s));
  ASSERT_EQ(kill(slapd, SIGSTOP), 0);
  // Wakes the server however the test ends; left stopped, it would make the later directory tests
  // time out. A second SIGCONT to a running process does nothing.
  struct TResume {
    pid_t Pid;
    ~TResume() { kill(Pid, SIGCONT); }
  } resume{slapd};

  std::atomic<bool> directoryDone{false};
  const auto started = std::chrono::steady_clock::now();
  auto directory = std::async(std::launch::async, [&] {
    const bool ok = other.Manager->Login("alice", "alice-pw");
    directoryDone = true;
    return ok;
  });
  std::this_thread::sleep_for(100ms);  // the directory login is waiting by now
  EXPECT_TRUE(M().Login("admin", "local-secret"));
  // The local login has to finish well within the 1.5 seconds the other one waits, so the flag is
  // still false here.
  EXPECT_FALSE(directoryDone) << "the local login waited for the directory";
  EXPECT_FALSE(directory.get());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(other.Manager->GetLoginRefusal(), kDirectoryUnavailable);
  EXPECT_LT(took, 10s) << "no timeout";
  // At least a second shows that the login really waited for the stopped server and did not fail
  // at once for another reason.
  EXPECT_GE(took, 1s);

  kill(slapd, SIGCONT);
  // The same manager and directory object work again once the server answers, so a timeout leaves
  // nothing behind that blocks later logins.
  EXPECT_TRUE(other.Manager->Login("alice", "alice-pw"));
  THashGate::Shared().SetLimit(limit);
}

INSTANTIATE_TEST_SUITE_P(Backends, DirectoryTest, ::testing::Values("sqlite", "postgres"));

}  // namespace
