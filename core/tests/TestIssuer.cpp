// SPDX-License-Identifier: MIT
#include "TestIssuer.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

#include "core/uPasskey.h"

namespace sectest {

// Builds signed tokens for tests on OpenSSL: each signer generates its own key pair when
// constructed, shows the public half as a JWK or PEM, and signs claims with the private half. A
// token is the base64url header, a dot and the base64url claims, with the signature taken over
// exactly that text and appended as a third part. The two free functions at the end build the same
// three parts without a key pair, from a ready signature or a shared secret.
struct TTestSigner::TKey {
  EVP_PKEY* Key = nullptr;
  ~TKey() { EVP_PKEY_free(Key); }
};

namespace {

// Big-endian bytes of a key number, at least pad long and filled with zeros on the left. OpenSSL
// allocates the number because bn starts as null, so it has to be freed here. With pad 0 the
// shortest form comes out: an RSA exponent of 65537 gives 3 bytes.
std::string Bn(EVP_PKEY* k, const char* name, size_t pad = 0) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(k, name, &bn) != 1) throw std::runtime_error("no key parameter");
  std::string out(std::max<size_t>(pad, BN_num_bytes(bn)), '\0');
  BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()));
  BN_free(bn);
  return out;
}

// A null md is for Ed25519, which takes no separate digest. The first EVP_DigestSign call only
// asks for the buffer size, the second one signs.
std::string SignBytes(EVP_PKEY* key, const EVP_MD* md, const std::string& input) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t len = 0;
  EVP_DigestSignInit(ctx, nullptr, md, nullptr, key);
  EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()),
                 input.size());
  std::string sig(len, '\0');
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                 reinterpret_cast<const unsigned char*>(input.data()), input.size());
  EVP_MD_CTX_free(ctx);
  // For ECDSA the first call reported an upper bound, since DER lengths vary with r and s. Without
  // this cut the signature could end in stray zero bytes.
  sig.resize(len);
  return sig;
}

}  // namespace

TTestSigner::TTestSigner(TKind Kind, std::string Kid)
    : FKind(Kind), FKid(std::move(Kid)), FKey(std::make_unique<TKey>()) {
  switch (Kind) {
    // The key size travels through variadic arguments and is read back as size_t, so a plain int
    // literal would not do.
    case kRsa: FKey->Key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}); break;
    case kEc: FKey->Key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); break;
    case kEd25519: FKey->Key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); break;
  }
  if (!FKey->Key) throw std::runtime_error("key generation failed");
}

TTestSigner::~TTestSigner() = default;

std::string TTestSigner::Alg() const {
  return FKind == kRsa ? "RS256" : FKind == kEc ? "ES256" : "EdDSA";
}

nlohmann::json TTestSigner::Jwk() const {
  nlohmann::json j = {{"kid", FKid}, {"use", "sig"}, {"alg", Alg()}};
  EVP_PKEY* k = FKey->Key;
  if (FKind == kRsa) {
    j["kty"] = "RSA";
    j["n"] = sec::Base64UrlEncode(Bn(k, OSSL_PKEY_PARAM_RSA_N));
    j["e"] = sec::Base64UrlEncode(Bn(k, OSSL_PKEY_PARAM_RSA_E));
  } else if (FKind == kEc) {
    j["kty"] = "EC";
    j["crv"] = "P-256";
    // P-256 coordinates have a fixed width in a JWK. One whose top byte is zero would otherwise
    // come out as 31 bytes instead of 32.
    j["x"] = sec::Base64UrlEncode(Bn(k, OSSL_PKEY_PARAM_EC_PUB_X, 32));
    j["y"] = sec::Base64UrlEncode(Bn(k, OSSL_PKEY_PARAM_EC_PUB_Y, 32));
  } else {
    std::string raw(32, '\0');
    size_t len = raw.size();
    EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(raw.data()), &len);
    j["kty"] = "OKP";
    j["crv"] = "Ed25519";
    j["x"] = sec::Base64UrlEncode(raw);
  }
  return j;
}

std::string TTestSigner::Jwks(const std::vector<const TTestSigner*>& Keys) {
  nlohmann::json keys = nlohmann::json::array();
  for (const TTestSigner* k : Keys) keys.push_back(k->Jwk());
  return nlohmann::json{{"keys", keys}}.dump();
}

// A Header object replaces the default one entirely and is not merged, so a caller passing only
// alg gets a token without kid. The signature follows FKind whatever alg the header claims, which
// lets a test make the two disagree.
std::string TTestSigner::Sign(const nlohmann::json& Claims, const nlohmann::json& Header) const {
  nlohmann::json h = Header.is_object() ? Header
                                        : nlohmann::json{{"alg", Alg()}, {"kid", FKid}, {"typ", "JWT"}};
  const std::string input =
      sec::Base64UrlEncode(h.dump()) + "." + sec::Base64UrlEncode(Claims.dump());
  std::string sig;
  if (FKind == kEd25519) {
    sig = SignBytes(FKey->Key, nullptr, input);
  } else {
    sig = SignBytes(FKey->Key, EVP_sha256(), input);
    if (FKind == kEc) {
      // DER to the r || s that JWS carries.
      const unsigned char* p = reinterpret_cast<const unsigned char*>(sig.data());
      // d2i moves the pointer it is given, hence the separate p.
      ECDSA_SIG* es = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
      std::string raw(64, '\0');
      // r fills bytes 0 to 31 and s bytes 32 to 63, each padded on the left. Both numbers still
      // belong to es, so they are copied out before it is freed.
      BN_bn2binpad(ECDSA_SIG_get0_r(es), reinterpret_cast<unsigned char*>(raw.data()), 32);
      BN_bn2binpad(ECDSA_SIG_get0_s(es), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
      ECDSA_SIG_free(es);
      sig = raw;
    }
  }
  return input + "." + sec::Base64UrlEncode(sig);
}

std::string TTestSigner::PublicPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, FKey->Key);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  // data points into the BIO's own memory, so the text is copied before BIO_free.
  std::string pem(data, static_cast<size_t>(len));
  BIO_free(bio);
  return pem;
}

std::string CompactJws(const nlohmann::json& Header, const nlohmann::json& Claims,
                       const std::string& Signature) {
  return sec::Base64UrlEncode(Header.dump()) + "." + sec::Base64UrlEncode(Claims.dump()) + "." +
         sec::Base64UrlEncode(Signature);
}

std::string HmacJws(const nlohmann::json& Header, const nlohmann::json& Claims,
                    const std::string& Secret) {
  const std::string input =
      sec::Base64UrlEncode(Header.dump()) + "." + sec::Base64UrlEncode(Claims.dump());
  // The MAC is 32 bytes for SHA-256, and len carries that length into the encoding. Secret is used
  // as raw bytes, so a PEM text serves as well as a password.
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t len = 0;
  EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, Secret.data(), Secret.size(),
            reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, sizeof mac,
            &len);
  return input + "." + sec::Base64UrlEncode(std::string(reinterpret_cast<char*>(mac), len));
}

}  // namespace sectest
