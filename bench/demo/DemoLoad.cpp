// SPDX-License-Identifier: MIT
// Load on a started secdemo over 127.0.0.1: sessions that load the page, log in, fire ten
// asynchronous key-ups and log out, at the default hash cost. Prints completed sessions per
// second, key-up round trips during the logins against those of an idle server (the baseline,
// measured in the same run), errors, and the server's resident memory per live session.
//
// Then (or with --burst-only, only) other sessions' key-ups during a burst of logins against
// the same sessions' key-ups on the idle server; --cores 0,1 runs the server on those cores.
// Each burst client logs in to an account of its own (added first with --add-user), as a
// burst of people would. The server, the bare verifies and the key-up sessions each run in a
// session of their own, so the kernel shares the processor between them as between programs
// started apart, not between them and this program's load clients.
//
// --compare N: N rounds, each measuring the hash limit (bare threads, one per core the server
// may use, verifying at the default cost) and a burst on a server with half as many hash
// threads (the former default) and on one with the default, in turns; prints each round and
// the medians with their spread.
//
// The demo's files go to a folder under KS_BENCH_DIR (default: the temporary folder), removed
// at the end.
//
// Usage: secdemo_load SECDEMO [--sessions N] [--clients N] [--cores LIST] [--burst-only]
//                     [--compare N]
#include <argon2.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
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

#include "bench/BenchDir.h"
#include "bench/demo/DemoSession.h"
#include "platform/components/TimeSlice.h"

namespace {

namespace fs = std::filesystem;
using demoload::Clock;
using demoload::Percentile;
using demoload::RssKiB;
using demoload::TSession;

// In a child just forked: it ends with this program, though a session of its own keeps the
// terminal's Ctrl-C from it, and leaves the removal of this program's files to it.
void EndWithParent() {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
}

struct TServer {
  pid_t pid = -1;
  uint16_t port = 0;
};

// The server runs on cores when they are given (its pools then size themselves for them).
TServer Start(const std::string& program, const std::string& data, const std::vector<int>& cores,
              int hashThreads = 0) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // a session of its own, as a server started apart from its clients
    EndWithParent();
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
    const std::string hashes = std::to_string(hashThreads);
    execl(program.c_str(), program.c_str(), "--port", "0", "--data", data.c_str(), "--log-file",
          log.c_str(), "--hash-threads", hashes.c_str(), nullptr);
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

// The burst's accounts, one per login client, each with kBurstPassword: the login throttle
// lets only a few tries of one account be checked at once (each counts as a failure until it
// is settled), so a burst of one account measures the throttle, not the hashes.
constexpr const char* kBurstPassword = "Burst-login-2026";

std::vector<std::string> AddBurstAccounts(const std::string& program, const std::string& data,
                                          int n) {
  std::vector<std::string> names;
  for (int k = 0; k < n; ++k) {
    const std::string name = "burst" + std::to_string(k + 1);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
      execl(program.c_str(), program.c_str(), "--data", data.c_str(), "--add-user", name.c_str(),
            "--groups", "Users", nullptr);
      _exit(127);
    }
    close(fds[0]);
    const std::string line = std::string(kBurstPassword) + "\n";
    const bool sent = write(fds[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fds[1]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !sent || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      throw std::runtime_error("could not add the burst account " + name);
    names.push_back(name);
  }
  return names;
}

// Other sessions' key-ups while a burst of logins goes on, against the same sessions'
// key-ups on the idle server: the logins' hashes must not hold the workers that serve them.
struct TBurst {
  double loginsPerSecond = 0, p99 = 0, idleP99 = 0;
  bool ok = false;
};

// CPU seconds a process has used so far (user and system).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i)
    if (i == 14 || i == 15) ticks += std::stod(f);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reads or writes all of n bytes; false when the pipe closed or failed.
bool ReadAll(int fd, void* to, size_t n) {
  for (auto* p = static_cast<char*>(to); n > 0;) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}
bool WriteAll(int fd, const void* from, size_t n) {
  for (auto* p = static_cast<const char*>(from); n > 0;) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Other sessions' key-ups at a typist's pace, from a process of its own session: they stand
// for other people's browsers, and in this program's session they would share the kernel's
// share of the processor with the burst's clients and time their own wait for a core.
class TObservers {
 public:
  explicit TObservers(uint16_t port) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
    FPid = fork();  // before the burst's threads start
    if (FPid == 0) {
      close(toChild[1]);
      close(fromChild[0]);
      setsid();
      EndWithParent();
      char command = 0;
      while (ReadAll(toChild[0], &command, 1) && command == 'o') {
        const std::vector<double> v = Observe(port);
        const size_t n = v.size();
        if (!WriteAll(fromChild[1], &n, sizeof n) ||
            !WriteAll(fromChild[1], v.data(), n * sizeof(double)))
          break;
      }
      _exit(0);  // none of this program's clean-up: the parent owns the files
    }
    close(toChild[0]);
    close(fromChild[1]);
    FTo = toChild[1];
    FFrom = fromChild[0];
    if (FPid < 0) throw std::runtime_error("fork");
  }
  ~TObservers() {
    close(FTo);  // the child ends at the closed pipe
    close(FFrom);
    waitpid(FPid, nullptr, 0);
  }
  TObservers(const TObservers&) = delete;
  TObservers& operator=(const TObservers&) = delete;

  // The round trips of one round of key-ups (negative: failed).
  std::vector<double> Run() {
    size_t n = 0;
    if (!WriteAll(FTo, "o", 1) || !ReadAll(FFrom, &n, sizeof n))
      throw std::runtime_error("the observers ended");
    std::vector<double> v(n);
    if (!ReadAll(FFrom, v.data(), n * sizeof(double)))
      throw std::runtime_error("the observers ended");
    return v;
  }

  static constexpr int kObservers = 2;

 private:
  static std::vector<double> Observe(uint16_t port) {
    constexpr int kObserverKeyUps = 300;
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
        } else {
          mine.push_back(-1);
        }
        std::lock_guard lock(omu);
        all.insert(all.end(), mine.begin(), mine.end());
      });
    for (auto& t : ts) t.join();
    return all;
  }

  pid_t FPid = -1;
  int FTo = -1, FFrom = -1;
};

