// SPDX-License-Identifier: MIT
#include "core/uLoginThrottle.h"

#include <algorithm>
#include <thread>

#include "platform/components/TextUtils.h"

namespace sec {

namespace {

constexpr size_t kMaxEntries = 100000;  // a spray of names must not grow the table for ever

// Whole milliseconds since the clock's epoch; every stored time uses this unit, and 0 lies so far
// in the past that it can stand for no wait.
int64_t Millis(TvixLoginThrottleBase::TClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

// The order matters: Succeeded forgets the first key and only refunds the rest, so the account or
// device key has to lead. Callers that need just the names pass null settings and get a free count
// of 0.
std::vector<TvixLoginThrottleBase::TKey> TvixLoginThrottleBase::Keys(
    const TvixLoginTry& t, const TvixLoginThrottleSettings* s) {
  if (!t.Device.empty()) return {{"d:" + t.Device, s ? s->FreeFailuresPerDevice : 0}};
  std::vector<TKey> keys{{"u:" + cmp::FoldCase(t.Account), s ? s->FreeFailuresPerAccount : 0}};
  if (!t.Address.empty()) keys.push_back({"a:" + t.Address, s ? s->FreeFailuresPerAddress : 0});
  return keys;
}

// With the defaults for an account (5 free, first 1000, longest 60000), failure 5 gives 0, failure
// 6 gives 1000, failure 7 gives 2000, failure 11 gives 32000, and failure 12 reaches 64000 and is
// cut to 60000.
int64_t TvixLoginThrottleBase::DelayAfter(int failures, int free,
                                          const TvixLoginThrottleSettings& settings) {
  const int over = failures - std::max(free, 0);
  if (over <= 0) return 0;
  int64_t delay = std::max<int64_t>(settings.FirstDelayMs, 0);
  // Doubling stops once the longest delay is reached, so a high failure count does not keep
  // multiplying.
  for (int i = 1; i < over && delay < settings.LongestDelayMs; ++i) delay *= 2;
  return std::min(delay, std::max<int64_t>(settings.LongestDelayMs, 0));
}

std::chrono::milliseconds TvixLoginThrottleBase::Wait(const TvixLoginTry& t,
                                                      TClock::time_point now) {
  std::vector<std::string> keys;
  for (TKey& k : Keys(t, nullptr)) keys.push_back(std::move(k.Key));
  // WaitEnd gives 0 when no key waits, which makes the difference negative; the next line turns
  // that into zero.
  const int64_t left = WaitEnd(keys) - Millis(now);
  return std::chrono::milliseconds(left > 0 ? left : 0);
}

std::chrono::milliseconds TvixLoginThrottleBase::Begin(const TvixLoginTry& t,
                                                       const TvixLoginThrottleSettings& settings,
                                                       TClock::time_point now) {
  // A try one key refuses is counted on none: what the keys before it took is given back.
  const std::vector<TKey> keys = Keys(t, &settings);
  const int64_t ms = Millis(now);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (Take(keys[i].Key, keys[i].Free, settings, ms)) continue;
    // Only the keys before i are undone, as Take leaves the refusing key's count alone when it
    // answers false.
    for (size_t j = 0; j < i; ++j) {
      Refund(keys[j].Key);
      EndTry(keys[j].Key);
    }
    // Zero would tell the caller the try was let through, so a refusal reports at least 1 ms even
    // if the wait has ended since Take looked.
    return std::max(Wait(t, now), std::chrono::milliseconds(1));
  }
  return std::chrono::milliseconds(0);
}

std::chrono::milliseconds TvixLoginThrottleBase::Admit(const TvixLoginTry& t,
                                                       const TvixLoginThrottleSettings& settings) {
  std::vector<std::string> keys;
  for (TKey& k : Keys(t, nullptr)) keys.push_back(std::move(k.Key));
  // Patience is measured on the steady clock, so a change of the system time neither stretches nor
  // cuts it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAdmitPatienceMs);
  // A try is checked in about one hash: the first looks come soon, then less often.
  std::chrono::milliseconds step(2);
  for (;;) {
    const auto now = TClock::now();
    const std::chrono::milliseconds wait = Begin(t, settings, now);
    // Zero means Begin has taken the try. Otherwise the refusal is returned once another sleep
    // would run past the deadline.
    if (wait.count() == 0 || std::chrono::steady_clock::now() + step > deadline) return wait;
    const TWaitState state = WaitState(keys, Millis(TClock::now()));
    if (state == kSettled) return wait;  // a wait of settled failures
    if (state == kPending) {
      std::this_thread::sleep_for(step);
      // The sleeps run 2, 4, 8, 16, 32 and then 50 ms each.
      step = std::min(step * 2, std::chrono::milliseconds(50));
    }
    // kFree: the tries it waited for were settled right between the two looks; ask again.
  }
}

// Lowers only the number of tries in flight. The failure counted by Begin stays, which is how a
// wrong password remains counted without a call of its own.
void TvixLoginThrottleBase::Settled(const TvixLoginTry& t) {
  for (const TKey& k : Keys(t, nullptr)) EndTry(k.Key);
}

std::optional<TvixLoginThrottleBase::TState> TvixLoginThrottleBase::AccountState(
    const std::string& Account) {
  return State("u:" + cmp::FoldCase(Account));
}

bool TvixLoginThrottleBase::ReleaseAccount(const std::string& Account) {
  return Forget("u:" + cmp::FoldCase(Account));
}

// Keys makes no address key for an empty address, so there is nothing to look up.
bool TvixLoginThrottleBase::ReleaseAddress(const std::string& Address) {
  return !Address.empty() && Forget("a:" + Address);
}

void TvixLoginThrottleBase::Succeeded(const TvixLoginTry& t) {
  const std::vector<TKey> keys = Keys(t, nullptr);
  Forget(keys.front().Key);
  // The address may carry failures from other accounts, so one right password takes back its own
  // try and no more.
  for (size_t i = 1; i < keys.size(); ++i) Refund(keys[i].Key);
}

// Leaves the tries in flight alone; Settled must still follow.
void TvixLoginThrottleBase::Cancel(const TvixLoginTry& t) {
  for (const TKey& k : Keys(t, nullptr)) Refund(k.Key);
}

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

bool TvixLoginThrottle::Take(const std::string& key, int free,
                             const TvixLoginThrottleSettings& settings, int64_t nowMs) {
  cmp::TMutexLock lock(FMu);
  // Pruning comes before the look-up because it may erase entries, which would leave the reference
  // e dangling.
  if (FEntries.size() >= kMaxEntries) Prune(nowMs);
  TEntry& e = FEntries[key];
  if (e.Until > nowMs) return false;
  // The age has to be tested before Last is overwritten below.
  if (e.Failures > 0 && nowMs - e.Last > kForgetAfterMs) e.Failures = 0;
  if (nowMs - e.InFlightAt > kInFlightForMs) e.InFlight = 0;
  e.Last = nowMs;
  ++e.Failures;
  ++e.InFlight;
  e.InFlightAt = nowMs;
  const int64_t delay = DelayAfter(e.Failures, free, settings);
  // The delay binds the next try, not this one: at 5 free failures the sixth try is let through
  // and the seventh must wait.
  if (delay > 0) e.Until = nowMs + delay;
  return true;
}

void TvixLoginThrottle::Refund(const std::string& key) {
  cmp::TMutexLock lock(FMu);
  auto it = FEntries.find(key);
  if (it != FEntries.end() && it->second.Failures > 0) --it->second.Failures;
}

void TvixLoginThrottle::EndTry(const std::string& key) {
  cmp::TMutexLock lock(FMu);
  auto it = FEntries.find(key);
  if (it != FEntries.end() && it->second.InFlight > 0) --it->second.InFlight;
}

TvixLoginThrottleBase::TWaitState TvixLoginThrottle::WaitState(
    const std::vector<std::string>& keys, int64_t nowMs) {
  cmp::TMutexLock lock(FMu);
  TWaitState state = kFree;
  for (const std::string& key : keys) {
    auto it = FEntries.find(key);
    if (it == FEntries.end() || it->second.Until <= nowMs) continue;
    const TEntry& e = it->second;
    // One waiting key without a recent try in flight settles the answer, since no outcome still to
    // come would lift its wait.
    if (e.InFlight <= 0 || nowMs - e.InFlightAt > kInFlightForMs) return kSettled;
    state = kPending;
  }
  return state;
}

std::optional<TvixLoginThrottleBase::TState> TvixLoginThrottle::State(const std::string& key) {
  cmp::TMutexLock lock(FMu);
  auto it = FEntries.find(key);
  // An entry can outlive its count, for instance after a refund, and is then reported as none.
  if (it == FEntries.end() || it->second.Failures == 0) return std::nullopt;
  return TState{key, it->second.Failures, it->second.Until};
}

std::vector<TvixLoginThrottleBase::TState> TvixLoginThrottle::AddressStates(int64_t nowMs,
                                                                            size_t limit) {
  std::vector<TState> out;
  {
    cmp::TMutexLock lock(FMu);
    for (const auto& [key, e] : FEntries)
      if (key.starts_with("a:") && e.Failures > 0 &&
          (e.Until > nowMs || nowMs - e.Last <= kForgetAfterMs))
        out.push_back({key, e.Failures, e.Until});
  }
  // Sorted after the lock is released, so logins are not held up; the key breaks ties to keep the
  // order steady.
  std::sort(out.begin(), out.end(), [](const TState& a, const TState& b) {
    return a.WaitUntilMs != b.WaitUntilMs ? a.WaitUntilMs > b.WaitUntilMs : a.Key < b.Key;
  });
  if (out.size() > limit) out.resize(limit);
  return out;
}

// The first pass drops entries that are neither waiting nor recent. The second, run only if the
// table is still full, drops everything not waiting, so a flood of new names cannot end a wait in
// force.
void TvixLoginThrottle::Prune(int64_t nowMs) {
  std::erase_if(FEntries, [&](const auto& kv) {
    return kv.second.Until <= nowMs && nowMs - kv.second.Last > kForgetAfterMs;
  });
  // Still full: counts below their limit go first; waits in force stay.
  if (FEntries.size() >= kMaxEntries)
    std::erase_if(FEntries, [&](const auto& kv) { return kv.second.Until <= nowMs; });
}

bool TvixLoginThrottle::Forget(const std::string& key) {
  cmp::TMutexLock lock(FMu);
  auto it = FEntries.find(key);
  if (it == FEntries.end()) return false;
  // Tries still being checked stay known, so others keep waiting for them.
  const bool had = it->second.Failures > 0 || it->second.Until > 0;
  // Count and wait go to zero while the in-flight number and its time are kept for WaitState and
  // EndTry.
  if (it->second.InFlight > 0)
    it->second = TEntry{0, 0, it->second.Last, it->second.InFlight, it->second.InFlightAt};
  else
    FEntries.erase(it);
  return had;
}

// Drops tries in flight as well; a later EndTry or Refund finds no entry and does nothing.
void TvixLoginThrottle::Clear() {
  cmp::TMutexLock lock(FMu);
  FEntries.clear();
}

}  // namespace sec
