// SPDX-License-Identifier: MIT
// The demo as an operator runs it: a settings file, log files that logrotate can move, the
// server's own start and stop lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "DemoProcess.h"
#include "core/uPasswordHash.h"
#include "platform/data/DB.h"
#include "platform/data/postgres/PostgresDriver.h"
#include "platform/data/sqlite/SqliteDriver.h"
#include "platform/web/tests/HttpClient.h"
#include "platform/web/tests/PageClient.h"

using namespace demotest;
using webtest::THttpClient;
namespace fs = std::filesystem;

namespace {

// Runs the demo program as a separate process and checks what it leaves behind: exit statuses, log
// text, file modes and database rows. The ServiceTest cases keep a server alive for the length of
// a block and read its log, while it runs or after the block has ended it. The AdminTest cases run
// single commands through Run, then open the same database themselves through Rows to see what was
// written. Both fixtures work in a temporary folder named after the process id, and clear it
// before and after each test.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  // A file that cannot be opened gives an empty string, so a log may be polled before the server
  // has created it.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until the file holds `what`; the log is written by another process.
bool WaitForText(const fs::path& p, const std::string& what) {
  // At most 100 looks 50 ms apart, so a text that never comes costs about five seconds; one that
  // is there already costs no wait.
  for (int i = 0; i < 100; ++i) {
    if (Slurp(p).find(what) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest()
      : Dir(fs::temp_directory_path() / ("secdemo-service-" + std::to_string(getpid()))) {
    // Process ids come round again, so a folder of this name may be left from a run that was cut
    // short.
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  ~ServiceTest() override { fs::remove_all(Dir); }
  fs::path Dir;
};

TEST_F(ServiceTest, TheSettingsFileGivesEveryOptionAndTheCommandLineWins) {
  const fs::path log = Dir / "server.log";
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // server reads the file.
  std::ofstream(Dir / "secdemo.ini") << "; a comment\n"
                                     << "data = " << (Dir / "data").string() << "\n"
                                     << "log-file = " << log.string() << "\n"
                                     << "access-log = true\n"
                                     << "port = 1\n";  // the command line's --port 0 wins
  {
    TDemoProcess server((Dir / "data").string(), {"--config", (Dir / "secdemo.ini").string()});
    THttpClient c(server.Port());
    EXPECT_EQ(c.Request("GET", "/").status, 200);
    EXPECT_TRUE(WaitForText(log, "[access] info 127.0.0.1 \"GET /\" 200")) << Slurp(log);
  }
  EXPECT_TRUE(fs::exists(Dir / "data" / "security.db"));

  // Each text has one bad setting: an empty value, an unknown name, a value outside the accepted
  // ones. The message is the part of the output that must name the culprit.
  struct {
    const char* ini;
    const char* message;
  } bad[] = {{"port =\n", "--port"},
             {"port = 0\nno-such-setting = 1\n", "no-such-setting"},
             {"port = 0\nhsts = forever\n", "--hsts"}};
  for (const auto& b : bad) {
    std::ofstream(Dir / "bad.ini") << b.ini;
    // Starts at a value no case expects, so a status that was never filled in cannot pass for the
    // 2 of a refused setting.
    int rc = -1;
    std::string out = RunDemo({"--config", (Dir / "bad.ini").string()}, &rc);
    EXPECT_EQ(rc, 2) << b.ini << out;
    EXPECT_NE(out.find(b.message), std::string::npos) << b.ini << out;
  }
}

TEST_F(ServiceTest, SighupReopensTheLogFileThatLogrotateMovedAway) {
  const fs::path log = Dir / "server.log";
  // A child process inherits the mask. With 0 nothing is taken away from the mode a file is
  // created with, so the 0640 found below is the server's own choice.
  const mode_t old = umask(0);  // the server's files are private whatever the umask
  {
    TDemoProcess server((Dir / "data").string(), {"--log-file", log.string(), "--access-log"});
    umask(old);
    EXPECT_TRUE(WaitForText(log, "[server] info started: http on port")) << Slurp(log);
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    // The mask drops the file type bits; what remains is read and write for the owner, read for
    // the group and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A rename leaves an open file open: until the signal the server goes on writing to what is
    // now server.log.1. That is why a failed wait below prints the moved file.
    fs::rename(log, Dir / "server.log.1");
    ASSERT_EQ(kill(server.Pid(), SIGHUP), 0);
    // This wait must come before the request, or the request's line could still go to the moved
    // file and the last check of the block would fail.
    EXPECT_TRUE(WaitForText(log, "[server] info log reopened")) << Slurp(Dir / "server.log.1");
    THttpClient c(server.Port());
    EXPECT_EQ(c.Request("GET", "/").status, 200);
    EXPECT_TRUE(WaitForText(log, "\"GET /\" 200")) << Slurp(log);
    EXPECT_EQ(Slurp(Dir / "server.log.1").find("\"GET /\""), std::string::npos);
  }
  umask(old);
  // Read only after the block, since the server writes its stop lines while the block's end is
  // shutting it down.
  const std::string text = Slurp(log);
  EXPECT_NE(text.find("[server] info stopping (SIGTERM)"), std::string::npos) << text;
  EXPECT_NE(text.find("[server] info stopped"), std::string::npos) << text;
}

// Names and paths are fields in quotes: a name that holds quotes and words of another line
// cannot make a line a grep for a login takes for one.
TEST_F(ServiceTest, LogFieldsAreQuotedSoNoNameForgesALine) {
  const fs::path log = Dir / "server.log";
  // Written raw, this name would end the quoted field and begin a new line with login accepted:
  // "admin, and the log's own closing quote would complete the forgery. The text looked for
  // further down is exactly that result.
  const std::string forged = "x\" from 10.0.0.1\nlogin accepted: \"admin";
  {
    TDemoProcess server((Dir / "data").string(), {"--log-file", log.string(), "--access-log"});
    webtest::TPageClient b(server.Port());
    ASSERT_EQ(b.Load().status, 200);
    const std::string name = "edName=" + webtest::FormEncode(forged);
    b.Async("edName", web::wire::kKindKeyUp, name);
    EXPECT_EQ(b.Full("btLogin", web::wire::kKindClick, name + "&edPass=guess").status, 303);
    // Two ways for a quote to reach the access log: encoded in the path, which is logged as %22 as
    // it was sent, and bare in the Referer header, which is logged with a backslash before it.
    b.Http().Request("GET", "/files/a%22b", "", "Referer: http://r.example/\"x\r\n");
    EXPECT_TRUE(WaitForText(log, "/files/a")) << Slurp(log);
  }
  const std::string text = Slurp(log);
  // In the log the quotes of the name have backslashes and its line feed is the four characters
  // \x0a, so the whole attempt stays on one line.
  EXPECT_NE(text.find(R"([audit] info login refused: "x\" from 10.0.0.1\x0alogin accepted: \"admin" from 127.0.0.1)"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(R"(login accepted: "admin")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("GET /files/a%22b" 404)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("http://r.example/\"x" "-")"), std::string::npos) << text;
}

// The administration commands on both databases: what they write, and what they refuse
// without writing anything.
class AdminTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db::RegisterSqliteDriver();
    db::RegisterPostgresDriver();
    Dir = fs::temp_directory_path() / ("secdemo-admin-" + std::to_string(getpid()));
    fs::remove_all(Dir);
    Args = {"--data", Dir.string()};
    if (GetParam() == "postgres") {
      const char* uri = std::getenv("KS_PG_URI");
      // Skipping returns from SetUp with FName still empty; TearDown runs all the same and by that
      // knows there is no database to drop.
      if (!uri || !*uri) GTEST_SKIP() << "no PostgreSQL server (KS_PG_URI)";
      FAdminUri = uri;
      FName = "admin_" + std::to_string(getpid());
      // FORCE ends sessions still connected to the database, which would otherwise make the drop
      // fail.
      Exec(FAdminUri, "DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)");
      Exec(FAdminUri, "CREATE DATABASE " + FName);
      Db = FAdminUri.substr(0, FAdminUri.rfind('/') + 1) + FName;
      Args.insert(Args.end(), {"--security-db", Db, "--contacts-db", Db});
    } else {
      Db = "sqlite:" + (Dir / "security.db").string();
    }
    // A copy, so that --init is not passed again with every later Run.
    std::vector<std::string> init = Args;
    init.push_back("--init");
    int rc = -1;
    std::string out = RunDemo(init, &rc);
    ASSERT_EQ(rc, 0) << out;
  }
  void TearDown() override {
    if (!FName.empty()) Exec(FAdminUri, "DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)");
    fs::remove_all(Dir);
  }
  static void Exec(const std::string& cs, const std::string& sql) {
    db::TConnection c(nullptr);
    c.SetConnectionString(cs);
    c.ExecSQL(sql);
  }
  // secdemo with Args and more, Input on its standard input; its exit status and output.
  int Run(std::vector<std::string> more, const std::string& input, std::string* out = nullptr) {
    std::string cmd = SECDEMO;
    std::vector<std::string> all = Args;
    all.insert(all.end(), more.begin(), more.end());
    for (const std::string& a : all) {
      cmd += " '";
      // Single quotes keep the shell from reading anything in an argument. A single quote itself
      // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
      for (char c : a) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
      cmd += "'";
    }
    // The two files lie beside Dir, not in it, so the data folder holds only what the program puts
    // there.
    const fs::path in = Dir.string() + ".in", log = Dir.string() + ".out";
    std::ofstream(in) << input;
    int status = std::system((cmd + " <" + in.string() + " >" + log.string() + " 2>&1").c_str());
    if (out) *out = Slurp(log);
    fs::remove(in);
    fs::remove(log);
    // A program ended by a signal gives -1, so a crash is never taken for the 0 or 1 a test
    // expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The values of Column in the rows of Table whose UserColumn names the user.
  std::vector<std::string> Rows(const char* table, const char* userColumn, const char* column,
                                const std::string& user) {
    // Declared before the table, so the table is destroyed first and never outlives its
    // connection.
    db::TConnection c(nullptr);
    c.SetConnectionString(Db);
    db::TTable t(nullptr);
    t.SetConnection(&c);
    t.SetTableName(table);
    t.Open();
    std::vector<std::string> found;
    // Reads the whole table and compares here, byte for byte, so the case of the name counts
    // whatever the database's own comparison does.
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName(userColumn)->AsString() == user)
        found.push_back(t.FieldByName(column)->AsString());
    t.Close();
    return found;
  }
  // The stored password of a user, and his groups, as rows say.
  std::string Stored(const std::string& user) {
    std::vector<std::string> p = Rows("Users", "LoginName", "Password", user);
    // Empty when the user has no row, which is how the tests see that a refused user was not
    // added.
    return p.empty() ? std::string() : p.back();
  }
  int Members(const std::string& user) {
    return static_cast<int>(Rows("GroupMembers", "UserName", "GroupName", user).size());
  }

  fs::path Dir;
  std::vector<std::string> Args;
  std::string Db, FAdminUri, FName;
};

TEST_P(AdminTest, AddUserAndSetPasswordWriteWhatALoginChecksAndAnAuditLine) {
  std::string out;
  const std::string first = "lantern orbit quietly 41", second = "copper meadow ferry tune";
  ASSERT_EQ(Run({"--add-user", "carol", "--groups", "administrators,Users"}, first + "\n", &out), 0)
      << out;
  EXPECT_NE(out.find("[audit] info user added: \"carol\""), std::string::npos) << out;
  EXPECT_TRUE(sec::VerifyPasswordHash(Stored("carol"), first));
  EXPECT_EQ(Members("carol"), 2);

  // The name is typed in another case than it was added in: the command still finds carol, and the
  // audit line shows it as typed.
  ASSERT_EQ(Run({"--set-password", "CAROL"}, second + "\n", &out), 0) << out;
  EXPECT_NE(out.find("[audit] info password set: \"CAROL\""), std::string::npos) << out;
  EXPECT_TRUE(sec::VerifyPasswordHash(Stored("carol"), second));
  EXPECT_EQ(out.find(second), std::string::npos) << out;  // never echoed or logged

  // args[1] is the user name in each case. Every case must exit with 1 and say why.
  struct {
    std::vector<std::string> args;
    std::string input, message;
  } refused[] = {
      {{"--add-user", "Carol"}, first + "\n", "exists already"},
      {{"--add-user", "dave", "--groups", "Users,Nope"}, first + "\n", "no group named \"Nope\""},
      {{"--add-user", "eve\x1b[2J"}, first + "\n", "control characters"},
      {{"--add-user", "frank"}, "\n", "The password is empty"},
      {{"--set-password", "nobody"}, first + "\n", "no user named \"nobody\""},
      // The main form's password rules, with the dialog's sentences.
      {{"--add-user", "dave"}, "pw\n", "Use at least 8 characters."},
      {{"--add-user", "dave"}, "password1\n", "This password is too common."},
      {{"--add-user", "davemorgan"}, "davemorgan77\n", "must not hold the user name"},
      {{"--set-password", "carol"}, "password10\n", "This password is too common."},
      {{"--set-password", "carol"}, "xcarolx99z\n", "must not hold the user name"},
  };
  for (const auto& r : refused) {
    ASSERT_EQ(Run(r.args, r.input, &out), 1) << r.args[1] << out;
    EXPECT_NE(out.find(r.message), std::string::npos) << out;
  }
  EXPECT_EQ(Stored("dave"), "");
  EXPECT_EQ(Members("dave"), 0);  // the user and his first group went with the refusal
  EXPECT_TRUE(sec::VerifyPasswordHash(Stored("carol"), second));  // refused ones changed nothing
}

TEST_P(AdminTest, BackupCopiesTheSqliteDatabasesWhileTheServerRuns) {
  std::string out;
  // On PostgreSQL the command succeeds but only points to pg_dump, so there is no copy to look
  // into.
  if (GetParam() == "postgres") {
    ASSERT_EQ(Run({"--backup", (Dir / "backup").string()}, "", &out), 0) << out;
    EXPECT_NE(out.find("pg_dump"), std::string::npos) << out;
    return;
  }
  TDemoProcess server(Dir.string());
  ASSERT_EQ(Run({"--add-user", "gina"}, "violet harbour engine 7\n", &out), 0) << out;
  ASSERT_EQ(Run({"--backup", (Dir / "backup").string()}, "", &out), 0) << out;
  EXPECT_NE(out.find("[audit] info backup written"), std::string::npos) << out;
  // The copy is a whole database with the row written just before, and private.
  const std::string live = Db;
  // Only Rows and Stored go by Db; Run goes by Args. So the lookup reads the copy while commands
  // still work on the live database.
  Db = "sqlite:" + (Dir / "backup" / "security.db").string();
  EXPECT_TRUE(sec::VerifyPasswordHash(Stored("gina"), "violet harbour engine 7"));
  EXPECT_EQ(fs::status(Dir / "backup" / "security.db").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  Db = live;
  // A second backup into the same folder overwrites nothing.
  EXPECT_EQ(Run({"--backup", (Dir / "backup").string()}, "", &out), 1) << out;
  EXPECT_NE(out.find("exists already"), std::string::npos) << out;
}

// Each AdminTest case runs once per name, and SetUp chooses the database by it.
INSTANTIATE_TEST_SUITE_P(Backends, AdminTest, ::testing::Values("sqlite", "postgres"));

}  // namespace
