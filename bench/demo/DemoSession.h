// SPDX-License-Identifier: MIT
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

// The loopback address load client k connects from, so that each stands for a browser of its
// own: from one address, the server's cap on sessions per address (1,000) refuses new ones
// within a long run.
inline std::string ClientAddress(int k) {
  return "127.0." + std::to_string(1 + k / 250) + "." + std::to_string(2 + k % 250);
}

class TSession {
 public:
  // source: the address to connect from (its text must outlive the session); nullptr: any.
  explicit TSession(uint16_t port, const char* source = nullptr) : FClient(port, source) {}

  bool Page() {
    THttpReply r = FClient.Load();
    FStatus = r.status;
    FRefusal = r.status == 200 ? std::string() : r.body.substr(0, 120);
    return r.status == 200 && !FClient.Token().empty();
  }
  // A key-up in the name; its round trip in ms, or a negative value on an error.
  double KeyUp(const std::string& name) {
    auto t0 = Clock::now();
    THttpReply r = FClient.Async("edName", web::wire::kKindKeyUp, "edName=" + name);
    FStatus = r.status;
    double ms = Ms(Clock::now() - t0);
    return r.status == 200 && r.body.find("\"updates\"") != std::string::npos ? ms : -1;
  }
  bool Submit(const std::string& control, const std::string& values, const char* expect) {
    THttpReply r = FClient.Full(control, web::wire::kKindClick, values);
    FStatus = r.status;
    if (r.status != 303) return false;
    THttpReply p = FClient.Load();
    FStatus = p.status;
    return p.status == 200 && p.body.find(expect) != std::string::npos;
  }

 private:
  webtest::TPageClient FClient;
  int FStatus = 0;
  std::string FRefusal;

 public:
  int LastStatus() const { return FStatus; }  // of the last reply read
  // The start of the page's body when it was refused, to tell whose refusal it was.
  const std::string& Refusal() const { return FRefusal; }
};

// The demo load's session: the page, a key-up, the admin's login at the default hash cost,
// ten key-ups (their round trips appended to keyups) and the logout. True when all went well.
// why, when given, receives the step that failed and the status it got ("login 429"), or the
// error raised.
inline bool RunDemoSession(uint16_t port, std::vector<double>& keyups, std::string* why = nullptr,
                           const char* source = nullptr) {
  const char* step = "page";
  try {
    TSession s(port, source);
    auto failed = [&] {
      if (why) {
        *why = std::string(step) + " " + std::to_string(s.LastStatus());
        // The refusal's words, without markup: the server's error page or the proxy's.
        static const std::regex tags("<[^>]*>|\\s+");
        const std::string words = std::regex_replace(s.Refusal(), tags, " ");
        if (!words.empty()) *why += " (" + words.substr(0, 60) + ")";
      }
      return false;
    };
    if (!s.Page()) return failed();
    step = "key-up";
    if (s.KeyUp("admin") < 0) return failed();
    step = "login";
    if (!s.Submit("btLogin", "edName=admin&edPass=admin", ">logged in<")) return failed();
    step = "key-up";
    for (int k = 0; k < 10; ++k) {
      double ms = s.KeyUp(k % 2 ? "admin" : "admi");
      if (ms < 0) return failed();
      keyups.push_back(ms);
    }
    step = "logout";
    return s.Submit("btLogout", "", ">logged out<") || failed();
  } catch (const std::exception& e) {
    if (why) *why = std::string(step) + ": " + e.what();
    return false;
  }
}

}  // namespace demoload
