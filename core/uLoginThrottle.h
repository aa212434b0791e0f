// SPDX-License-Identifier: MIT
#pragma once
// Login throttles: failed password checks counted per account, per client address and per
// device cookie. Past a number of free failures, each further failure makes that key wait a
// growing delay before its password is checked again; a check asked for during the wait is
// refused at once, so it holds no thread and costs no hash. The counts live in this process's
// memory (TvixLoginThrottle) or in a table several servers share (TvixSharedLoginThrottle).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/components/Mutex.h"

namespace sec {

class TvixLoginThrottleBase;
class TvixDeviceCookies;

// The login throttle's settings: free failures per account and address, and the waits after them.
struct TvixLoginThrottleSettings {
  bool Enabled = false;
  int FreeFailuresPerAccount = 5;
  int FreeFailuresPerAddress = 20;
  // Tries that bring a valid device cookie of the account count on that cookie alone, so
  // strangers' failures on the account do not hold up its owner's browser.
  int FreeFailuresPerDevice = 10;
  // The first wait; each further failure doubles it, up to the longest.
  int64_t FirstDelayMs = 1000;
  int64_t LongestDelayMs = 60000;
  // Where the counts live; null: TvixLoginThrottle::Shared(), this process's memory.
  std::shared_ptr<TvixLoginThrottleBase> Throttle;
  // Signs and checks device cookies; null: none are issued or believed.
  std::shared_ptr<const TvixDeviceCookies> Devices;
};

// Who tries: the account, the client's address (empty when unknown) and, when the browser
// brought a valid device cookie of that account, its nonce.
struct TvixLoginTry {
  std::string Account;
  std::string Address;
  std::string Device;
};

// The login throttle's interface: failures counted per account, client address and device, and the
// waits they earn; in memory or in a table the servers share.
class TvixLoginThrottleBase {
 public:
  using TClock = std::chrono::system_clock;  // shared by servers, so not the steady clock
  virtual ~TvixLoginThrottleBase() = default;

  // How long the try must still wait; zero when its password may be checked now.
  std::chrono::milliseconds Wait(const TvixLoginTry& t, TClock::time_point now = TClock::now());
  // Takes a try before its password is checked: zero when it may be checked now, and it then
  // counts as a failure already, so tries checked at once (on any server) cannot pass the
  // limit together; otherwise how long it must still wait, and nothing is counted.
  std::chrono::milliseconds Begin(const TvixLoginTry& t, const TvixLoginThrottleSettings& settings,
                                  TClock::time_point now = TClock::now());
  // The try begun was right: the count of what succeeded starts again (the account's, or the
  // device cookie's: a login through a device cookie leaves strangers' count on the account as
  // it is); the address's count loses this try.
  void Succeeded(const TvixLoginTry& t);
  // The try begun does not count after all (a right password for a disabled account).
  void Cancel(const TvixLoginTry& t);
  // Forgets every count (tests, and a host that restarts its accounts).
  virtual void Clear() = 0;

  // A failed count older than this starts again.
  static constexpr int64_t kForgetAfterMs = 15 * 60 * 1000;

 protected:
  // The latest end of a wait among keys, in milliseconds of TClock; 0 when none.
  virtual int64_t WaitEnd(const std::vector<std::string>& keys) = 0;
  // In one step: false when key waits at nowMs; else counts one failure (a count last touched
  // kForgetAfterMs before starts again), makes the key wait the delay that count earns past
  // free, and answers true.
  virtual bool Take(const std::string& key, int free, const TvixLoginThrottleSettings& settings,
                    int64_t nowMs) = 0;
  // One failure fewer on key (not below zero); a wait in force stays.
  virtual void Refund(const std::string& key) = 0;
  virtual void Forget(const std::string& key) = 0;

  // The wait a key has earned with failures past free; 0 when none.
  static int64_t DelayAfter(int failures, int free, const TvixLoginThrottleSettings& settings);

 private:
  struct TKey {
    std::string Key;
    int Free = 0;
  };
  // A device cookie's tries have their own count, apart from the account's and the
  // address's that strangers fill.
  static std::vector<TKey> Keys(const TvixLoginTry& t, const TvixLoginThrottleSettings* settings);
};

// The counts of this process, in memory.
class TvixLoginThrottle : public TvixLoginThrottleBase {
 public:
  // The one of the process: an attacker opening a fresh session for every try meets it too.
  static TvixLoginThrottle& Shared();
  void Clear() override CMP_EXCLUDES(FMu);

 protected:
  int64_t WaitEnd(const std::vector<std::string>& keys) override CMP_EXCLUDES(FMu);
  bool Take(const std::string& key, int free, const TvixLoginThrottleSettings& settings,
            int64_t nowMs) override CMP_EXCLUDES(FMu);
  void Refund(const std::string& key) override CMP_EXCLUDES(FMu);
  void Forget(const std::string& key) override CMP_EXCLUDES(FMu);

 private:
  struct TEntry {
    int Failures = 0;
    int64_t Until = 0;
    int64_t Last = 0;
  };
  void Prune(int64_t nowMs) CMP_REQUIRES(FMu);

  cmp::TMutex FMu;
  std::unordered_map<std::string, TEntry> FEntries CMP_GUARDED_BY(FMu);
};

}  // namespace sec
