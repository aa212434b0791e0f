// SPDX-License-Identifier: MIT
// What checking a passkey costs the server, against the one password hash a login verifies,
// measured in the same run: an assertion per algorithm, and a registration.
#include <benchmark/benchmark.h>

#include "TestAuthenticator.h"
#include "core/uPasskey.h"
#include "core/uPasswordHash.h"

namespace {

using namespace sec;

const TPasskeyCeremony kCeremony{"0123456789abcdef0123456789abcdef", "https://example.org",
                                 "example.org"};

sectest::TTestAuthenticator::TOptions Options() {
  sectest::TTestAuthenticator::TOptions o;
  o.Challenge = kCeremony.Challenge;
  o.Origin = kCeremony.Origin;
  o.RpId = kCeremony.RpId;
  return o;
}

// Baseline: one password verify at the default (OWASP minimum) cost.
void BM_VerifyHash(benchmark::State& state) {
  const std::string stored = HashPassword("correct horse battery staple", THashCost{});
  for (auto _ : state)
    benchmark::DoNotOptimize(VerifyPasswordHash(stored, "correct horse battery staple"));
}
BENCHMARK(BM_VerifyHash)->Unit(benchmark::kMicrosecond);

void BM_PasskeyAssertion(benchmark::State& state) {
  sectest::TTestAuthenticator key(state.range(0));
  const std::string cose = key.CoseKey();
  const sectest::TAuthenticatorAnswer a = key.Assert(Options());
  for (auto _ : state) {
    TPasskeyAssertion r = VerifyPasskeyAssertion(kCeremony, a.ClientDataJson, a.AuthenticatorData,
                                                 a.Signature, cose, 0);
    if (r.Refusal != TPasskeyRefusal::None) state.SkipWithError("refused");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PasskeyAssertion)
    ->Arg(kCoseES256)
    ->Arg(kCoseRS256)
    ->Arg(kCoseEdDSA)
    ->Unit(benchmark::kMicrosecond);

void BM_PasskeyRegistration(benchmark::State& state) {
  sectest::TTestAuthenticator key(kCoseES256);
  const sectest::TAuthenticatorAnswer a = key.Register(Options());
  for (auto _ : state) {
    TPasskeyRegistration r =
        VerifyPasskeyRegistration(kCeremony, a.ClientDataJson, a.AttestationObject);
    if (r.Refusal != TPasskeyRefusal::None) state.SkipWithError("refused");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PasskeyRegistration)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
