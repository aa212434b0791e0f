// SPDX-License-Identifier: MIT
#pragma once
// Login throttles: failed password checks counted per account, per client address and per
// device cookie. Past a number of free failures, each further failure makes that key wait a
// growing delay before its password is checked again; a check asked for during the wait is
// refused at once, so it holds no thread and costs no hash. The counts live in this process's
// memory (TvixLoginThrottle) or in a table several servers share (TvixSharedLoginThrottle).
//
// A try counts as a failure from the moment it is begun, so tries checked at once cannot pass
// the limit together. A try refused only by a wait that tries still being checked have set
// (Admit) waits for them instead: when one of them was right the wait is gone, so right
// passwords are not refused by their own company.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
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
  // As Begin, but a try that waits only because tries of its keys are still being checked
  // waits for them (up to kAdmitPatienceMs), then asks again. The real clock.
  std::chrono::milliseconds Admit(const TvixLoginTry& t, const TvixLoginThrottleSettings& settings);
  // A try begun (and let through) is no longer being checked, whatever its outcome; called
  // after Succeeded, Cancel or a failure.
  void Settled(const TvixLoginTry& t);
  // The try begun was right: the count of what succeeded starts again (the account's, or the
  // device cookie's: a login through a device cookie leaves strangers' count on the account as
  // it is); the address's count loses this try.
  void Succeeded(const TvixLoginTry& t);
  // The try begun does not count after all (a right password for a disabled account).
  void Cancel(const TvixLoginTry& t);
  // Forgets every count (tests, and a host that restarts its accounts).
  virtual void Clear() = 0;

  // What the throttle holds on one key, for an administrator.
  struct TState {
    std::string Key;  // "u:" folded account, "a:" address, "d:" device nonce
    int Failures = 0;
    int64_t WaitUntilMs = 0;  // of TClock; 0 or past when it does not wait
  };
  // The account's count, or nullopt when it has none.
  std::optional<TState> AccountState(const std::string& Account);
  // Addresses that wait now or have failures counted, those waiting longest first.
  virtual std::vector<TState> AddressStates(int64_t nowMs, size_t limit) = 0;
  // Forgets the count of an account or of an address; false when it had none.
  bool ReleaseAccount(const std::string& Account);
  bool ReleaseAddress(const std::string& Address);

  // A failed count older than this starts again.
  static constexpr int64_t kForgetAfterMs = 15 * 60 * 1000;
  // A try still being checked after this long is taken for lost (its server stopped).
  static constexpr int64_t kInFlightForMs = 30 * 1000;
  // How long Admit waits for tries being checked.
  static constexpr int64_t kAdmitPatienceMs = 5000;

 protected:
  // The latest end of a wait among keys, in milliseconds of TClock; 0 when none.
  virtual int64_t WaitEnd(const std::vector<std::string>& keys) = 0;
  // In one step: false when key waits at nowMs; else counts one failure (a count last touched
  // kForgetAfterMs before starts again) and one try being checked, makes the key wait the
  // delay that count earns past free, and answers true.
  virtual bool Take(const std::string& key, int free, const TvixLoginThrottleSettings& settings,
                    int64_t nowMs) = 0;
  // One failure fewer on key (not below zero); a wait in force stays.
  virtual void Refund(const std::string& key) = 0;
  // One try being checked fewer on key (not below zero).
  virtual void EndTry(const std::string& key) = 0;
  // In one look at keys at nowMs: none waits (kFree); every key that waits has tries taken
  // within kInFlightForMs still being checked (kPending); or one waits with none (kSettled).
  enum TWaitState { kFree, kPending, kSettled };
  virtual TWaitState WaitState(const std::vector<std::string>& keys, int64_t nowMs) = 0;
  // Removes the key's count; false when it had none.
  virtual bool Forget(const std::string& key) = 0;
  virtual std::optional<TState> State(const std::string& key) = 0;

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

// Settles a try that its throttle let through when the check ends, on every path; null: no
// throttle. A store that cannot be reached then forgets the try by age.
class TvixThrottledTry {
 public:
  TvixThrottledTry(TvixLoginThrottleBase* Throttle, TvixLoginTry Try)
      : FThrottle(Throttle), FTry(std::move(Try)) {}
  ~TvixThrottledTry() {
    try {
      if (FThrottle) FThrottle->Settled(FTry);
    } catch (...) {
    }
  }
  TvixThrottledTry(const TvixThrottledTry&) = delete;
  TvixThrottledTry& operator=(const TvixThrottledTry&) = delete;

 private:
  TvixLoginThrottleBase* FThrottle;
  TvixLoginTry FTry;
};

// The counts of this process, in memory.
class TvixLoginThrottle : public TvixLoginThrottleBase {
 public:
  // The one of the process: an attacker opening a fresh session for every try meets it too.
  static TvixLoginThrottle& Shared();
  void Clear() override CMP_EXCLUDES(FMu);
  std::vector<TState> AddressStates(int64_t nowMs, size_t limit) override CMP_EXCLUDES(FMu);

 protected:
  int64_t WaitEnd(const std::vector<std::string>& keys) override CMP_EXCLUDES(FMu);
  bool Take(const std::string& key, int free, const TvixLoginThrottleSettings& settings,
            int64_t nowMs) override CMP_EXCLUDES(FMu);
  void Refund(const std::string& key) override CMP_EXCLUDES(FMu);
  void EndTry(const std::string& key) override CMP_EXCLUDES(FMu);
  TWaitState WaitState(const std::vector<std::string>& keys, int64_t nowMs) override
      CMP_EXCLUDES(FMu);
  bool Forget(const std::string& key) override CMP_EXCLUDES(FMu);
  std::optional<TState> State(const std::string& key) override CMP_EXCLUDES(FMu);

 private:
  struct TEntry {
    int Failures = 0;
    int64_t Until = 0;
    int64_t Last = 0;
    int InFlight = 0;  // tries taken and not yet settled
    int64_t InFlightAt = 0;  // when the last of them was taken
  };
  void Prune(int64_t nowMs) CMP_REQUIRES(FMu);

  cmp::TMutex FMu;
  std::unordered_map<std::string, TEntry> FEntries CMP_GUARDED_BY(FMu);
};

}  // namespace sec
