#pragma once
// One browser session on the demo for the load programs: the page, asynchronous key-ups and
// full submits over a real HTTP client, counting what went wrong instead of stopping.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/web/tests/PageClient.h"

namespace demoload {

using Clock = std::chrono::steady_clock;
using webtest::THttpClient;
using webtest::THttpReply;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i =
      std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// The resident memory of a process, from /proc; -1 when it is gone.
inline long RssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

class TSession {
 public:
  explicit TSession(uint16_t port) : FClient(port) {}

  bool Page() {
    THttpReply r = FClient.Load();
    return r.status == 200 && !FClient.Token().empty();
  }
  // A key-up in the name; its round trip in ms, or a negative value on an error.
  double KeyUp(const std::string& name) {
    auto t0 = Clock::now();
    THttpReply r = FClient.Async("edName", web::wire::kKindKeyUp, "edName=" + name);
    double ms = Ms(Clock::now() - t0);
    return r.status == 200 && r.body.find("\"updates\"") != std::string::npos ? ms : -1;
  }
  bool Submit(const std::string& control, const std::string& values, const char* expect) {
    THttpReply r = FClient.Full(control, web::wire::kKindClick, values);
    if (r.status != 303) return false;
    THttpReply p = FClient.Load();
    return p.status == 200 && p.body.find(expect) != std::string::npos;
  }

 private:
  webtest::TPageClient FClient;
};

// The demo load's session: the page, a key-up, the admin's login at the default hash cost,
// ten key-ups (their round trips appended to keyups) and the logout. True when all went well.
inline bool RunDemoSession(uint16_t port, std::vector<double>& keyups) {
  try {
    TSession s(port);
    bool ok = s.Page() && s.KeyUp("admin") >= 0 &&
              s.Submit("btLogin", "edName=admin&edPass=admin", ">logged in<");
    for (int k = 0; ok && k < 10; ++k) {
      double ms = s.KeyUp(k % 2 ? "admin" : "admi");
      if (ms < 0)
        ok = false;
      else
        keyups.push_back(ms);
    }
    return ok && s.Submit("btLogout", "", ">logged out<");
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace demoload
