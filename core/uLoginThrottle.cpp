/*
 * Keeps one table of failure counts under two kinds of key, account and client address, and turns
 * the counts into waits. A caller asks Wait before checking a password, then reports the outcome
 * through Failed or Succeeded. Each public method but Shared takes FMu, while Count and Prune take
 * no lock and rely on Failed already holding it.
 */
#include "core/uLoginThrottle.h"

#include <algorithm>

#include "platform/components/TextUtils.h"

namespace sec {

namespace {

constexpr size_t kMaxEntries = 100000;  // a spray of names must not grow the table for ever
constexpr auto kForgetAfter = std::chrono::minutes(15);

std::string AccountKey(const std::string& account) { return "u:" + cmp::FoldCase(account); }
std::string AddressKey(const std::string& address) { return "a:" + address; }

}  // namespace

TvixLoginThrottle& TvixLoginThrottle::Shared() {
  static TvixLoginThrottle* throttle = new TvixLoginThrottle;  // lives to the process's end
  return *throttle;
}

std::chrono::milliseconds TvixLoginThrottle::Wait(const std::string& account,
                                                  const std::string& address,
                                                  TClock::time_point now) {
  std::lock_guard lock(FMu);
  TClock::time_point until{};
  for (const std::string& key : {AccountKey(account), AddressKey(address)}) {
    if (key == "a:") continue;  // no address known
    auto it = FEntries.find(key);
    if (it != FEntries.end()) until = std::max(until, it->second.Until);
  }
  if (until <= now) return std::chrono::milliseconds(0);
  // Rounded up, since zero means a check may run: 0.4 ms left is reported as 1 ms.
  return std::chrono::ceil<std::chrono::milliseconds>(until - now);
}

void TvixLoginThrottle::Failed(const std::string& account, const std::string& address,
                               const TvixLoginThrottleSettings& settings,
                               TClock::time_point now) {
  std::lock_guard lock(FMu);
  if (FEntries.size() >= kMaxEntries) Prune(now, settings);
  Count(AccountKey(account), settings.FreeFailuresPerAccount, settings, now);
  if (!address.empty()) Count(AddressKey(address), settings.FreeFailuresPerAddress, settings, now);
}

void TvixLoginThrottle::Count(const std::string& key, int free,
                              const TvixLoginThrottleSettings& settings, TClock::time_point now) {
  TEntry& e = FEntries[key];
  // A failure 16 minutes after the last one starts the count at 1 again.
  if (e.Failures > 0 && now - e.Last > kForgetAfter) e = TEntry{};
  e.Last = now;
  ++e.Failures;
  const int over = e.Failures - std::max(free, 0);
  if (over <= 0) return;
  int64_t delay = std::max<int64_t>(settings.FirstDelayMs, 0);
  // With the default settings the sixth failure of an account waits 1000 ms, the seventh 2000 and
  // the eleventh 32000; the twelfth reaches 64000 and is cut to 60000 below.
  for (int i = 1; i < over && delay < settings.LongestDelayMs; ++i) delay *= 2;
  delay = std::min(delay, std::max<int64_t>(settings.LongestDelayMs, 0));
  e.Until = now + std::chrono::milliseconds(delay);
}

void TvixLoginThrottle::Prune(TClock::time_point now, const TvixLoginThrottleSettings&) {
  std::erase_if(FEntries, [&](const auto& kv) {
    return kv.second.Until <= now && now - kv.second.Last > kForgetAfter;
  });
  // Still full: counts below their limit go first; waits in force stay.
  if (FEntries.size() >= kMaxEntries)
    std::erase_if(FEntries, [&](const auto& kv) { return kv.second.Until <= now; });
}

void TvixLoginThrottle::Succeeded(const std::string& account) {
  std::lock_guard lock(FMu);
  FEntries.erase(AccountKey(account));
}

void TvixLoginThrottle::Clear() {
  std::lock_guard lock(FMu);
  FEntries.clear();
}

}  // namespace sec
