#pragma once
// TvixLoginThrottle: the failed password checks of the whole process, counted per account and
// per client address. Past a number of free failures, each further failure makes that account
// (or address) wait a growing delay before its password is checked again; a check asked for
// during the wait is refused at once, so it holds no thread and costs no hash.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sec {

struct TvixLoginThrottleSettings {
  bool Enabled = false;
  int FreeFailuresPerAccount = 5;
  int FreeFailuresPerAddress = 20;
  // The first wait; each further failure doubles it, up to the longest.
  int64_t FirstDelayMs = 1000;
  int64_t LongestDelayMs = 60000;
};

class TvixLoginThrottle {
 public:
  using TClock = std::chrono::steady_clock;

  // The one of the process: an attacker opening a fresh session for every try meets it too.
  static TvixLoginThrottle& Shared();

  // How long the account or the address must still wait; zero when a check may run now.
  std::chrono::milliseconds Wait(const std::string& account, const std::string& address,
                                 TClock::time_point now = TClock::now());
  void Failed(const std::string& account, const std::string& address,
              const TvixLoginThrottleSettings& settings, TClock::time_point now = TClock::now());
  // The account's count starts again; the address keeps its own.
  void Succeeded(const std::string& account);
  // Forgets every count (tests, and a host that restarts its accounts).
  void Clear();

 private:
  struct TEntry {
    int Failures = 0;
    TClock::time_point Until{};
    TClock::time_point Last{};
  };
  void Count(const std::string& key, int free, const TvixLoginThrottleSettings& settings,
             TClock::time_point now);
  void Prune(TClock::time_point now, const TvixLoginThrottleSettings& settings);

  std::mutex FMu;
  std::unordered_map<std::string, TEntry> FEntries;
};

}  // namespace sec
