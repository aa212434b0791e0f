// SPDX-License-Identifier: MIT
#pragma once
// Passkey (public-key credential) checks done by the server itself: a registration with
// attestation "none" and an assertion, each against the challenge, origin and relying party the
// server expects. Plain values in and out; CBOR and the signature library stay in the source.
//
//   TPasskeyCeremony c{challenge, "https://example.org", "example.org"};
//   TPasskeyAssertion a = VerifyPasskeyAssertion(c, clientData, authData, sig, key, count);
//   if (a.Refusal == TPasskeyRefusal::None) ... a.SignCount is the count to store
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sec {

// Base64url without padding, the encoding of every binary value the browser and we exchange.
std::string Base64UrlEncode(std::string_view Bytes);
// nullopt for a text that is not base64url (padding is accepted and ignored).
std::optional<std::string> Base64UrlDecode(std::string_view Text);

// The signature algorithms taken, by their COSE numbers.
inline constexpr int64_t kCoseES256 = -7;
inline constexpr int64_t kCoseEdDSA = -8;
inline constexpr int64_t kCoseRS256 = -257;

// What the server expects of one ceremony: the challenge it sent (raw bytes), the page's origin
// ("https://host[:port]") and the relying party id (a host name).
struct TPasskeyCeremony {
  std::string Challenge;
  std::string Origin;
  std::string RpId;
};

// Why a registration or an assertion was not accepted.
enum class TPasskeyRefusal {
  None,
  Malformed,       // not the structure the standard gives
  WrongType,       // a create answer where a get was asked, or the reverse
  WrongChallenge,  // not the challenge sent (replayed, expired, another session's)
  WrongOrigin,     // made on another page's origin, or in a cross-origin frame
  WrongRpId,       // for another relying party
  NoUserPresence,  // the authenticator did not see the person
  UnsupportedKey,  // a key type or algorithm we do not take
  UnsupportedAttestation,
  BadSignature,
  CounterWentBack,  // the authenticator's count is not past the stored one: a cloned key
};

// A short sentence for a person or a log line.
const char* PasskeyRefusalText(TPasskeyRefusal Refusal);

// The credential a registration yields.
struct TPasskeyRegistration {
  TPasskeyRefusal Refusal = TPasskeyRefusal::None;
  std::string CredentialId;  // raw bytes
  std::string PublicKey;     // the COSE key, as the authenticator encoded it
  int64_t Algorithm = 0;
  uint32_t SignCount = 0;
  bool UserVerified = false;
};

// Checks a registration's clientDataJSON and attestationObject (raw bytes).
TPasskeyRegistration VerifyPasskeyRegistration(const TPasskeyCeremony& Ceremony,
                                               std::string_view ClientDataJson,
                                               std::string_view AttestationObject);

// The outcome of an assertion: the count to store when accepted.
struct TPasskeyAssertion {
  TPasskeyRefusal Refusal = TPasskeyRefusal::None;
  uint32_t SignCount = 0;
  bool UserVerified = false;
};

// Checks an assertion (raw bytes) against the stored COSE key and signature count. A count
// of 0 on both sides means the authenticator keeps none; otherwise it must grow.
TPasskeyAssertion VerifyPasskeyAssertion(const TPasskeyCeremony& Ceremony,
                                         std::string_view ClientDataJson,
                                         std::string_view AuthenticatorData,
                                         std::string_view Signature, std::string_view PublicKey,
                                         uint32_t StoredSignCount);

}  // namespace sec
