// SPDX-License-Identifier: MIT
#pragma once
// A signing key made in the test, for tokens an identity provider would issue: its public half
// as a JWK and compact JWS tokens signed with it (or, for refusal tests, signed wrongly).
//
//   TTestSigner key(TTestSigner::kRsa, "k1");
//   std::string jwks = TTestSigner::Jwks({&key});
//   std::string token = key.Sign({{"iss", "https://id.test"}, {"sub", "42"}});
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sectest {

// One signing key of a test provider.
class TTestSigner {
 public:
  enum TKind { kRsa, kEc, kEd25519 };
  TTestSigner(TKind Kind, std::string Kid);
  ~TTestSigner();

  const std::string& Kid() const { return FKid; }
  // RS256, ES256 or EdDSA.
  std::string Alg() const;
  nlohmann::json Jwk() const;
  static std::string Jwks(const std::vector<const TTestSigner*>& Keys);
  // Header {alg, kid, typ: JWT} unless Header says otherwise.
  std::string Sign(const nlohmann::json& Claims, const nlohmann::json& Header = {}) const;
  // The public key in PEM, as an attacker would use it for an HS256 "secret".
  std::string PublicPem() const;

 private:
  TKind FKind;
  std::string FKid;
  struct TKey;
  std::unique_ptr<TKey> FKey;
};

// Compact JWS of Header and Claims with Signature as its third part (raw bytes).
std::string CompactJws(const nlohmann::json& Header, const nlohmann::json& Claims,
                       const std::string& Signature);
// HMAC-SHA256 JWS keyed by Secret.
std::string HmacJws(const nlohmann::json& Header, const nlohmann::json& Claims,
                    const std::string& Secret);

}  // namespace sectest
