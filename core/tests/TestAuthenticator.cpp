// SPDX-License-Identifier: MIT
#include "TestAuthenticator.h"

#include <cbor.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "core/uPasskey.h"

namespace sectest {

// Plays a WebAuthn authenticator in software: it holds a real key pair and produces the
// registration and sign-in answers a browser would pass on. The constructor makes the key and the
// credential id, which every later answer shares. Register packs the public key into CBOR, Assert
// signs with the private key, and both take challenge, origin, flags and counter from the options,
// so a test can bend a single value. They return raw bytes; RegistrationJson and AssertionJson
// then encode such an answer as base64url JSON.
struct TTestAuthenticator::TKey {
  EVP_PKEY* Key = nullptr;
  ~TKey() { EVP_PKEY_free(Key); }
};

namespace {

// Returns the 32 raw bytes, not hex text, since the result goes straight into authenticator data
// and signed messages.
std::string Sha256(const std::string& d) {
  std::string out(32, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(d.data()), d.size(),
         reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// Takes over the caller's reference and releases it, so the item must not be used afterwards. The
// buffer comes from the CBOR library's allocator and is freed here.
std::string Serialize(cbor_item_t* item) {
  unsigned char* buf = nullptr;
  size_t size = 0;
  size_t n = cbor_serialize_alloc(item, &buf, &size);
  std::string out(reinterpret_cast<char*>(buf), n);
  free(buf);
  cbor_decref(&item);
  return out;
}

// CBOR stores a negative number v as -1 - v: -7 is written as 6, and -257 as 256.
cbor_item_t* Int(int64_t v) {
  return v >= 0 ? cbor_build_uint64(static_cast<uint64_t>(v))
                : cbor_build_negint64(static_cast<uint64_t>(-1 - v));
}

cbor_item_t* Bytes(const std::string& b) {
  return cbor_build_bytestring(reinterpret_cast<cbor_data>(b.data()), b.size());
}

// The map takes its own references and cbor_move gives up the caller's, which leaves the map as
// sole owner. The map must have been created with room for the pair.
void Put(cbor_item_t* map, cbor_item_t* k, cbor_item_t* v) {
  cbor_map_add(map, cbor_pair{cbor_move(k), cbor_move(v)});
}

// Big-endian without leading zeros, as COSE wants RSA numbers: 65537 becomes the three bytes 01 00
// 01. Elliptic curve coordinates need a fixed 32 bytes, so CoseKey does not read them this way.
std::string BnBytes(EVP_PKEY* k, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(k, name, &bn);
  std::string out(BN_num_bytes(bn), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  BN_free(bn);
  return out;
}

// Most significant byte first: 258 becomes 00 00 01 02.
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

}  // namespace

TTestAuthenticator::TTestAuthenticator(int64_t Algorithm)
    : FAlgorithm(Algorithm), FKey(std::make_unique<TKey>()) {
  if (Algorithm == sec::kCoseES256)
    FKey->Key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  else if (Algorithm == sec::kCoseRS256)
    FKey->Key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
  else if (Algorithm == sec::kCoseEdDSA)
    FKey->Key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  // Catches a failed generation and also an algorithm that none of the branches knows, since Key
  // then stays null.
  if (!FKey->Key) throw std::runtime_error("key generation failed");
  FId.resize(16);
  RAND_bytes(reinterpret_cast<unsigned char*>(FId.data()), 16);
}

// Defined here because TKey is complete only in this file, and unique_ptr needs the full type to
// delete it.
TTestAuthenticator::~TTestAuthenticator() = default;

std::string TTestAuthenticator::CoseKey() const {
  EVP_PKEY* k = FKey->Key;
  // Five is the most any branch adds; the RSA and Ed25519 keys fill four.
  cbor_item_t* map = cbor_new_definite_map(5);
  if (FAlgorithm == sec::kCoseES256) {
    // An uncompressed P-256 point is 65 bytes: one format byte, then X at offset 1 and Y at offset
    // 33, 32 bytes each.
    unsigned char pt[65];
    size_t n = 0;
    EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_PUB_KEY, pt, sizeof pt, &n);
    const std::string p(reinterpret_cast<char*>(pt), n);
    Put(map, Int(1), Int(2));
    Put(map, Int(3), Int(-7));
    Put(map, Int(-1), Int(1));
    Put(map, Int(-2), Bytes(p.substr(1, 32)));
    Put(map, Int(-3), Bytes(p.substr(33, 32)));
  } else if (FAlgorithm == sec::kCoseRS256) {
    // Labels 1 and 3 give key type and algorithm in every branch, but negative labels depend on
    // the type: -1 is the curve for the other two and the modulus here.
    Put(map, Int(1), Int(3));
    Put(map, Int(3), Int(-257));
    Put(map, Int(-1), Bytes(BnBytes(k, OSSL_PKEY_PARAM_RSA_N)));
    Put(map, Int(-2), Bytes(BnBytes(k, OSSL_PKEY_PARAM_RSA_E)));
  } else {
    std::string raw(32, '\0');
    size_t n = 32;
    EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(raw.data()), &n);
    Put(map, Int(1), Int(1));
    Put(map, Int(3), Int(-8));
    Put(map, Int(-1), Int(6));
    Put(map, Int(-2), Bytes(raw));
  }
  return Serialize(map);
}

std::string TTestAuthenticator::Sign(const std::string& message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes internally, and OpenSSL rejects a separate digest for it.
  const EVP_MD* md = FAlgorithm == sec::kCoseEdDSA ? nullptr : EVP_sha256();
  EVP_DigestSignInit(ctx, nullptr, md, nullptr, FKey->Key);
  size_t n = 0;
  const auto* m = reinterpret_cast<const unsigned char*>(message.data());
  // The first call only asks for the largest possible size. An ES256 signature is DER-encoded and
  // varies in length, so the string is cut to the real size after the second call.
  EVP_DigestSign(ctx, nullptr, &n, m, message.size());
  std::string sig(n, '\0');
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n, m, message.size());
  sig.resize(n);
  EVP_MD_CTX_free(ctx);
  return sig;
}

namespace {
// A Type set in the options replaces the ceremony's own, which lets a test present an answer of
// the wrong kind.
std::string ClientData(const std::string& type, const TTestAuthenticator::TOptions& o) {
  nlohmann::json j = {{"type", o.Type.empty() ? type : o.Type},
                      {"challenge", sec::Base64UrlEncode(o.Challenge)},
                      {"origin", o.Origin},
                      {"crossOrigin", false}};
  return j.dump();
}
}  // namespace

TAuthenticatorAnswer TTestAuthenticator::Register(const TOptions& o) const {
  TAuthenticatorAnswer a;
  a.ClientDataJson = ClientData("webauthn.create", o);
  const std::string id = FId;
  // The layout is fixed: 32 bytes of hash, 1 of flags, 4 of counter, 16 zero bytes, 2 of id
  // length, the id, then the key. With a 16-byte id the length is 00 10 and the key starts at
  // offset 71. Bit 0x40 announces the part after the counter, so it is set whatever the options
  // say.
  a.AuthenticatorData =
      Sha256(o.RpId) + std::string(1, static_cast<char>(o.Flags | 0x40)) + Be32(o.SignCount) +
      std::string(16, '\0') +
      std::string{static_cast<char>(id.size() >> 8), static_cast<char>(id.size())} + id + CoseKey();
  cbor_item_t* att = cbor_new_definite_map(3);
  Put(att, cbor_build_string("fmt"), cbor_build_string(o.Format.c_str()));
  cbor_item_t* stmt = cbor_new_definite_map(1);
  // The format "none" requires an empty statement; other formats get the algorithm alone.
  if (o.Format != "none") Put(stmt, cbor_build_string("alg"), Int(FAlgorithm));
  Put(att, cbor_build_string("attStmt"), stmt);
  Put(att, cbor_build_string("authData"), Bytes(a.AuthenticatorData));
  a.AttestationObject = Serialize(att);
  return a;
}

TAuthenticatorAnswer TTestAuthenticator::Assert(const TOptions& o) const {
  TAuthenticatorAnswer a;
  a.ClientDataJson = ClientData("webauthn.get", o);
  // No credential part follows, so the flags go in unchanged and the data is 37 bytes long.
  a.AuthenticatorData =
      Sha256(o.RpId) + std::string(1, static_cast<char>(o.Flags)) + Be32(o.SignCount);
  // The signature covers the authenticator data followed by the hash of the exact JSON text.
  // Writing that JSON again with other spacing or key order would break it.
  a.Signature = Sign(a.AuthenticatorData + Sha256(a.ClientDataJson));
  return a;
}

// The authenticator data is not sent separately, because the attestation object already contains
// it.
std::string TTestAuthenticator::RegistrationJson(const TAuthenticatorAnswer& a) const {
  nlohmann::json j = {{"id", sec::Base64UrlEncode(FId)},
                      {"type", "public-key"},
                      {"response",
                       {{"clientDataJSON", sec::Base64UrlEncode(a.ClientDataJson)},
                        {"attestationObject", sec::Base64UrlEncode(a.AttestationObject)}}}};
  return j.dump();
}

std::string TTestAuthenticator::AssertionJson(const TAuthenticatorAnswer& a,
                                              const std::string& UserHandle) const {
  nlohmann::json r = {{"clientDataJSON", sec::Base64UrlEncode(a.ClientDataJson)},
                      {"authenticatorData", sec::Base64UrlEncode(a.AuthenticatorData)},
                      {"signature", sec::Base64UrlEncode(a.Signature)}};
  // An empty handle leaves the field out altogether instead of sending an empty string.
  if (!UserHandle.empty()) r["userHandle"] = sec::Base64UrlEncode(UserHandle);
  nlohmann::json j = {{"id", sec::Base64UrlEncode(FId)}, {"type", "public-key"}, {"response", r}};
  return j.dump();
}

}  // namespace sectest
