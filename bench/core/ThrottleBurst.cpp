// SPDX-License-Identifier: MIT
// Sixteen logins at once with the right password to one account, each checked by a real
// Argon2id verify at the default cost, through the login throttle: tries taken up front and
// refused by a wait their company set (Begin, the baseline) against tries that wait for their
// company instead (Admit), in alternating rounds of the same run. Prints the share refused
// and the logins let in per second for each (a refused try costs no hash, so the burst's time
// alone would flatter the baseline), and that rate as a ratio to the baseline's.
// Usage: throttle_bench [ROUNDS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/uLoginThrottle.h"
#include "core/uPasswordHash.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TBurst {
  int Refused = 0;
  double Ms = 0;
};

TBurst Burst(bool admit, const std::string& stored) {
  sec::TvixLoginThrottle throttle;
  sec::TvixLoginThrottleSettings s;
  s.Enabled = true;
  const sec::TvixLoginTry t{"admin", "", ""};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int k = 0; k < 16; ++k)
    threads.emplace_back([&] {
      const auto wait = admit ? throttle.Admit(t, s) : throttle.Begin(t, s);
      if (wait.count() > 0) {
        ++refused;
        return;
      }
      sec::TvixThrottledTry settle(&throttle, t);
      if (sec::VerifyPasswordHash(stored, "admin")) throttle.Succeeded(t);
    });
  for (auto& th : threads) th.join();
  return {refused.load(),
          std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const std::string stored = sec::HashPassword("admin", sec::THashCost{});
  int refusedBefore = 0, refusedNow = 0;
  std::vector<double> before, now;  // logins let in per second, per round
  for (int r = 0; r < rounds; ++r) {
    const TBurst b = Burst(false, stored), a = Burst(true, stored);
    refusedBefore += b.Refused;
    refusedNow += a.Refused;
    before.push_back((16 - b.Refused) * 1000.0 / b.Ms);
    now.push_back((16 - a.Refused) * 1000.0 / a.Ms);
  }
  const double tries = 16.0 * rounds;
  std::printf("%d rounds of 16 right-password logins at once on one account\n", rounds);
  std::printf("  taken up front (baseline): %5.1f%% refused, %.0f logins/s let in (median)\n",
              100.0 * refusedBefore / tries, Median(before));
  std::printf("  waiting for company:       %5.1f%% refused, %.0f logins/s let in (%.2f x)\n",
              100.0 * refusedNow / tries, Median(now), Median(now) / Median(before));
  return refusedNow == 0 ? 0 : 1;
}
