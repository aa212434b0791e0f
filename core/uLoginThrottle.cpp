#include "core/uLoginThrottle.h"

#include <algorithm>

#include "platform/components/TextUtils.h"

namespace sec {

namespace {

constexpr size_t kMaxEntries = 100000;  // a spray of names must not grow the table for ever

int64_t Millis(TvixLoginThrottleBase::TClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

std::vector<std::string> TvixLoginThrottleBase::Keys(const TvixLoginTry& t) {
  // A device cookie's tries have their own count, apart from the account's and the address's
  // that strangers fill.
  if (!t.Device.empty()) return {"d:" + t.Device};
  std::vector<std::string> keys{"u:" + cmp::FoldCase(t.Account)};
  if (!t.Address.empty()) keys.push_back("a:" + t.Address);
  return keys;
}

int64_t TvixLoginThrottleBase::DelayAfter(int failures, int free,
                                          const TvixLoginThrottleSettings& settings) {
  const int over = failures - std::max(free, 0);
  if (over <= 0) return 0;
  int64_t delay = std::max<int64_t>(settings.FirstDelayMs, 0);
  for (int i = 1; i < over && delay < settings.LongestDelayMs; ++i) delay *= 2;
  return std::min(delay, std::max<int64_t>(settings.LongestDelayMs, 0));
}

std::chrono::milliseconds TvixLoginThrottleBase::Wait(const TvixLoginTry& t,
                                                      TClock::time_point now) {
  const int64_t until = WaitEnd(Keys(t));
  const int64_t left = until - Millis(now);
  return std::chrono::milliseconds(left > 0 ? left : 0);
}

void TvixLoginThrottleBase::Failed(const TvixLoginTry& t, const TvixLoginThrottleSettings& settings,
                                   TClock::time_point now) {
  const int64_t ms = Millis(now);
  if (!t.Device.empty()) {
    Count("d:" + t.Device, settings.FreeFailuresPerDevice, settings, ms);
    return;
  }
  Count("u:" + cmp::FoldCase(t.Account), settings.FreeFailuresPerAccount, settings, ms);
  if (!t.Address.empty()) Count("a:" + t.Address, settings.FreeFailuresPerAddress, settings, ms);
}

void TvixLoginThrottleBase::Succeeded(const TvixLoginTry& t) { Forget(Keys(t).front()); }

TvixLoginThrottle& TvixLoginThrottle::Shared() {
  static TvixLoginThrottle* throttle = new TvixLoginThrottle;  // lives to the process's end
  return *throttle;
}

int64_t TvixLoginThrottle::WaitEnd(const std::vector<std::string>& keys) {
  cmp::TMutexLock lock(FMu);
  int64_t until = 0;
  for (const std::string& key : keys) {
    auto it = FEntries.find(key);
    if (it != FEntries.end()) until = std::max(until, it->second.Until);
  }
  return until;
}

void TvixLoginThrottle::Count(const std::string& key, int free,
                              const TvixLoginThrottleSettings& settings, int64_t nowMs) {
  cmp::TMutexLock lock(FMu);
  if (FEntries.size() >= kMaxEntries) Prune(nowMs);
  TEntry& e = FEntries[key];
  if (e.Failures > 0 && nowMs - e.Last > kForgetAfterMs) e = TEntry{};
  e.Last = nowMs;
  ++e.Failures;
  const int64_t delay = DelayAfter(e.Failures, free, settings);
  if (delay > 0) e.Until = nowMs + delay;
}

void TvixLoginThrottle::Prune(int64_t nowMs) {
  std::erase_if(FEntries, [&](const auto& kv) {
    return kv.second.Until <= nowMs && nowMs - kv.second.Last > kForgetAfterMs;
  });
  // Still full: counts below their limit go first; waits in force stay.
  if (FEntries.size() >= kMaxEntries)
    std::erase_if(FEntries, [&](const auto& kv) { return kv.second.Until <= nowMs; });
}

void TvixLoginThrottle::Forget(const std::string& key) {
  cmp::TMutexLock lock(FMu);
  FEntries.erase(key);
}

void TvixLoginThrottle::Clear() {
  cmp::TMutexLock lock(FMu);
  FEntries.clear();
}

}  // namespace sec