TBurst LoginBurst(const TServer& server, const std::vector<std::string>& accounts) {
  const int kBurstClients = static_cast<int>(accounts.size());
  const uint16_t port = server.port;
  constexpr int kObservers = TObservers::kObservers;
  TObservers observers(port);
  auto observe = [&] { return observers.Run(); };
  const std::vector<double> quiet = observe();
  std::atomic<bool> stop{false};
  std::atomic<int> logins{0}, loginErrors{0};
  std::vector<std::thread> burst;
  for (int c = 0; c < kBurstClients; ++c)
    burst.emplace_back([&, c] {
      const std::string from = demoload::ClientAddress(c);
      const std::string login =
          "edName=" + accounts[static_cast<size_t>(c)] + "&edPass=" + kBurstPassword;
      const auto deadline = Clock::now() + std::chrono::seconds(120);  // bounded whatever happens
      while (!stop && Clock::now() < deadline) {
        try {
          TSession s(port, from.c_str());  // a browser that comes, logs in and out
          if (s.Page() && s.KeyUp(accounts[static_cast<size_t>(c)]) >= 0 &&
              s.Submit("btLogin", login, ">logged in<") &&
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
  const double cpu0 = CpuSeconds(server.pid);
  const std::vector<double> during = observe();
  const double burstSeconds = std::chrono::duration<double>(Clock::now() - b0).count();
  const int burstLogins = logins.load() - before;
  const double serverCores = (CpuSeconds(server.pid) - cpu0) / burstSeconds;
  stop = true;
  for (auto& t : burst) t.join();
  const int failedKeyUps =
      static_cast<int>(std::count_if(during.begin(), during.end(), [](double v) { return v < 0; })) +
      static_cast<int>(std::count_if(quiet.begin(), quiet.end(), [](double v) { return v < 0; }));
  if (failedKeyUps > 0) std::printf("  %d key-ups failed\n", failedKeyUps);
  const bool bad = failedKeyUps > 0 || loginErrors.load() > 0;
  std::printf(
      "login burst (%d clients, %.1f logins/s) beside %d other sessions' key-ups: p99 %.2f ms, "
      "idle p99 %.2f ms: ratio %.1f x (p50 %.2f / %.2f ms), %d failed logins; server busy "
      "%.2f cores\n",
      kBurstClients, burstLogins / burstSeconds, kObservers, Percentile(during, 0.99),
      Percentile(quiet, 0.99), Percentile(during, 0.99) / Percentile(quiet, 0.99),
      Percentile(during, 0.5), Percentile(quiet, 0.5), loginErrors.load(), serverCores);
  return {burstLogins / burstSeconds, Percentile(during, 0.99), Percentile(quiet, 0.99), !bad};
}

// Verifies per second of bare threads, one pinned to each of the cores, at the default cost,
// each in memory it keeps (as the server's hash threads do): the ceiling of logins.
double BareVerifies(const std::vector<int>& cores, double seconds) {
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
  std::vector<std::thread> ts;
  for (int core : cores)
    ts.emplace_back([&, core] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(core, &one);
      sched_setaffinity(0, sizeof one, &one);
      cmp::SetThreadTimeSlice(std::chrono::microseconds(0));  // as the server's hash threads
      constexpr uint32_t kMemoryKiB = 19456, kPasses = 2;  // the default cost
      static thread_local std::vector<uint8_t> memory(size_t{kMemoryKiB} * 1024);
      uint8_t salt[16] = {1}, out[32];
      char pwd[] = "admin";
      argon2_context c{};
      c.out = out;
      c.outlen = sizeof out;
      c.pwd = reinterpret_cast<uint8_t*>(pwd);
      c.pwdlen = 5;
      c.salt = salt;
      c.saltlen = sizeof salt;
      c.t_cost = kPasses;
      c.m_cost = kMemoryKiB;
      c.lanes = c.threads = 1;
      c.version = ARGON2_VERSION_13;
      c.allocate_cbk = [](uint8_t** m, size_t bytes) {
        if (bytes > memory.size()) return static_cast<int>(ARGON2_MEMORY_ALLOCATION_ERROR);
        *m = memory.data();
        return static_cast<int>(ARGON2_OK);
      };
      c.free_cbk = [](uint8_t*, size_t) {};
      while (!stop) {
        if (argon2_ctx(&c, Argon2_id) == ARGON2_OK) ++done;
      }
    });
  // Counted over a window that starts once every thread runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long before = done.load();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double rate = static_cast<double>(done.load() - before) /
                      std::chrono::duration<double>(Clock::now() - t0).count();
  stop = true;
  for (auto& t : ts) t.join();
  return rate;
}

// BareVerifies in a process of its own session, as the server runs: the kernel shares the
// processor between sessions first, so threads in this program's session would get the share
// its load clients leave, and the server the share they take.
double HashLimit(const std::vector<int>& cores, double seconds) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setsid();
    EndWithParent();
    const double rate = BareVerifies(cores, seconds);
    const bool sent = write(fds[1], &rate, sizeof rate) == static_cast<ssize_t>(sizeof rate);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  double rate = 0;
  const bool got = pid > 0 && read(fds[0], &rate, sizeof rate) == static_cast<ssize_t>(sizeof rate);
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  if (!got) throw std::runtime_error("the bare verifies did not report");
  return rate;
}

std::vector<int> AffinityCores() {
  std::vector<int> cores;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cores.push_back(c);
  return cores;
}

void Stop(const TServer& server) {
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
}

std::string Spread(std::vector<double> v, const char* format) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;  // of an even count too
  char buf[160];
  std::snprintf(buf, sizeof buf, format, median, v.front(), v.back());
  return buf;
}

// Rounds of: the hash limit on the server's cores, then a burst on a server with half as many
// hash threads and one with the default, in turns (ABBA), so a drift of the machine favours
// neither.
bool Compare(const std::string& program, const std::string& data, const std::vector<int>& cores,
             int rounds) {
  const std::vector<int> serverCores = cores.empty() ? AffinityCores() : cores;
  const int n = static_cast<int>(serverCores.size());
  // Enough that the server never waits for a client, even one slowed by a busy machine.
  const int clients = std::max(32, 6 * n);
  std::vector<double> limit, ratio[2], keyUp[2];
  const std::vector<std::string> accounts = AddBurstAccounts(program, data, clients);
  bool ok = true;
  for (int r = 0; r < rounds; ++r) {
    // Before and after the round's bursts: the mean stands for the machine during both.
    const double first = HashLimit(serverCores, 2.0);
    TBurst bursts[2];
    for (int k = 0; k < 2; ++k) {
      const int which = (r % 2 == 0) ? k : 1 - k;  // 0: former default, 1: the default
      std::printf("  %s: ", which == 0 ? "half the cores hashing (before)" : "default (after)");
      std::fflush(stdout);
      TServer server = Start(program, data, cores, which == 0 ? std::max(1, n / 2) : 0);
      bursts[which] = LoginBurst(server, accounts);
      Stop(server);
      ok = ok && bursts[which].ok;
    }
    const double hashes = (first + HashLimit(serverCores, 2.0)) / 2;
    limit.push_back(hashes);
    std::printf("round %d: hash limit %.1f verifies/s on %d cores (mean of before and after)\n",
                r + 1, hashes, n);
    for (int which : {0, 1}) {
      ratio[which].push_back(bursts[which].loginsPerSecond / hashes);
      keyUp[which].push_back(bursts[which].p99 / bursts[which].idleP99);
    }
  }
  std::printf("\n%d rounds, server on %d cores, %d login clients: medians (min..max)\n", rounds, n,
              clients);
  std::printf("  hash limit: %s verifies/s\n", Spread(limit, "%.1f (%.1f..%.1f)").c_str());
  for (int which : {0, 1})
    std::printf("  %-32s logins/s / hash limit %s, key-up p99 / idle p99 %s\n",
                which == 0 ? "half the cores hashing (before):" : "default (after):",
                Spread(ratio[which], "%.2f (%.2f..%.2f)").c_str(),
                Spread(keyUp[which], "%.1f (%.1f..%.1f)").c_str());
  return ok;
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
    threads.emplace_back([&, c] {
      const std::string from = demoload::ClientAddress(c);
      std::vector<double> mine;
      while (next.fetch_add(1) < sessions)
        (demoload::RunDemoSession(server.port, mine, nullptr, from.c_str()) ? done : errors)
            .fetch_add(1);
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
  // This program stands for browsers on other machines: where it shares cores with the server,
  // its threads ask for the short slices the server's request threads have, so the server's
  // hashes do not delay them more than its requests.
  cmp::SetThreadTimeSlice(std::chrono::microseconds(100));
  int sessions = 200, clients = 16, compare = 0;
  std::vector<int> cores;  // --cores 0,1: the server on those, this program on the others
  bool burstOnly = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--burst-only") burstOnly = true;
    if (i + 1 >= argc) continue;
    if (a == "--sessions") sessions = std::max(1, std::stoi(argv[i + 1]));
    if (a == "--clients") clients = std::max(1, std::stoi(argv[i + 1]));
    if (a == "--compare") compare = std::max(1, std::stoi(argv[i + 1]));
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
  fs::path data = bench::Parent() / ("secdemo-load-" + std::to_string(getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  bench::RemoveOnSignal(data);
  if (compare > 0) {
    int status = 1;
    try {
      status = Compare(argv[1], data.string(), cores, compare) ? 0 : 1;
    } catch (const std::exception& e) {
      std::cerr << "error: " << e.what() << "\n";
    }
    fs::remove_all(data);
    return status;
  }
  TServer server;
  std::vector<std::string> accounts;
  try {
    accounts = AddBurstAccounts(argv[1], data.string(), 16);
    server = Start(argv[1], data.string(), cores);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  int status = 0;
  try {
    if (!LoginBurst(server, accounts).ok) status = 1;
    if (!burstOnly && !SessionLoad(server, sessions, clients)) status = 1;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    status = 1;
  }
  Stop(server);
  fs::remove_all(data);
  return status;
}
