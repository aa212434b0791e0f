// SPDX-License-Identifier: MIT
// Attacks on a started secdemo over loopback, each beside a logged-in user or a new visitor,
// each reported against a baseline measured in the same run. Other loopback addresses
// (127.x.y.z) stand for other clients.
//
//   secdemo_attack flood [N]   N cookie-less requests (default 200000) from one client:
//                              resident memory, and the logged-in user's key-ups vs idle
//   secdemo_attack burst [N]   N attacking sessions (default 300) logging in with wrong
//                              passwords, each try a fresh session: the logged-in user's
//                              key-up p50 vs idle
//   secdemo_attack idle [N]    N idle connections (default 12000) from many addresses: a new
//                              visitor's page time vs without
//   secdemo_attack kill [R]    R rounds (default 20) of "Remove User" in the security dialog,
//                              the server killed (SIGKILL) 0-4 ms after: no user half deleted
//   secdemo_attack anon [N]    N anonymous sessions (default 2000): resident memory per session
//                              after the first page, after three key-ups, and once idle
//   secdemo_attack loggedin [N]  N sessions logged in as admin (default 1000), then idle, then
//                              N more while those idle: resident memory per session, at once,
//                              once idle, and over both waves
//   secdemo_attack posts [N]   N posts of 1 MB with 499,000 fields (default 20) to a live
//                              session: their status and the resident memory before, at the
//                              peak and after
//
// The last three run 3 times (KS_BENCH_RUNS) and print medians; with KS_BENCH_BASELINE_SECDEMO
// naming another build of secdemo they run on it too, in turns, and print before/after ratios.
// KS_BENCH_IDLE_SECONDS (default 16) is how long sessions idle before "idle" is measured.
//
// Every probe is bounded in count and time.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/BenchDir.h"
#include "core/uPasswordHash.h"
#include "bench/demo/DemoSession.h"
#include "demo/tests/DemoProcess.h"
#include "platform/data/DB.h"
#include "platform/data/sqlite/SqliteDriver.h"
#include "platform/web/tests/HttpClient.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using demotest::TDemoProcess;
using webtest::THttpClient;
using webtest::THttpReply;
using demoload::Ms;
using demoload::Percentile;
using demoload::RssKiB;

// The n-th address of 127.s.0.0/16 (s: the probe's own block), never 127.0.0.1.
std::string Address(int block, int n) {
  // The last octet runs from 2 to 251, so an address never ends in 0, 1 or 255. Address(1, 300)
  // gives 300 / 250 = 1 and 300 % 250 + 2 = 52, so 127.1.1.52.
  return "127." + std::to_string(block) + "." + std::to_string((n / 250) % 250) + "." +
         std::to_string(n % 250 + 2);
}

// The demo's status label on a page ("logged in", why a login was refused); empty if none.
std::string Status(const std::string& html) {
  static const std::regex label("id=\"lbStatus\"[^>]*>([^<]*)<");
  std::smatch m;
  return std::regex_search(html, m, label) ? std::string(m[1]) : std::string();
}

// One browser session.
class TSession {
 public:
  // An empty `from` becomes a null pointer, so the client is given no source address of its own.
  explicit TSession(uint16_t port, const std::string& from = "")
      : FFrom(from), FClient(port, FFrom.empty() ? nullptr : FFrom.c_str()) {}

