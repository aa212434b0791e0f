// SPDX-License-Identifier: MIT
#pragma once
// A started secdemo for end-to-end tests: its own data folder, a free port, and a working
// directory other than the program's, so every test also shows the demo does not depend on it.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace demotest {

// Runs secdemo with args (and cwd "/") and returns its whole output; for --help and --init.
inline std::string RunDemo(const std::vector<std::string>& args, int* exitCode = nullptr);

class TDemoProcess {
 public:
  // Starts secdemo (or another build of it) with --port 0 --data dataFolder and the extra
  // options; raises when it does not serve in time.
  explicit TDemoProcess(const std::string& dataFolder, const std::vector<std::string>& extra = {},
                        const std::string& program = SECDEMO) {
    std::vector<std::string> args = {"--port", "0", "--data", dataFolder};
    args.insert(args.end(), extra.begin(), extra.end());
    FPid = Spawn(args, FOut, program);
    std::string text;
    std::smatch m;
    const std::regex serving("serving on http://127\\.0\\.0\\.1:([0-9]+)/");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::regex_search(text, m, serving)) {
      if (std::chrono::steady_clock::now() > end || !ReadSome(FOut, text, 200)) {
        if (std::chrono::steady_clock::now() > end || Exited())
          throw std::runtime_error("secdemo did not start: " + text);
      }
    }
    FPort = static_cast<uint16_t>(std::stoi(m[1]));
    FOutput = text;
  }
  ~TDemoProcess() {
    kill(FPid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(FPid, &status, WNOHANG) == 0; ++i) usleep(50000);
    if (waitpid(FPid, &status, WNOHANG) == 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, &status, 0);
    }
    close(FOut);
  }
  TDemoProcess(const TDemoProcess&) = delete;
  TDemoProcess& operator=(const TDemoProcess&) = delete;

  uint16_t Port() const { return FPort; }
  pid_t Pid() const { return FPid; }
  const std::string& Output() const { return FOutput; }

  // Starts the program with its output on a pipe; returns the pid.
  static pid_t Spawn(const std::vector<std::string>& args, int& out,
                     const std::string& program = SECDEMO) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      if (chdir("/") != 0) _exit(126);
      std::vector<char*> argv;
      std::string prog = program;
      argv.push_back(prog.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(prog.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out = fds[0];
    return pid;
  }
  // Appends what the pipe holds within timeoutMs; false at its end or when nothing came.
  static bool ReadSome(int fd, std::string& into, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<size_t>(n));
    return true;
  }

 private:
  bool Exited() {
    int status = 0;
    return waitpid(FPid, &status, WNOHANG) == FPid;
  }
  pid_t FPid = -1;
  int FOut = -1;
  uint16_t FPort = 0;
  std::string FOutput;
};

inline std::string RunDemo(const std::vector<std::string>& args, int* exitCode) {
  int out = -1;
  pid_t pid = TDemoProcess::Spawn(args, out);
  std::string text;
  while (true) {
    pollfd p{out, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    char buf[4096];
    ssize_t n = read(out, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

}  // namespace demotest
