// Load on a started secdemo over 127.0.0.1: sessions that load the page, log in, fire ten
// asynchronous key-ups and log out, at the default hash cost. Prints completed sessions per
// second, key-up round trips during the logins against those of an idle server (the baseline,
// measured in the same run), errors, and the server's resident memory per live session.
//
// Then (or with --burst-only, only) other sessions' key-ups during a burst of logins against
// the same sessions' key-ups on the idle server; --cores 0,1 runs the server on those cores.
//
// Usage: secdemo_load SECDEMO [--sessions N] [--clients N] [--cores LIST] [--burst-only]
#include <poll.h>
#include <sched.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/demo/DemoSession.h"

namespace {

namespace fs = std::filesystem;
using demoload::Clock;
using demoload::Percentile;
using demoload::RssKiB;
using demoload::TSession;

struct TServer {
  pid_t pid = -1;
  uint16_t port = 0;
};

// The server runs on cores when they are given (its pools then size themselves for them).
TServer Start(const std::string& program, const std::string& data, const std::vector<int>& cores) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    if (!cores.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c : cores) CPU_SET(c, &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
    }
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    // The logs go to a file, as a served demo's would, not to this program's terminal.
    const std::string log = data + "/secdemo.log";
    execl(program.c_str(), program.c_str(), "--port", "0", "--data", data.c_str(), "--log-file",
          log.c_str(), nullptr);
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

// Other sessions' key-ups while a burst of logins goes on, against the same sessions'
// key-ups on the idle server: the logins' hashes must not hold the workers that serve them.
bool LoginBurst(uint16_t port) {
  constexpr int kObservers = 2, kObserverKeyUps = 300, kBurstClients = 16;
  auto observe = [&] {
    std::mutex omu;
    std::vector<double> all;
    std::vector<std::thread> ts;
    for (int o = 0; o < kObservers; ++o)
      ts.emplace_back([&] {
        TSession s(port);
        std::vector<double> mine;
        if (s.Page()) {
          for (int i = 0; i < 20; ++i) s.KeyUp(i % 2 ? "a" : "");  // warm-up
          // A typist's pace: the key-ups then span a second or so of the burst, many logins,
          // instead of the few that fit in back-to-back key-ups.
          for (int i = 0; i < kObserverKeyUps; ++i) {
            mine.push_back(s.KeyUp(i % 2 ? "a" : ""));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
          }
        }
        std::lock_guard lock(omu);
        all.insert(all.end(), mine.begin(), mine.end());
      });
    for (auto& t : ts) t.join();
    return all;
  };
  const std::vector<double> quiet = observe();
  std::atomic<bool> stop{false};
  std::atomic<int> logins{0}, loginErrors{0};
  std::vector<std::thread> burst;
  for (int c = 0; c < kBurstClients; ++c)
    burst.emplace_back([&] {
      const auto deadline = Clock::now() + std::chrono::seconds(120);  // bounded whatever happens
      while (!stop && Clock::now() < deadline) {
        try {
          TSession s(port);  // a browser that comes, logs in and out
          if (s.Page() && s.KeyUp("admin") >= 0 &&
              s.Submit("btLogin", "edName=admin&edPass=admin", ">logged in<") &&
              s.Submit("btLogout", "", ">logged out<"))
            ++logins;
          else
            ++loginErrors;
        } catch (const std::exception&) {
          ++loginErrors;
        }
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the burst under way
  auto b0 = Clock::now();
  const int before = logins.load();
  const std::vector<double> during = observe();
  const double burstSeconds = std::chrono::duration<double>(Clock::now() - b0).count();
  const int burstLogins = logins.load() - before;
  stop = true;
  for (auto& t : burst) t.join();
  const int failedKeyUps =
      static_cast<int>(std::count_if(during.begin(), during.end(), [](double v) { return v < 0; })) +
      static_cast<int>(std::count_if(quiet.begin(), quiet.end(), [](double v) { return v < 0; }));
  if (failedKeyUps > 0) std::printf("  %d key-ups failed\n", failedKeyUps);
  const bool bad = failedKeyUps > 0 || loginErrors.load() > 0;
  std::printf(
      "login burst (%d clients, %.1f logins/s) beside %d other sessions' key-ups: p99 %.2f ms, "
      "idle p99 %.2f ms: ratio %.1f x (p50 %.2f / %.2f ms), %d failed logins\n",
      kBurstClients, burstLogins / burstSeconds, kObservers, Percentile(during, 0.99),
      Percentile(quiet, 0.99), Percentile(during, 0.99) / Percentile(quiet, 0.99),
      Percentile(during, 0.5), Percentile(quiet, 0.5), loginErrors.load());
  return !bad;
}

// Sessions that log in, fire key-ups and log out, against key-ups on the idle server and
// key-ups alone from as many clients; also the server's memory per session.
bool SessionLoad(const TServer& server, int sessions, int clients) {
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
  return errors.load() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: secdemo_load SECDEMO [--sessions N] [--clients N] [--cores LIST] [--burst-only]\n";
    return 2;
  }
  int sessions = 200, clients = 16;
  std::vector<int> cores;  // --cores 0,1: the server on those, this program on the others
  bool burstOnly = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--burst-only") burstOnly = true;
    if (i + 1 >= argc) continue;
    if (a == "--sessions") sessions = std::max(1, std::stoi(argv[i + 1]));
    if (a == "--clients") clients = std::max(1, std::stoi(argv[i + 1]));
    if (a == "--cores") {
      std::stringstream list(argv[i + 1]);
      for (std::string c; std::getline(list, c, ',');) cores.push_back(std::stoi(c));
    }
  }
  if (!cores.empty()) {
    cpu_set_t others;
    CPU_ZERO(&others);
    if (sched_getaffinity(0, sizeof others, &others) == 0) {
      for (int c : cores) CPU_CLR(c, &others);
      if (CPU_COUNT(&others) > 0) sched_setaffinity(0, sizeof others, &others);
    }
    std::printf("server on cores");
    for (int c : cores) std::printf(" %d", c);
    std::printf("\n");
  }
  fs::path data = fs::temp_directory_path() / ("secdemo-load-" + std::to_string(getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  TServer server;
  try {
    server = Start(argv[1], data.string(), cores);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  int status = 0;
  try {
    if (!LoginBurst(server.port)) status = 1;
    if (!burstOnly && !SessionLoad(server, sessions, clients)) status = 1;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    status = 1;
  }
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
  fs::remove_all(data);
  return status;
}
