// The demo as an operator runs it: a settings file, log files that logrotate can move, the
// server's own start and stop lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "DemoProcess.h"
#include "platform/web/tests/HttpClient.h"

using namespace demotest;
using webtest::THttpClient;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until the file holds `what`; the log is written by another process.
bool WaitForText(const fs::path& p, const std::string& what) {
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
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  ~ServiceTest() override { fs::remove_all(Dir); }
  fs::path Dir;
};

TEST_F(ServiceTest, TheSettingsFileGivesEveryOptionAndTheCommandLineWins) {
  const fs::path log = Dir / "server.log";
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

  struct {
    const char* ini;
    const char* message;
  } bad[] = {{"port =\n", "--port"},
             {"port = 0\nno-such-setting = 1\n", "no-such-setting"},
             {"port = 0\nhsts = forever\n", "--hsts"}};
  for (const auto& b : bad) {
    std::ofstream(Dir / "bad.ini") << b.ini;
    int rc = -1;
    std::string out = RunDemo({"--config", (Dir / "bad.ini").string()}, &rc);
    EXPECT_EQ(rc, 2) << b.ini << out;
    EXPECT_NE(out.find(b.message), std::string::npos) << b.ini << out;
  }
}

TEST_F(ServiceTest, SighupReopensTheLogFileThatLogrotateMovedAway) {
  const fs::path log = Dir / "server.log";
  const mode_t old = umask(0);  // the server's files are private whatever the umask
  {
    TDemoProcess server((Dir / "data").string(), {"--log-file", log.string(), "--access-log"});
    umask(old);
    EXPECT_TRUE(WaitForText(log, "[server] info started: http on port")) << Slurp(log);
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    fs::rename(log, Dir / "server.log.1");
    ASSERT_EQ(kill(server.Pid(), SIGHUP), 0);
    EXPECT_TRUE(WaitForText(log, "[server] info log reopened")) << Slurp(Dir / "server.log.1");
    THttpClient c(server.Port());
    EXPECT_EQ(c.Request("GET", "/").status, 200);
    EXPECT_TRUE(WaitForText(log, "\"GET /\" 200")) << Slurp(log);
    EXPECT_EQ(Slurp(Dir / "server.log.1").find("\"GET /\""), std::string::npos);
  }
  umask(old);
  const std::string text = Slurp(log);
  EXPECT_NE(text.find("[server] info stopping (SIGTERM)"), std::string::npos) << text;
  EXPECT_NE(text.find("[server] info stopped"), std::string::npos) << text;
}

}  // namespace
