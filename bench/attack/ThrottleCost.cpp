// SPDX-License-Identifier: MIT
// What the login throttle adds to a login, on SQLite and PostgreSQL: a login without the
// throttle is the baseline; the same login with the counts in memory and in the shared table
// is measured against it in the same run, for right and for wrong passwords. The logins use
// the cheapest hash, so the throttle's work is not lost beside Argon2id; one verify at the
// default cost is measured too, to say what the difference is worth in a real login.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "SecFixture.h"
#include "core/uPasswordHash.h"
#include "core/uSharedLoginThrottle.h"

namespace {

using Clock = std::chrono::steady_clock;

double MicrosPer(int n, Clock::time_point begin) {
  return std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / n;
}

struct TFigures {
  double Right = 0, Wrong = 0;
};

// One turn of n right and n wrong logins under settings s.
TFigures Logins(sectest::THostForm& form, const sec::TvixLoginThrottleSettings& s, int n,
                int turn) {
  sec::TvixSecurityManager& m = *form.Manager;
  m.SetLoginThrottle(s);
  m.SetClientAddress("203.0.113.7");
  TFigures f;
  auto begin = Clock::now();
  for (int i = 0; i < n; ++i)
    if (!m.Login("owner", "right")) std::fprintf(stderr, "login refused\n");
  f.Right = MicrosPer(n, begin);
  begin = Clock::now();
  // A name of its own each time: the failure is counted and checked, never waited on.
  for (int i = 0; i < n; ++i) m.Login("nobody" + std::to_string(turn * n + i), "wrong");
  f.Wrong = MicrosPer(n, begin);
  if (s.Throttle) s.Throttle->Clear();
  sec::TvixLoginThrottle::Shared().Clear();
  return f;
}

void Run(const std::string& backend, double verifyMicros) {
  auto db = sectest::TTestDatabase::Create(backend);
  if (!db) {
    std::printf("%-10s skipped (run under tools/with-postgres)\n", backend.c_str());
    return;
  }
  db->CreateSecurityTables();
  {
    db::TConnection c(nullptr);
    c.SetConnectionString(db->ConnectionString());
    sec::TvixSharedLoginThrottle::CreateTable(c);
  }
  sectest::THostForm form(db->ConnectionString());
  form.AddUser("owner", "right");
  form.OpenAccessTables();
  constexpr int n = 150;

  sec::TvixLoginThrottleSettings off;
  sec::TvixLoginThrottleSettings memory;
  memory.Enabled = true;
  memory.FreeFailuresPerAddress = 1 << 30;  // the bench's own address must never wait
  sec::TvixLoginThrottleSettings shared = memory;
  shared.Throttle = std::make_shared<sec::TvixSharedLoginThrottle>(db->ConnectionString());
  // The kinds in turns, so drift in a shared machine spreads over all; the best turn of each
  // (the first warms caches and pools).
  TFigures base{1e18, 1e18}, mem = base, tab = base;
  const sec::TvixLoginThrottleSettings* kinds[] = {&off, &memory, &shared};
  TFigures* best[] = {&base, &mem, &tab};
  for (int turn = 0; turn < 4; ++turn)
    for (int k = 0; k < 3; ++k) {
      TFigures f = Logins(form, *kinds[k], n, turn * 3 + k);
      if (turn == 0) continue;
      best[k]->Right = std::min(best[k]->Right, f.Right);
      best[k]->Wrong = std::min(best[k]->Wrong, f.Wrong);
    }
  std::printf("%-10s baseline login %7.1f us right, %7.1f us wrong (cheapest hash)\n",
              backend.c_str(), base.Right, base.Wrong);
  std::printf("%-10s in memory:    %5.3f x baseline right, %5.3f x wrong\n", "",
              mem.Right / base.Right, mem.Wrong / base.Wrong);
  std::printf("%-10s shared table: %5.3f x baseline right, %5.3f x wrong; adds %6.1f us / %6.1f us"
              " = %5.4f / %5.4f of one verify at the default cost\n",
              "", tab.Right / base.Right, tab.Wrong / base.Wrong, tab.Right - base.Right,
              tab.Wrong - base.Wrong, (tab.Right - base.Right) / verifyMicros,
              (tab.Wrong - base.Wrong) / verifyMicros);
}

}  // namespace

int main() {
  const std::string stored = sec::HashPassword("right", sec::THashCost{});
  auto begin = Clock::now();
  constexpr int kVerifies = 10;
  for (int i = 0; i < kVerifies; ++i) sec::VerifyPasswordHash(stored, "right");
  const double verify = MicrosPer(kVerifies, begin);
  std::printf("one verify at the default cost: %.0f us\n", verify);
  for (const char* backend : {"sqlite", "postgres"}) Run(backend, verify);
}
