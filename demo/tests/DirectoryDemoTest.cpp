// SPDX-License-Identifier: MIT
// The demo started against a directory (tools/with-slapd; skipped without one): its people log
// in through the login form, their directory groups decide what the page shows, and a
// directory that stops answering costs its users a sentence, not the local accounts a thing.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "DemoProcess.h"
#include "core/uDirectory.h"
#include "platform/web/UrlCoding.h"
#include "platform/web/tests/PageClient.h"

using namespace demotest;
namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Logs in through the form; the page it leads to.
std::string Login(uint16_t port, const std::string& name, const std::string& password) {
  webtest::TPageClient b(port);
  b.Load();
  b.Async("edName", "keyup", "edName=" + web::http::UrlEncode(name));
  EXPECT_EQ(
      b.Full("btLogin", "click",
             "edName=" + web::http::UrlEncode(name) + "&edPass=" + web::http::UrlEncode(password))
          .status,
      303);
  return b.Load().body;
}

std::string Status(const std::string& page) {
  std::smatch m;
  if (!std::regex_search(page, m, std::regex("id=\"lbStatus\"[^>]*>([^<]*)<"))) return {};
  return m[1];
}

// Whether the control's tag carries flag (hidden, readonly); true when it is not there at all.
bool Has(const std::string& page, const std::string& id, const std::string& flag) {
  std::smatch m;
  if (!std::regex_search(page, m, std::regex("<[a-z]+ [^>]*\\bid=\"" + id + "\"[^>]*>")))
    return true;
  return std::regex_search(m.str(), std::regex("\\s" + flag + "(\\s|>|=)"));
}
bool Hidden(const std::string& page, const std::string& id) { return Has(page, id, "hidden"); }

TEST(DemoDirectoryTest, DirectoryPeopleLogInAndAStoppedDirectoryCostsOnlyThem) {
  if (Env("KS_LDAP_URI").empty())
    GTEST_SKIP() << "no directory server (run under tools/with-slapd)";
  const fs::path data = fs::temp_directory_path() / ("secdemo-ldap-" + std::to_string(getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  const fs::path logFile = data / "server.log";
  // The settings file holds what the command line could; a DN is quoted, or its commas would
  // split it into a list.
  const fs::path ini = data / "secdemo.ini";
  std::ofstream(ini) << "ldap-uri = " << Env("KS_LDAP_URI") << "\n"
                     << "ldap-base = \"" << Env("KS_LDAP_BASE") << "\"\n"
                     << "ldap-bind-dn = \"" << Env("KS_LDAP_BIND_DN") << "\"\n"
                     << "ldap-bind-password-file = " << Env("KS_LDAP_BIND_PASSWORD_FILE") << "\n"
                     << "ldap-ca-file = " << Env("KS_LDAP_CA") << "\n"
                     << "ldap-timeout = 1.5\n";
  const pid_t slapd = static_cast<pid_t>(std::atoi(Env("KS_SLAPD_PID").c_str()));
  ASSERT_GT(slapd, 0);
  {
    TDemoProcess server(data.string(), {"--config", ini.string(), "--log-file", logFile.string(),
                                        "--ldap-group-map", "admins=Administrators;staff=Users"});
    std::string page = Login(server.Port(), "alice", "alice-pw");
    EXPECT_EQ(Status(page), "logged in");
    EXPECT_FALSE(Hidden(page, "btPermissions"));  // admins stands for Administrators
    page = Login(server.Port(), "bob", "bob-pw");
    EXPECT_EQ(Status(page), "logged in");
    EXPECT_TRUE(Hidden(page, "btPermissions"));
    EXPECT_FALSE(Has(page, "edCompany", "readonly"));  // staff stands for Users
    EXPECT_EQ(Status(Login(server.Port(), "bob", "wrong")), "wrong password or username");
    EXPECT_EQ(Status(Login(server.Port(), "guest", "")), "logged in");  // local, no password

    ASSERT_EQ(kill(slapd, SIGSTOP), 0);
    struct TResume {
      pid_t Pid;
      ~TResume() { kill(Pid, SIGCONT); }
    } resume{slapd};
    EXPECT_EQ(Status(Login(server.Port(), "alice", "alice-pw")), sec::kDirectoryUnavailable);
    EXPECT_EQ(Status(Login(server.Port(), "admin", "admin")), "logged in");
  }
  const std::string log = ReadFile(logFile);
  EXPECT_EQ(Count(log, "login accepted: \"alice\""), 1u) << log;
  EXPECT_EQ(Count(log, "user added from the directory: \"alice\""), 1u) << log;
  EXPECT_EQ(Count(log, "login refused: \"bob\""), 1u) << log;
  EXPECT_EQ(Count(log, "Directory logins fail: directory " + Env("KS_LDAP_URI")), 1u) << log;
  EXPECT_EQ(log.find(ReadFile(Env("KS_LDAP_BIND_PASSWORD_FILE"))), std::string::npos);
  EXPECT_EQ(log.find("alice-pw"), std::string::npos);
  fs::remove_all(data);
}

TEST(DemoDirectoryTest, AnIncompleteDirectorySettingStopsTheStart) {
  int status = 0;
  const std::string out = RunDemo({"--port", "0", "--ldap-uri", "ldap://127.0.0.1:1"}, &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("The directory has no search base"), std::string::npos) << out;
}

}  // namespace
