// SPDX-License-Identifier: MIT
// The demo load through HAProxy (deploy/haproxy.cfg) over 1, 2 and 4 secdemo servers sharing
// one PostgreSQL database: sessions that load the page, log in at the default hash cost, fire
// ten key-ups and log out. Prints completed sessions per second relative to one server (the
// baseline, measured in the same run) and the key-up round trips.
//
// Each server is pinned to cores of its own (--cores-per-server, default 3) among those this
// program may use, as if it were a machine of that size; the load client and the proxy share
// the cores left over. The clients
// grow with the servers (--clients-per-server, default 8), so each server sees the same load.
//
// Usage: secdemo_cluster_load SECDEMO HAPROXY_CFG [--servers 1,2,4] [--seconds 8]
//                             [--clients-per-server 8] [--cores-per-server 3]
// KS_PG_URI names the PostgreSQL server (bench/cluster/run starts a throwaway one).
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/BenchDir.h"
#include "bench/demo/DemoSession.h"
#include "platform/data/DB.h"
#include "platform/data/postgres/PostgresDriver.h"
#include "platform/web/tests/HttpClient.h"

namespace {

namespace fs = std::filesystem;
using demoload::Clock;
using demoload::Percentile;

using webtest::FreePort;

// The cores this process may use (its affinity: taskset, a container's cpuset), in order.
std::vector<int> AffinityCores() {
  std::vector<int> cores;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cores.push_back(c);
  return cores;
}

// cores[from, from + count) as a set.
cpu_set_t Cores(const std::vector<int>& cores, size_t from, size_t count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (size_t i = from; i < from + count && i < cores.size(); ++i) CPU_SET(cores[i], &set);
  return set;
}

// Starts a program on the given cores (none: anywhere) with its output to /dev/null.
pid_t Spawn(const std::vector<std::string>& args, const cpu_set_t* cores,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (cores) sched_setaffinity(0, sizeof *cores, cores);
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Whether the proxy sends new sessions to every one of the n servers, i.e. has checked each and
// counts it up. Asking for a server by its cookie is no proof: the proxy keeps sending a
// session to its own server while it counts that server down, so a run could begin while new
// sessions are turned away (503) until the checks pass, as one run in eleven did.
bool TakesNewSessions(uint16_t proxy, int n) {
  std::set<std::string> seen;
  for (int attempt = 0; attempt < 4 * n && static_cast<int>(seen.size()) < n; ++attempt) {
    try {
      webtest::THttpClient c(proxy);
      webtest::THttpReply r = c.Request("GET", "/");
      const size_t tilde = c.cookie.find('~');
      if (r.status != 200 || c.cookie.rfind("KSSESSION=", 0) != 0 || tilde == std::string::npos)
        return false;
      seen.insert(c.cookie.substr(0, tilde));
    } catch (const std::exception&) {
      return false;
    }
  }
  return static_cast<int>(seen.size()) == n;
}

// CPU seconds a process has used so far (user and system).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i)
    if (i == 14 || i == 15) ticks += std::stod(f);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double SelfCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct TResult {
  int servers = 0;
  int clients = 0;
  double perSecond = 0;
  int errors = 0;
  double p50 = 0, p99 = 0;
  // Cores kept busy on average: by the servers together, the proxy, this client.
  double serverCores = 0, proxyCores = 0, clientCores = 0, databaseCores = 0;
  // Database connections of the servers, on average: running a statement, and of those
  // waiting for a lock (a row another session is writing).
  double dbActive = 0, dbLockWaits = 0;
  std::string failures;  // "; N at <step> <status>" for each kind
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: secdemo_cluster_load SECDEMO HAPROXY_CFG [--servers 1,2,4] "
                 "[--seconds 8] [--clients-per-server 8] [--cores-per-server 3]\n";
    return 2;
  }
  const std::string secdemo = argv[1], cfgTemplate = argv[2];
  std::vector<int> counts = {1, 2, 4};
  int seconds = 8, clientsPerServer = 8, coresPerServer = 3;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--servers") {
      counts.clear();
      std::stringstream in(v);
      for (std::string n; std::getline(in, n, ',');) counts.push_back(std::max(1, std::stoi(n)));
    }
    if (a == "--seconds") seconds = std::clamp(std::stoi(v), 1, 120);
    if (a == "--clients-per-server") clientsPerServer = std::clamp(std::stoi(v), 1, 64);
    if (a == "--cores-per-server") coresPerServer = std::max(0, std::stoi(v));
  }
  const char* pg = std::getenv("KS_PG_URI");
  if (!pg || !*pg) {
    std::cerr << "KS_PG_URI is not set (bench/cluster/run starts a PostgreSQL server)\n";
    return 1;
  }
  // Servers, proxy and client share out the cores this program was given, never others.
  const std::vector<int> given = AffinityCores();
  const int hw = static_cast<int>(given.size());
  const int maxServers = *std::max_element(counts.begin(), counts.end());
  // Pinned only when the largest run leaves at least two cores for the client and the proxy.
  const bool pinned = coresPerServer > 0 && maxServers * coresPerServer + 2 <= hw;
  const int clientFrom = pinned ? maxServers * coresPerServer : 0;
  cpu_set_t clientCores = Cores(given, static_cast<size_t>(clientFrom),
                                static_cast<size_t>(hw - clientFrom));
  if (pinned) sched_setaffinity(0, sizeof clientCores, &clientCores);

  db::RegisterPostgresDriver();
  const std::string name = "cluster_load_" + std::to_string(getpid());
  const std::string admin = pg;
  const std::string uri = admin.substr(0, admin.rfind('/') + 1) + name;
  auto exec = [&](const std::string& sql) {
    db::TConnection c(nullptr);
    c.SetConnectionString(admin);
    c.ExecSQL(sql);
  };
  fs::path work = bench::Parent() / name;
  fs::create_directories(work);
  int status = 0;
  std::vector<TResult> results;
  try {
    exec("CREATE DATABASE " + name);
    const std::vector<std::string> dbArgs = {"--security-db", uri, "--contacts-db", uri,
                                             "--data", (work / "data").string()};
    std::vector<std::string> init = {secdemo, "--init"};
    init.insert(init.end(), dbArgs.begin(), dbArgs.end());
    int st = 0;
    waitpid(Spawn(init, nullptr), &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) throw std::runtime_error("secdemo --init failed");
    std::ifstream in(cfgTemplate);
    std::stringstream base;
    base << in.rdbuf();
    if (base.str().empty()) throw std::runtime_error("cannot read " + cfgTemplate);

    for (int n : counts) {
      std::vector<pid_t> servers;
      std::string cfg = base.str();
      for (int i = 0; i < n; ++i) {
        uint16_t port = FreePort();
        std::vector<std::string> args = {secdemo, "--port", std::to_string(port),
                                         "--trusted-proxy", "127.0.0.1"};
        args.insert(args.end(), dbArgs.begin(), dbArgs.end());
        cpu_set_t mine = Cores(given, static_cast<size_t>(i * coresPerServer),
                               static_cast<size_t>(coresPerServer));
        servers.push_back(Spawn(args, pinned ? &mine : nullptr));
        cfg += "    server s" + std::to_string(i + 1) + " 127.0.0.1:" + std::to_string(port) +
               " cookie s" + std::to_string(i + 1) + "\n";
      }
      std::string cfgFile = (work / "haproxy.cfg").string();
      std::ofstream(cfgFile) << cfg;
      uint16_t proxy = FreePort();
      // Debian's place for it, which a user's PATH may lack.
      pid_t haproxy = Spawn({"/usr/sbin/haproxy", "-f", cfgFile}, pinned ? &clientCores : nullptr,
                            {{"KS_PROXY_BIND", "127.0.0.1:" + std::to_string(proxy)}});
      auto end = Clock::now() + std::chrono::seconds(30);
      while (!TakesNewSessions(proxy, n)) {
        if (Clock::now() > end) throw std::runtime_error("the servers did not come up");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }

      // Clients run whole sessions until the time is up; sessions begun by then are finished.
      const int clients = clientsPerServer * n;
      std::atomic<bool> running{true};
      std::atomic<int> done{0}, errors{0};
      std::mutex mu;
      std::vector<double> keyups;
      std::map<std::string, int> reasons;  // of the failed sessions
      std::vector<std::thread> threads;
      auto cpuOf = [&] {
        double sum = 0;
        for (pid_t p : servers) sum += CpuSeconds(p);
        return sum;
      };
      // The database's share: its server processes that serve this database (those that
      // live through the run; the servers keep their connections pooled).
      auto backends = [&] {
        std::vector<pid_t> pids;
        db::TConnection c(nullptr);
        c.SetConnectionString(admin);
        db::TQuery q(nullptr);
        q.SetConnection(&c);
        q.SetSQL("SELECT pid FROM pg_stat_activity WHERE datname = '" + name + "'");
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
          pids.push_back(static_cast<pid_t>(q.FieldByName("pid")->AsInteger()));
        return pids;
      };
      // Warm-up: every server has its database connections before the counting starts.
      {
        std::vector<std::thread> warm;
        for (int c = 0; c < clientsPerServer * n; ++c)
          warm.emplace_back([&, c] {
            const std::string from = demoload::ClientAddress(c);
            std::vector<double> ignored;
            demoload::RunDemoSession(proxy, ignored, nullptr, from.c_str());
          });
        for (auto& t : warm) t.join();
      }
      const std::vector<pid_t> database = backends();
      auto databaseCpu = [&] {
        double sum = 0;
        for (pid_t p : database) sum += CpuSeconds(p);
        return sum;
      };
      const double server0 = cpuOf(), proxy0 = CpuSeconds(haproxy), client0 = SelfCpuSeconds(),
                   database0 = databaseCpu();
      auto t0 = Clock::now();
      for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
          const std::string from = demoload::ClientAddress(c);
          std::vector<double> mine;
          std::map<std::string, int> why;
          while (running) {
            std::string reason;
            if (demoload::RunDemoSession(proxy, mine, &reason, from.c_str())) {
              done.fetch_add(1);
            } else {
              errors.fetch_add(1);  // counted, without turning the client into a busy loop
              ++why[reason];
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
          }
          std::lock_guard lock(mu);
          keyups.insert(keyups.end(), mine.begin(), mine.end());
          for (auto& [k, v] : why) reasons[k] += v;
        });
      double active = 0, waits = 0;
      int samples = 0;
      {
        db::TConnection c(nullptr);
        c.SetConnectionString(admin);
        db::TQuery q(nullptr);
        q.SetConnection(&c);
        q.SetSQL("SELECT count(*) FILTER (WHERE state = 'active') AS a, count(*) FILTER (WHERE "
                 "wait_event_type = 'Lock') AS w FROM pg_stat_activity WHERE datname = '" +
                 name + "' AND pid <> pg_backend_pid()");
        for (auto until = Clock::now() + std::chrono::seconds(seconds); Clock::now() < until;) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          q.Open();
          active += static_cast<double>(q.FieldByName("a")->AsInteger());
          waits += static_cast<double>(q.FieldByName("w")->AsInteger());
          q.Close();
          ++samples;
        }
      }
      running = false;
      for (auto& t : threads) t.join();
      double took = std::chrono::duration<double>(Clock::now() - t0).count();
      results.push_back({n, clients, done.load() / took, errors.load(), Percentile(keyups, 0.5),
                         Percentile(keyups, 0.99), (cpuOf() - server0) / took,
                         (CpuSeconds(haproxy) - proxy0) / took,
                         (SelfCpuSeconds() - client0) / took, (databaseCpu() - database0) / took,
                         active / std::max(1, samples), waits / std::max(1, samples), ""});
      Stop(haproxy);
      for (pid_t p : servers) Stop(p);
      if (errors.load() > 0) status = 1;
      for (auto& [why, n] : reasons) results.back().failures += "; " + std::to_string(n) + " at " + why;
    }
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    status = 1;
  }
  try {
    exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  } catch (const std::exception&) {
  }
  fs::remove_all(work);

  std::printf("demo sessions through HAProxy, %d s per run, %s\n", seconds,
              pinned ? (std::to_string(coresPerServer) + " cores per server, client and proxy on " +
                        std::to_string(hw - clientFrom) + " others")
                           .c_str()
                     : "servers not pinned");
  for (const TResult& r : results) {
    double base = results.front().perSecond;
    std::printf(
        "  %d server%s, %3d clients: %7.1f sessions/s = %.2f x %d server%s; key-up p50 %.2f ms, "
        "p99 %.2f ms; %d errors%s\n"
        "      cores busy: servers %.1f (%.1f each), database %.1f, proxy %.1f, client %.1f; "
        "database statements running %.1f, waiting for a lock %.1f\n",
        r.servers, r.servers == 1 ? " " : "s", r.clients, r.perSecond,
        base > 0 ? r.perSecond / base : 0.0, results.front().servers,
        results.front().servers == 1 ? "" : "s", r.p50, r.p99, r.errors, r.failures.c_str(),
        r.serverCores,
        r.serverCores / r.servers, r.databaseCores, r.proxyCores, r.clientCores, r.dbActive,
        r.dbLockWaits);
  }
  return status;
}