  bool Page() {
    THttpReply r = FClient.Load();
    FPage = r.body;
    FStatus = r.status;
    return r.status == 200 && !FClient.Token().empty();
  }
  int LastStatus() const { return FStatus; }
  THttpReply Async(const std::string& control, const std::string& kind, const std::string& values) {
    THttpReply r = FClient.Async(control, kind, values);
    FStatus = r.status;
    return r;
  }
  // A key-up in the name; its round trip in ms, or a negative value on an error.
  double KeyUp(const std::string& name) {
    auto t0 = Clock::now();
    THttpReply r = Async("edName", "keyup", "edName=" + name);
    double ms = Ms(Clock::now() - t0);
    return r.status == 200 && r.body.find("\"updates\"") != std::string::npos ? ms : -1;
  }
  int Submit(const std::string& control, const std::string& values,
             const std::string& kind = web::wire::kKindClick,
             const std::vector<std::string>& params = {}) {
    return FStatus = FClient.Full(control, kind, values, params).status;
  }
  bool Login(const std::string& name, const std::string& password) {
    return Page() && KeyUp(name) >= 0 &&
           Submit("btLogin", "edName=" + name + "&edPass=" + password) == 303 && Page() &&
           FPage.find(">logged in<") != std::string::npos;
  }
  // Submits an event without waiting for its answer.
  void Send(const std::string& control, const std::string& kind, const std::string& values) {
    std::string body = FClient.Page().Post(control, kind, values);
    FClient.Http().SendRaw("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + FClient.Cookie() +
                    "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  const std::string& Html() const { return FPage; }

 private:
  std::string FFrom;
  webtest::TPageClient FClient;
  std::string FPage;
  int FStatus = 0;
};

// What went wrong, by kind ("page 503", "login 500", "no answer"), for the report.
class TErrors {
 public:
  void Add(const std::string& what) {
    std::lock_guard lock(FMu);
    ++FCounts[what];
    ++FTotal;
  }
  int Total() {
    std::lock_guard lock(FMu);
    return FTotal;
  }
  std::string Text() {
    // The lock is held while the whole text is built, so the counts belong together. The map
    // orders the entries by kind, giving for example "2 login 500, 5 page 503".
    std::lock_guard lock(FMu);
    std::string out;
    for (const auto& [what, n] : FCounts) out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    return out.empty() ? "none" : out;
  }

 private:
  // Guards FCounts and FTotal, which the attacking threads update concurrently.
  std::mutex FMu;
  std::map<std::string, int> FCounts;
  int FTotal = 0;
};

// The logged-in user's key-ups, measured for `d` (or until stop).
std::vector<double> KeyUps(TSession& user, Clock::duration d, const std::atomic<bool>* stop = nullptr) {
  // Holds successful round trips only; failed key-ups are dropped. An empty result therefore means
  // that none worked, which Flood() reports as a failing user.
  std::vector<double> out;
  auto end = Clock::now() + d;
  // Time and `stop` are checked only between key-ups, so a slow answer can carry the measurement
  // past its end.
  for (int i = 0; Clock::now() < end && !(stop && *stop); ++i) {
    // Alternating the two texts makes each key-up change the value sent by the one before.
    double ms = user.KeyUp(i % 2 ? "a" : "ab");
    if (ms >= 0) out.push_back(ms);
    // The pause keeps the user from becoming a load himself: with 1 ms round trips he makes at
    // most about 166 key-ups a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return out;
}

// Lifts the soft limit to the hard one, since each idle connection holds a descriptor in this
// process. The server is already running when this is called, so its own limit does not change.
void RaiseDescriptorLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
}

// Four threads send the flood while this thread plays the logged-in user, a watcher samples memory
// and a joiner ends the measurement. Success means that memory peaked under the limit and key-ups
// work afterwards; the latency ratio is only printed.
int Flood(TDemoProcess& server, int n) {
  TSession user(server.Port());
  if (!user.Login("admin", "admin")) throw std::runtime_error("admin did not log in");
  KeyUps(user, std::chrono::milliseconds(300));  // warm-up
  std::vector<double> idle = KeyUps(user, std::chrono::seconds(2));
  long rss0 = RssKiB(server.Pid());

  std::atomic<int> next{0}, ok{0}, refused{0}, failed{0};
  std::atomic<bool> stop{false};
  // Shorter than the 150 s given to the key-up measurement below, so normally the end of the flood
  // stops the measuring, not its own time limit.
  auto deadline = Clock::now() + std::chrono::seconds(120);
  std::vector<std::thread> flood;
  for (int t = 0; t < 4; ++t)
    flood.emplace_back([&] {
      std::unique_ptr<THttpClient> c;
      // Each fetch_add hands out one ticket, so the threads together send at most n requests
      // however unevenly they run.
      while (next.fetch_add(1) < n && Clock::now() < deadline) {
        try {
          if (!c) c = std::make_unique<THttpClient>(server.Port(), "127.0.0.2");
          c->cookie.clear();  // never returned: every request asks for a new session
          int status = c->Request("GET", "/").status;
          (status == 200 ? ok : status == 429 || status == 503 ? refused : failed).fetch_add(1);
        } catch (const std::exception&) {
          failed.fetch_add(1);
          // Drops the broken connection; the next pass opens a new one. Without a failure a thread
          // keeps its connection for all its requests.
          c.reset();
        }
      }
    });
  // Not atomic: once the watcher starts, only it touches the value, and this thread reads it again
  // after joining the watcher.
  long peak = rss0;
  std::thread watch([&] {
    while (!stop) {
      peak = std::max(peak, RssKiB(server.Pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto t0 = Clock::now();
  double seconds = 0;
  // A thread of its own, because this one is busy with key-ups. It takes the time as soon as the
  // last flooding thread ends, then sets `stop`, which ends both the key-ups and the watcher.
  std::thread joiner([&] {
    for (auto& t : flood) t.join();
    seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    stop = true;
  });
  std::vector<double> during = KeyUps(user, std::chrono::seconds(150), &stop);
  // The joiner goes first: it sets `stop`, without which the watcher would not finish, and its end
  // makes `seconds` ready to read.
  joiner.join();
  watch.join();
  std::vector<double> after = KeyUps(user, std::chrono::seconds(1));
  std::printf("session flood: %d cookie-less requests from one client in %.1f s (%d pages, %d "
              "refused (429/503), %d failed)\n",
              ok + refused + failed, seconds, ok.load(), refused.load(), failed.load());
  std::printf("  resident memory: before %.1f MB, peak %.1f MB, after %.1f MB (goal: under 200 MB)\n",
              rss0 / 1024.0, peak / 1024.0, RssKiB(server.Pid()) / 1024.0);
  double p0 = Percentile(idle, 0.5), p1 = Percentile(during, 0.5);
  std::printf("  logged-in user's key-up p50: idle %.2f ms, during the flood %.2f ms (%zu key-ups): "
              "ratio %.2f; after it %s\n",
              p0, p1, during.size(), p1 / p0, after.empty() ? "FAILING" : "working");
  // RssKiB counts in KiB, so the limit is 200 * 1024 = 204800.
  return peak < 200 * 1024 && !after.empty() ? 0 : 1;
}

// Each attacking thread repeats page, key-up and wrong login until told to stop, while this thread
// measures the logged-in user's key-ups before and during it.
int Burst(TDemoProcess& server, int attackers) {
  TSession user(server.Port());
  if (!user.Login("admin", "admin")) throw std::runtime_error("admin did not log in");
  // Warm-up; the result is thrown away so that first requests do not distort the baseline.
  KeyUps(user, std::chrono::milliseconds(300));
  std::vector<double> idle = KeyUps(user, std::chrono::seconds(3));

  std::atomic<bool> stop{false};
  std::atomic<int> tries{0}, refusedAtOnce{0};
  TErrors errors;
  std::vector<std::thread> threads;
  for (int a = 0; a < attackers; ++a)
    threads.emplace_back([&, a] {
      const std::string from = Address(1, a);
      for (int k = 0; !stop; ++k) {
        // Remembers the phase under way, so that an exception is counted under it, for example as
        // "login: " and the message.
        const char* step = "page";
        try {
          TSession s(server.Port(), from);
          if (!s.Page()) {
            errors.Add("page " + std::to_string(s.LastStatus()));
            // A try without a page has no token to log in with. It is counted as an error but not
            // in `tries`.
            continue;
          }
          // An unknown name costs the same hash as a wrong password; one name per try, so no
          // account count grows.
          const std::string name = "intruder" + std::to_string(a) + "x" + std::to_string(k);
          step = "key-up";
          if (s.KeyUp(name) < 0) errors.Add("key-up " + std::to_string(s.LastStatus()));
          step = "login";
          auto t0 = Clock::now();
          int status = s.Submit("btLogin", "edName=" + name + "&edPass=wrong");
          // 303 is the expected answer even though the password is wrong; any other status is an
          // error.
          if (status != 303) errors.Add("login " + std::to_string(status));
          // Told by time alone: an answer in under 2 ms is taken as given without hashing the
          // password.
          if (Ms(Clock::now() - t0) < 2) refusedAtOnce.fetch_add(1);
          tries.fetch_add(1);
        } catch (const std::exception& e) {
          errors.Add(std::string(step) + ": " + e.what());
        }
      }
    });
  long rss0 = RssKiB(server.Pid()), peak = rss0;
  // Separate from `stop`, so that memory is still sampled while the attackers finish their last
  // tries.
  std::atomic<bool> watching{true};
  std::thread watch([&] {
    while (watching) {
      peak = std::max(peak, RssKiB(server.Pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the burst builds up
  // Only tries finished during the measured window count towards the rate. With 100 tries here and
  // 900 after 8 s, it is 100 logins a second.
  int before = tries;
  auto t0 = Clock::now();
  std::vector<double> during = KeyUps(user, std::chrono::seconds(8));
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  int made = tries - before;
  stop = true;
  for (auto& t : threads) t.join();
  watching = false;
  watch.join();
  double p0 = Percentile(idle, 0.5), p1 = Percentile(during, 0.5);
  std::printf("login burst: %d attacking sessions from %d addresses, %.0f wrong logins/s, %d "
              "answered at once (throttled), errors: %s\n",
              attackers, attackers, made / seconds, refusedAtOnce.load(), errors.Text().c_str());
  std::printf("  resident memory: before %.1f MB, peak %.1f MB\n", rss0 / 1024.0, peak / 1024.0);
  std::printf("  logged-in user's key-up: idle p50 %.2f ms p99 %.2f ms; under the burst p50 %.2f ms "
              "p99 %.2f ms (%zu key-ups)\n",
              p0, Percentile(idle, 0.99), p1, Percentile(during, 0.99), during.size());
  std::printf("  ratio: key-up p50 under the burst / idle p50 = %.2f (goal: within 2)\n", p1 / p0);
  return 0;
}

// A new visitor: a fresh connection, his first page.
double Visit(uint16_t port) {
  // Started before the client is built, so the cost of connecting is part of the visit.
  auto t0 = Clock::now();
  THttpClient c(port);
  THttpReply r = c.Request("GET", "/");
  if (r.status != 200) return -1;
  return Ms(Clock::now() - t0);
}

// Compares visits before the flood with visits made while the idle connections are held. The run
// passes when every visit during the flood gets its page; the ratio is only printed.
int IdleFlood(TDemoProcess& server, int n) {
  RaiseDescriptorLimit();
  for (int i = 0; i < 5; ++i) Visit(server.Port());
  std::vector<double> without;
  for (int i = 0; i < 30; ++i) without.push_back(Visit(server.Port()));

  // 200 a address (below the demo's share of 256) from many addresses, then one address past
  // its share.
  std::vector<std::unique_ptr<THttpClient>> idle;
  int failedToOpen = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < n && Clock::now() - t0 < std::chrono::seconds(60); ++i) {
    try {
      idle.push_back(std::make_unique<THttpClient>(server.Port(), Address(2, i / 200).c_str()));
    } catch (const std::exception&) {
      ++failedToOpen;
    }
  }
  int overShare = 0;
  std::vector<std::unique_ptr<THttpClient>> one;
  // With a share of 256, 44 of these 300 connections are above it.
  for (int i = 0; i < 300; ++i) {
    one.push_back(std::make_unique<THttpClient>(server.Port(), "127.3.0.2"));
  }
  // Gives the server time to close the connections it refuses before they are checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (auto& c : one)
    if (c->ClosedNow()) ++overShare;
  std::vector<double> during;
  int failedVisits = 0;
  for (int i = 0; i < 30; ++i) {
    double ms = Visit(server.Port());
    if (ms < 0) ++failedVisits; else during.push_back(ms);
  }
  int closedByServer = 0;
  // Checked after the visits, so connections closed while the visitors were let in are counted
  // too.
  for (auto& c : idle)
    if (c->ClosedNow()) ++closedByServer;
  double p0 = Percentile(without, 0.5), p1 = Percentile(during, 0.5);
  std::printf("idle-connection flood: %zu idle connections opened from %d addresses (%d failed), "
              "%d of them closed by the server to make room; one address past its share: %d of "
              "300 refused\n",
              idle.size(), n / 200, failedToOpen, closedByServer, overShare);
  std::printf("  new visitor's first page: without the flood p50 %.2f ms, during it p50 %.2f ms "
              "(%d of 30 failed): ratio %.2f\n",
              p0, p1, failedVisits, p1 / p0);
  return failedVisits == 0 ? 0 : 1;
}

// --- kill during a user deletion ---

void AddVictims(const fs::path& db, int n) {
  // Writes straight into the database file, before the first server of the run is started. Each
  // victim gets one user row, three permissions and two group memberships; VictimState() expects
  // exactly these numbers, so change both together.
  db::TConnection conn(nullptr);
  conn.SetConnectionString("sqlite:" + (db / "security.db").string());
  for (int i = 0; i < n; ++i) {
    std::string name = "victim" + std::to_string(i);
    conn.ExecSQL("INSERT INTO Users (LoginName, FullName, Password, AccessCount, Enabled) "
                 "VALUES ($1, $2, 'x', 0, 1)",
                 {name, name});
    for (const char* p : {"FullAccess", "Password", "Config"})
      conn.ExecSQL("INSERT INTO UserAccess (Permission, UserName) VALUES ($1, $2)",
                   {std::string(p), name});
    for (const char* g : {"Administrators", "Users"})
      conn.ExecSQL("INSERT INTO GroupMembers (GroupName, UserName) VALUES ($1, $2)",
                   {std::string(g), name});
  }
}

// 0: gone, 1: whole, -1: half deleted.
int VictimState(const fs::path& db, const std::string& name) {
  db::TConnection conn(nullptr);
  conn.SetConnectionString("sqlite:" + (db / "security.db").string());
  auto count = [&](const char* table, const char* column) {
    db::TTable t(nullptr);
    t.SetConnection(&conn);
    t.SetTableName(table);
    t.Open();
    int64_t n = 0;
    // Reads the whole table and counts the rows whose column equals the name.
    for (t.First(); !t.Eof(); t.Next()) n += t.FieldByName(column)->AsString() == name;
    t.Close();
    return n;
  };
  int64_t u = count("Users", "LoginName");
  int64_t p = count("UserAccess", "UserName");
  int64_t g = count("GroupMembers", "UserName");
  if (u == 0 && p == 0 && g == 0) return 0;
  if (u == 1 && p == 3 && g == 2) return 1;
  // Any other mix is a partial deletion: no user row but two permissions left, for example.
  return -1;
}

// The tree item of tvUsers whose caption is `name`.
std::string UserItem(const std::string& html, const std::string& name) {
  static const std::regex id("\"(?:item=)?tvUsers[0-9]+\"");
  std::vector<std::pair<size_t, std::string>> at;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator(); ++it)
    at.emplace_back(static_cast<size_t>(it->position()),
                    std::regex_replace(it->str(), std::regex("[\"]|item="), ""));
  // Each id owns the html up to the next id, and the caption is searched there. The ">" and "<"
  // around the name keep victim1 from matching victim10.
  for (size_t i = 0; i < at.size(); ++i) {
    size_t end = i + 1 < at.size() ? at[i + 1].first : html.size();
    if (html.substr(at[i].first, end - at[i].first).find(">" + name + "<") != std::string::npos)
      return at[i].second;
  }
  return {};
}

int KillDuringDelete(const fs::path& data, int rounds) {
  {
    int code = 0;
    demotest::RunDemo({"--init", "--data", data.string()}, &code);
    if (code != 0) throw std::runtime_error("secdemo --init failed");
  }
  db::RegisterSqliteDriver();
  AddVictims(data, rounds + 1);
  std::mt19937 rng(12345);
  int whole = 0, gone = 0, half = 0, skipped = 0;
  for (int r = 0; r <= rounds; ++r) {
    const std::string victim = "victim" + std::to_string(r);
    const int delayUs = std::uniform_int_distribution<int>(0, 4000)(rng);
    {
      TDemoProcess server(data.string());
      TSession admin(server.Port());
      if (!admin.Login("admin", "admin")) throw std::runtime_error("admin did not log in");
      admin.Async("btPermissions", "click", "");
      admin.Page();
      std::string item = UserItem(admin.Html(), victim);
      // A tree click is a full submit of the page, with the item as the event's parameter.
      int clicked = item.empty() ? 0 : admin.Submit("tvUsers", "", web::wire::kKindItem,
                                                      {web::wire::kParamItem + item});
      if (clicked != 303) {
        if (getenv("KS_DEBUG")) std::cerr << "item '" << item << "' " << clicked << "\n";
        ++skipped;
        continue;
      }
      admin.Page();  // the page after the click, with its token
      if (r == 0) {
        // The first round is not killed: it shows the deletion goes through at all.
        int a = admin.Submit("btRemove", "");
        if (a != 303 || VictimState(data, victim) != 0)
          throw std::runtime_error("\"Remove User\" did not delete " + victim + ": " +
                                   std::to_string(a));
        continue;
      }
      admin.Send("btRemove", "click", "");
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      kill(server.Pid(), SIGKILL);
    }
    switch (VictimState(data, victim)) {
      case 0: ++gone; break;
      case 1: ++whole; break;
      default: ++half; break;
    }
  }
  std::printf("kill during a user deletion: %d rounds, killed 0-4 ms after \"Remove User\": %d "
              "deleted whole, %d left whole, %d half deleted%s\n",
              rounds, gone, whole, half, skipped ? (" (" + std::to_string(skipped) + " skipped)").c_str() : "");
  return half == 0 && skipped == 0 ? 0 : 1;
}

// --- memory per session ---

// A probe's figures by name, for the medians over runs.
using TFigures = std::map<std::string, double>;

// Runs job(i) for i in [0, n) on `threads` threads; the number of jobs that returned false.
template <class F>
int ForAll(int n, int threads, F job) {
  std::atomic<int> next{0}, failed{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < n;) {
        try {
          if (!job(i)) failed.fetch_add(1);
        } catch (const std::exception&) {
          failed.fetch_add(1);
        }
      }
    });
  for (auto& t : pool) t.join();
  return failed;
}

// The server's resident memory once it has settled (the reaper and the allocator caught up).
long SettledRssKiB(pid_t pid) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  return RssKiB(pid);
}

// How long an idle session waits before it counts as idle here: past the time after which the
// server drops what it keeps for rendering.
std::chrono::seconds IdleWait() {
  const char* s = getenv("KS_BENCH_IDLE_SECONDS");
  return std::chrono::seconds(s ? atoi(s) : 16);
}

double PerSessionKiB(long before, long after, int n) {
  return n > 0 ? static_cast<double>(after - before) / n : 0;
}

// A session kept as its cookie and its page's fields, with no connection held in between.
struct TKeptSession {
  std::string Cookie;
  webtest::TPageFields Page;
};

int AnonSessions(TDemoProcess& server, int n, TFigures& f) {
  const uint16_t port = server.Port();
  auto firstPage = [port](int i, TKeptSession& k) {
    THttpClient c(port, Address(4, i / 200).c_str());
    THttpReply r = c.Request("GET", "/");
    k = {c.cookie, webtest::TPageFields::Of(r.body)};
    return r.status == 200 && !k.Page.Token().empty();
  };
  auto keyUps = [port](int i, TKeptSession& k) {
    THttpClient c(port, Address(4, i / 200).c_str());
    c.cookie = k.Cookie;
    for (const char* name : {"a", "ab", "abc"}) {
      THttpReply r = c.Request("POST", "/", k.Page.Post("edName", "keyup", std::string("edName=") + name),
                               webtest::TPageClient::AsyncHeader());
      if (r.status != 200 || r.body.find("\"updates\"") == std::string::npos) return false;
    }
    return true;
  };
  // Warm-up: the first sessions open the databases and fill the process's caches.
  std::vector<TKeptSession> warm(50);
  ForAll(50, 4, [&](int i) { return firstPage(200000 + i, warm[i]) && keyUps(200000 + i, warm[i]); });
  long rss0 = SettledRssKiB(server.Pid());
  std::vector<TKeptSession> kept(n);
  int failedPages = ForAll(n, 8, [&](int i) { return firstPage(i, kept[i]); });
  long rss1 = SettledRssKiB(server.Pid());
  int failedPosts = ForAll(n, 8, [&](int i) { return keyUps(i, kept[i]); });
  long rss2 = SettledRssKiB(server.Pid());
  std::this_thread::sleep_for(IdleWait());
  long rss3 = SettledRssKiB(server.Pid());
  std::printf("anonymous sessions: %d (%d first pages failed, %d with failed key-ups)\n", n,
              failedPages, failedPosts);
  std::printf("  resident memory: before %.1f MB, after the first pages %.1f MB, after three "
              "key-ups each %.1f MB, idle %lld s later %.1f MB\n",
              rss0 / 1024.0, rss1 / 1024.0, rss2 / 1024.0,
              static_cast<long long>(IdleWait().count()), rss3 / 1024.0);
  std::printf("  per session: first page %.2f KiB (goal 4), after the key-ups %.2f KiB, idle "
              "%.2f KiB (goal 16)\n",
              PerSessionKiB(rss0, rss1, n), PerSessionKiB(rss0, rss2, n),
              PerSessionKiB(rss0, rss3, n));
  f["KiB per anonymous session, first page"] = PerSessionKiB(rss0, rss1, n);
  f["KiB per anonymous session, after three key-ups"] = PerSessionKiB(rss0, rss2, n);
  f["KiB per anonymous session, idle"] = PerSessionKiB(rss0, rss3, n);
  return failedPages == 0 && failedPosts == 0 ? 0 : 1;
}

int LoggedInSessions(TDemoProcess& server, int n, TFigures& f) {
  const uint16_t port = server.Port();
  TErrors errors;
  auto login = [port, &errors](int i) {
    TSession s(port, Address(5, i / 200));
    if (!s.Page()) return errors.Add("page " + std::to_string(s.LastStatus())), false;
    if (s.KeyUp("admin") < 0) return errors.Add("key-up " + std::to_string(s.LastStatus())), false;
    int status = s.Submit("btLogin", "edName=admin&edPass=admin");
    if (status != 303) return errors.Add("login " + std::to_string(status)), false;
    if (!s.Page() || s.Html().find(">logged in<") == std::string::npos)
      return errors.Add("page after the login " + std::to_string(s.LastStatus()) + " (\"" +
                        Status(s.Html()) + "\")"),
             false;
    return true;
  };
  ForAll(20, 4, [&](int i) { return login(100000 + i); });
  long rss0 = SettledRssKiB(server.Pid());
  auto t0 = Clock::now();
  int failed = ForAll(n, 16, login);
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  long rss1 = SettledRssKiB(server.Pid());
  std::this_thread::sleep_for(IdleWait());
  long rss2 = SettledRssKiB(server.Pid());
  // A second wave arrives while the first idles: what the first freed serves it.
  failed += ForAll(n, 16, [&](int i) { return login(n + i); });
  std::this_thread::sleep_for(IdleWait());
  long rss3 = SettledRssKiB(server.Pid());
  std::printf("logged-in sessions: %d in %.1f s (%.0f logins/s, %d failed: %s), then %d more\n",
              n, seconds, n / seconds, failed, errors.Text().c_str(), n);
  std::printf("  resident memory: before %.1f MB, after the logins %.1f MB, idle %lld s later "
              "%.1f MB, after the second wave idle %.1f MB\n",
              rss0 / 1024.0, rss1 / 1024.0, static_cast<long long>(IdleWait().count()),
              rss2 / 1024.0, rss3 / 1024.0);
  std::printf("  per session: at once %.2f KiB, idle %.2f KiB, over both waves idle %.2f KiB "
              "(goal 16); %d sessions would take %.2f GB\n",
              PerSessionKiB(rss0, rss1, n), PerSessionKiB(rss0, rss2, n),
              PerSessionKiB(rss0, rss3, 2 * n), 100000,
              PerSessionKiB(rss0, rss3, 2 * n) * 100000 / 1024 / 1024);
  f["KiB per logged-in session, at once"] = PerSessionKiB(rss0, rss1, n);
  f["KiB per logged-in session, idle"] = PerSessionKiB(rss0, rss2, n);
  f["KiB per logged-in session, two waves idle"] = PerSessionKiB(rss0, rss3, 2 * n);
  f["MB of all logged-in sessions, idle"] = (rss3 - rss0) / 1024.0;
  return failed == 0 ? 0 : 1;
}

// n posts of `body` to the user's session, four at a time: their statuses and the server's
// resident memory at the peak and once settled.
struct TPostFlood {
  std::string Answers;
  long Peak = 0, After = 0;
};
TPostFlood FloodPosts(TDemoProcess& server, TSession& user, int n, const std::string& body) {
  TPostFlood out;
  out.Peak = RssKiB(server.Pid());
  std::atomic<bool> watching{true};
  std::thread watch([&] {
    while (watching) {
      out.Peak = std::max(out.Peak, RssKiB(server.Pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::map<int, int> statuses;
  std::mutex mu;
  ForAll(n, 4, [&](int) {
    int status = user.Async("edName", "keyup", body).status;
    std::lock_guard lock(mu);
    ++statuses[status];
    return true;
  });
  watching = false;
  watch.join();
  out.After = SettledRssKiB(server.Pid());
  for (auto [status, count] : statuses)
    out.Answers += (out.Answers.empty() ? "" : ", ") + std::to_string(count) + "x " +
                   std::to_string(status);
  return out;
}

int LargePosts(TDemoProcess& server, int n, TFigures& f) {
  TSession user(server.Port());
  if (!user.Page()) throw std::runtime_error("no first page");
  user.KeyUp("a");  // the session lives from now on
  long rss0 = SettledRssKiB(server.Pid());
  // 499,000 empty fields; then 3,990 fields of 250 bytes, within the field limit.
  std::string tiny, wide;
  while (tiny.size() + 2 < 998000) tiny += "a&";
  for (int i = 0; wide.size() < 998000; ++i)
    wide += "f" + std::to_string(i) + "=" + std::string(250 - std::to_string(i).size(), 'x') + "&";
  TPostFlood a = FloodPosts(server, user, n, tiny);
  TPostFlood b = FloodPosts(server, user, n, wide);
  bool works = user.KeyUp("ab") >= 0;
  std::printf("large posts to a live session (%s afterwards):\n", works ? "it works on" : "it FAILS");
  std::printf("  %d posts of %.2f MB with %zu fields: answered %s; resident memory before %.1f "
              "MB, peak %.1f MB, after %.1f MB: %.1f MB kept (goal: a few)\n",
              n, tiny.size() / 1e6, tiny.size() / 2, a.Answers.c_str(), rss0 / 1024.0,
              a.Peak / 1024.0, a.After / 1024.0, (a.After - rss0) / 1024.0);
  std::printf("  %d posts of %.2f MB with %zu fields: answered %s; peak %.1f MB, after %.1f MB: "
              "%.1f MB kept\n",
              n, wide.size() / 1e6, std::count(wide.begin(), wide.end(), '&'), b.Answers.c_str(),
              b.Peak / 1024.0, b.After / 1024.0, (b.After - rss0) / 1024.0);
  f["MB peak during posts of 499,000 fields"] = a.Peak / 1024.0;
  f["MB kept after posts of 499,000 fields"] = (a.After - rss0) / 1024.0;
  f["MB peak during posts of 4,000 wide fields"] = b.Peak / 1024.0;
  f["MB kept after posts of 4,000 wide fields"] = (b.After - rss0) / 1024.0;
  return works ? 0 : 1;
}
// Past this many logged-in sessions a wave, a verify at the default cost would make the probe
// take hours.
constexpr int kManyLogins = 5000;

// The form's component of that name, anywhere in a form file's tree.
nlohmann::json* FindComponent(nlohmann::json& j, const std::string& name) {
  if (j.is_object()) {
    if (j.value("name", "") == name) return &j;
    for (auto& [key, value] : j.items())
      if (auto* found = FindComponent(value, name)) return found;
  } else if (j.is_array()) {
    for (auto& value : j)
      if (auto* found = FindComponent(value, name)) return found;
  }
  return nullptr;
}

// A data folder where the administrator's password and the user binding are at the lowest
// Argon2id cost, so that a login costs microseconds rather than the default's milliseconds.
void CheapLogins(const fs::path& data) {
  int code = 0;
  demotest::RunDemo({"--init", "--data", data.string()}, &code);
  if (code != 0) throw std::runtime_error("secdemo --init failed");
  std::ifstream in(KS_DEMO_FORM);
  nlohmann::json form = nlohmann::json::parse(in);
  nlohmann::json* manager = FindComponent(form, "vixSecurityManager1");
  if (!manager) throw std::runtime_error("the demo's form has no vixSecurityManager1");
  const sec::THashCost cost{sec::MinHashMemoryKiB(), sec::MinHashIterations()};
  auto& binding = (*manager)["properties"]["UserBindary"];
  binding["HashMemoryKiB"] = cost.MemoryKiB;
  binding["HashIterations"] = cost.Iterations;
  fs::create_directories(data / "forms");
  std::ofstream(data / "forms" / "Unit2.json") << form.dump(1);
  db::RegisterSqliteDriver();
  db::TConnection conn(nullptr);
  conn.SetConnectionString("sqlite:" + (data / "security.db").string());
  conn.ExecSQL("UPDATE Users SET Password = $1 WHERE LoginName = 'admin'",
               {sec::HashPassword("admin", cost)});
}

// Runs a memory probe KS_BENCH_RUNS times (default 3), each time also on the server program
// KS_BENCH_BASELINE_SECDEMO names (another build, for a before and after in one run), in
// turns; prints the medians and their ratios.
int MemoryProbe(const std::string& mode, int n, const fs::path& data) {
  std::vector<std::pair<std::string, std::string>> programs;
  if (const char* base = getenv("KS_BENCH_BASELINE_SECDEMO")) programs.emplace_back("baseline", base);
  programs.emplace_back("this build", SECDEMO);
  const int runs = getenv("KS_BENCH_RUNS") ? std::max(1, atoi(getenv("KS_BENCH_RUNS"))) : 3;
  std::map<std::string, std::vector<TFigures>> figures;
  int status = 0;
  for (int r = 0; r < runs; ++r)
    for (const auto& [label, program] : programs) {
      std::printf("-- %s, run %d of %d\n", label.c_str(), r + 1, runs);
      fs::remove_all(data);
      fs::create_directories(data);
      std::vector<std::string> args{"--log-file", (data / "secdemo.log").string()};
      if (mode == "loggedin" && n > kManyLogins) {
        CheapLogins(data);
        // Both waves stay, however long the logins take.
        args.insert(args.end(), {"--forms", (data / "forms").string(), "--session-timeout", "600"});
      }
      TDemoProcess server(data.string(), args, program);
      TFigures f;
      if (mode == "anon") status |= AnonSessions(server, n ? std::min(n, 200000) : 2000, f);
      if (mode == "loggedin") status |= LoggedInSessions(server, n ? std::min(n, 200000) : 1000, f);
      if (mode == "posts") status |= LargePosts(server, n ? std::min(n, 1000) : 20, f);
      figures[label].push_back(f);
    }
  std::printf("medians of %d runs:\n", runs);
  for (const auto& entry : figures["this build"][0]) {
    const std::string& name = entry.first;  // clang captures no structured binding
    auto median = [&](const std::string& label) {
      std::vector<double> v;
      for (const TFigures& f : figures[label]) v.push_back(f.at(name));
      return Percentile(v, 0.5);
    };
    double now = median("this build");
    if (figures.count("baseline")) {
      double before = median("baseline");
      std::printf("  %s: baseline %.2f, this build %.2f (ratio %.2f)\n", name.c_str(), before, now,
                  before != 0 ? now / before : 0.0);
    } else {
      std::printf("  %s: %.2f\n", name.c_str(), now);
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  int n = argc > 2 ? std::max(1, std::stoi(argv[2])) : 0;
  signal(SIGPIPE, SIG_IGN);
  fs::path data = bench::Parent() / ("secdemo-attack-" + std::to_string(getpid()));
  fs::remove_all(data);
  int status = 2;
  try {
    if (mode == "kill") {
      status = KillDuringDelete(data, n ? std::min(n, 200) : 20);
    } else if (mode == "anon" || mode == "loggedin" || mode == "posts") {
      status = MemoryProbe(mode, n, data);
    } else if (mode == "flood" || mode == "burst" || mode == "idle") {
      // The logs go to a file: nobody reads the server's output pipe once it serves, and a
      // full pipe would stop every request that logs.
      fs::create_directories(data);
      TDemoProcess server(data.string(), {"--log-file", (data / "secdemo.log").string()});
      if (mode == "flood") status = Flood(server, n ? std::min(n, 1000000) : 200000);
      if (mode == "burst") status = Burst(server, n ? std::min(n, 1000) : 300);
      if (mode == "idle") status = IdleFlood(server, n ? std::min(n, 18000) : 12000);
    } else {
      std::cerr << "usage: secdemo_attack flood|burst|idle|kill|anon|loggedin|posts [N]\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    status = 1;
  }
  fs::remove_all(data);
  return status;
}
