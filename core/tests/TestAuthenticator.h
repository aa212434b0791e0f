// SPDX-License-Identifier: MIT
#pragma once
// A software authenticator for tests and benchmarks: one key pair (P-256, RSA-2048 or Ed25519)
// made with the signature library, answering registrations (attestation "none") and assertions
// byte for byte as the standard lays them out, with knobs to spoil each part.
#include <cstdint>
#include <memory>
#include <string>

namespace sectest {

// What a made-up answer carries; each field can be spoilt before it is signed.
struct TAuthenticatorAnswer {
  std::string ClientDataJson;
  std::string AuthenticatorData;
  std::string AttestationObject;  // registration only
  std::string Signature;          // assertion only
};

// One credential on a software authenticator.
class TTestAuthenticator {
 public:
  // Algorithm: a COSE number (-7, -257, -8).
  explicit TTestAuthenticator(int64_t Algorithm);
  ~TTestAuthenticator();

  const std::string& CredentialId() const { return FId; }
  // The public key as a COSE map.
  std::string CoseKey() const;

  // Options of one answer; the defaults make a correct one.
  struct TOptions {
    std::string Type;  // empty: the ceremony's own
    std::string Challenge;
    std::string Origin;
    std::string RpId;
    uint8_t Flags = 0x05;  // user present and verified
    uint32_t SignCount = 1;
    std::string Format = "none";
  };
  TAuthenticatorAnswer Register(const TOptions& o) const;
  TAuthenticatorAnswer Assert(const TOptions& o) const;
  // The answer as the browser script posts it (JSON, base64url fields).
  std::string RegistrationJson(const TAuthenticatorAnswer& a) const;
  std::string AssertionJson(const TAuthenticatorAnswer& a,
                            const std::string& UserHandle = "") const;

 private:
  std::string Sign(const std::string& message) const;
  int64_t FAlgorithm;
  std::string FId;
  struct TKey;
  std::unique_ptr<TKey> FKey;
};

}  // namespace sectest
