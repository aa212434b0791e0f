// SPDX-License-Identifier: MIT
// The console host as a process of its own: port.ini beside the program, the address it prints,
// "Error: " on standard error and a failure status when it cannot start, orderly shutdown on
// SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "HttpClient.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the test host's console mode from a copy in a folder of its own (port.ini goes beside it).
class THostProcess {
 public:
  explicit THostProcess(const fs::path& dir) {
    fs::copy_file(KS_TEST_HOST, dir / "host", fs::copy_options::overwrite_existing);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    FPid = fork();
    if (FPid == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      std::string exe = (dir / "host").string();
      execl(exe.c_str(), exe.c_str(), "start", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    FOut = fds[0];
  }
  ~THostProcess() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    close(FOut);
  }
  // The output up to the first line holding `what`, or everything read within the timeout.
  std::string ReadUntil(const std::string& what, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (FText.find(what) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{FOut, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      ssize_t n = read(FOut, buf, sizeof buf);
      if (n <= 0) break;
      FText.append(buf, static_cast<size_t>(n));
    }
    return FText;
  }
  bool Running() { return waitpid(FPid, &FStatus, WNOHANG) == 0; }
  // The exit status once the process ends by itself, or -1 when it is still running after the
  // timeout.
  int Wait(std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (waitpid(FPid, &FStatus, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(20ms);
    }
    FPid = -1;
    return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1;
  }
  int Stop() {
    kill(FPid, SIGTERM);
    waitpid(FPid, &FStatus, 0);
    FPid = -1;
    return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1;
  }

 private:
  pid_t FPid = -1;
  int FOut = -1;
  int FStatus = 0;
  std::string FText;
};

using webtest::FreePort;

class StartTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("ksweb-start-" + std::to_string(getpid()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(StartTest, ServesOnThePortOfPortIniAndStopsInOrder) {
  uint16_t port = FreePort();
  std::ofstream(dir / "port.ini") << "[PORTS]\nPort=" << port << "\n";
  THostProcess host(dir);
  std::string out = host.ReadUntil("serving on");
  EXPECT_NE(out.find("serving on http://127.0.0.1:" + std::to_string(port) + "/"), std::string::npos)
      << out;
  webtest::THttpClient c(port);
  EXPECT_EQ(c.Request("GET", "/").status, 200);
  EXPECT_EQ(host.Stop(), 0);
}

TEST_F(StartTest, AFailedStartIsReportedOnStandardErrorWithAFailureStatus) {
  int holder = -1;
  uint16_t taken = FreePort(&holder);
  struct TCase {
    std::string ini, message;
  } cases[] = {
      {"[PORTS]\nPort=" + std::to_string(taken) + "\n", "Error: Could not bind socket"},
      {"[PORTS]\nPort=eighty\n", "Error: "},
      {"[PORTS]\nPort=70000\n", "a port must be 0 to 65535"},
      {"[PORTS]\nPort=\n", "a port must be 0 to 65535"},
      {"[PORTS\nPort=1\n", "cannot be read"},
  };
  for (const TCase& c : cases) {
    std::ofstream(dir / "port.ini") << c.ini;
    THostProcess host(dir);
    int status = host.Wait();
    std::string out = host.ReadUntil(c.message, 1s);
    EXPECT_GT(status, 0) << c.ini << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.ini << out;
    EXPECT_EQ(out.find("serving on"), std::string::npos) << c.ini << out;
  }
  close(holder);
}

}  // namespace
