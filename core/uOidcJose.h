// SPDX-License-Identifier: MIT
#pragma once
// Signed tokens (compact JWS, as ID tokens and logout tokens are sent) checked against a
// provider's published keys (a JWK set). Only asymmetric signatures count: RS256, ES256 and
// EdDSA (Ed25519); "none", every HMAC and unknown algorithms are refused, so a public key can
// never be used as a shared secret. The signatures are OpenSSL's; the claims are the caller's.
//
//   sec::TvixJwks keys = sec::TvixJwks::Parse(jwksText);
//   sec::TvixJws jws = sec::VerifyJws(token, keys);
//   if (jws.Refusal == sec::TvixJwsRefusal::None) ... jws.Claims is the checked payload
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sec {

// Why a token's signature was not accepted.
enum class TvixJwsRefusal {
  None,
  Malformed,     // not three base64url parts of JSON
  Algorithm,     // none, HS*, or one we do not take
  UnknownKey,    // no key of the set fits the header's kid and algorithm
  BadSignature,  // a key fits, the signature does not
};

// A short sentence for a log line.
const char* JwsRefusalText(TvixJwsRefusal Refusal);

// A provider's public signing keys; keys of other uses, types or curves are skipped. Copies
// share the keys; safe to read from many threads.
class TvixJwks {
 public:
  struct TKey;
  // Raises cmp::Exception when Text is not a JSON object with a "keys" array.
  static TvixJwks Parse(std::string_view Text);
  size_t Size() const { return FKeys.size(); }
  bool HasKid(const std::string& Kid) const;
  // The keys that may check a token with this header: the one of its kid when it has one,
  // else every key of the algorithm's type.
  std::vector<const TKey*> Candidates(const std::string& Kid, const std::string& Alg) const;

 private:
  std::vector<std::shared_ptr<const TKey>> FKeys;
};

// A token whose signature was checked; Claims and Header are the decoded JSON when it was.
struct TvixJws {
  TvixJwsRefusal Refusal = TvixJwsRefusal::Malformed;
  std::shared_ptr<const nlohmann::json> Header;
  std::shared_ptr<const nlohmann::json> Claims;
};

// The header of a token, unchecked (to learn its kid before the keys are fetched); null when
// the token is not one.
std::shared_ptr<const nlohmann::json> PeekJwsHeader(std::string_view Token);

// Checks the signature of a compact JWS against Keys.
TvixJws VerifyJws(std::string_view Token, const TvixJwks& Keys);

}  // namespace sec
