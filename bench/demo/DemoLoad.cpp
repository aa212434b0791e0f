// Load on a started secdemo over 127.0.0.1: sessions that load the page, log in, fire ten
// asynchronous key-ups and log out, at the default hash cost. Prints completed sessions per
// second, key-up round trips during the logins against those of an idle server (the baseline,
// measured in the same run), errors, and the server's resident memory per live session.
//
// Usage: secdemo_load SECDEMO [--sessions N] [--clients N]
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/demo/DemoSession.h"

namespace {

namespace fs = std::filesystem;
using demoload::Clock;
using demoload::Percentile;
using demoload::TSession;

struct TServer {
  pid_t pid = -1;
  uint16_t port = 0;
};

TServer Start(const std::string& program, const std::string& data) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl(program.c_str(), program.c_str(), "--port", "0", "--data", data.c_str(), nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  std::smatch m;
  const std::regex serving("serving on http://127\\.0\\.0\\.1:([0-9]+)/");
  auto end = Clock::now() + std::chrono::seconds(30);
  while (!std::regex_search(out, m, serving)) {
    pollfd p{fds[0], POLLIN, 0};
    if (Clock::now() > end || poll(&p, 1, 1000) < 0) throw std::runtime_error("no start: " + out);
    char buf[1024];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("secdemo ended: " + out);
    out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  return {pid, static_cast<uint16_t>(std::stoi(m[1]))};
}

long RssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: secdemo_load SECDEMO [--sessions N] [--clients N]\n";
    return 2;
  }
  int sessions = 200, clients = 16;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--sessions") sessions = std::max(1, std::stoi(argv[i + 1]));
    if (a == "--clients") clients = std::max(1, std::stoi(argv[i + 1]));
  }
  fs::path data = fs::temp_directory_path() / ("secdemo-load-" + std::to_string(getpid()));
  fs::remove_all(data);
  TServer server;
  try {
    server = Start(argv[1], data.string());
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  int status = 0;
  try {
    // Baseline: key-ups of one session on an idle server.
    long rssIdle;
    std::vector<double> idle;
    {
      TSession s(server.port);
      if (!s.Page()) throw std::runtime_error("the demo page did not load");
      for (int i = 0; i < 50; ++i) s.KeyUp(i % 2 ? "a" : "");  // warm-up
      for (int i = 0; i < 500; ++i) idle.push_back(s.KeyUp(i % 2 ? "a" : ""));
    }
    rssIdle = RssKiB(server.pid);

    // Second baseline: the same number of clients firing key-ups only, no logins.
    std::vector<double> busy;
    {
      std::mutex bmu;
      std::vector<std::thread> ts;
      for (int c = 0; c < clients; ++c)
        ts.emplace_back([&] {
          TSession s(server.port);
          std::vector<double> mine;
          if (s.Page())
            for (int i = 0; i < 10 * sessions / clients; ++i)
              mine.push_back(s.KeyUp(i % 2 ? "a" : ""));
          std::lock_guard lock(bmu);
          busy.insert(busy.end(), mine.begin(), mine.end());
        });
      for (auto& t : ts) t.join();
    }

    std::atomic<int> next{0}, done{0}, errors{0};
    std::mutex mu;
    std::vector<double> keyups;
    auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&] {
        std::vector<double> mine;
        while (next.fetch_add(1) < sessions)
          (demoload::RunDemoSession(server.port, mine) ? done : errors).fetch_add(1);
        std::lock_guard lock(mu);
        keyups.insert(keyups.end(), mine.begin(), mine.end());
      });
    }
    for (auto& t : threads) t.join();
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    long rssLoaded = RssKiB(server.pid);  // every session is still live (logged out)
    double idleP50 = Percentile(idle, 0.5), idleP99 = Percentile(idle, 0.99);
    double p50 = Percentile(keyups, 0.5), p99 = Percentile(keyups, 0.99);
    std::printf("sessions: %d completed, %d errors, %d clients, %.2f s\n", done.load(),
                errors.load(), clients, seconds);
    std::printf("  completed sessions per second: %.1f\n", done.load() / seconds);
    std::printf("  key-up round trip during the logins: p50 %.2f ms, p99 %.2f ms\n", p50, p99);
    std::printf("  key-up round trip on the idle server (baseline): p50 %.2f ms, p99 %.2f ms\n",
                idleP50, idleP99);
    double busyP50 = Percentile(busy, 0.5), busyP99 = Percentile(busy, 0.99);
    std::printf(
        "  key-up round trip, %d clients firing key-ups only (baseline): p50 %.2f ms, "
        "p99 %.2f ms\n",
        clients, busyP50, busyP99);
    std::printf(
        "  ratio: p99 during logins = %.1f x idle p99 = %.1f x key-up-only p99; "
        "p50 = %.1f x idle p50\n",
        p99 / idleP99, p99 / busyP99, p50 / idleP50);
    std::printf(
        "  resident memory: idle %ld KiB, with %d live sessions %ld KiB: %.1f KiB per "
        "session (%.2f %% of the idle server's)\n",
        rssIdle, sessions, rssLoaded, static_cast<double>(rssLoaded - rssIdle) / sessions,
        100.0 * static_cast<double>(rssLoaded - rssIdle) / sessions / static_cast<double>(rssIdle));
    if (errors.load() > 0) status = 1;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    status = 1;
  }
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
  fs::remove_all(data);
  return status;
}
