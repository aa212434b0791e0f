// SPDX-License-Identifier: MIT
#include "core/uOidcJose.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "core/uPasskey.h"
#include "platform/components/Exceptions.h"

namespace sec {

namespace {

// Turns a provider's JWK set into OpenSSL public keys and checks compact JWS tokens against them.
// TvixJwks::Parse hands each array entry to KeyFromJwk, which yields a key bound to one algorithm,
// or null. VerifyJws splits and decodes the token, picks candidates by kid and algorithm, and
// tries them with Verify until one holds; only then does it hand out Header and Claims. The small
// deleters let the many early returns release their OpenSSL objects.
struct TPkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct TParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct TBldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct TCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct TMdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct TBnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct TSigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
using TBn = std::unique_ptr<BIGNUM, TBnFree>;

// Null on any failure. The builder stays the caller's; the finished key passes to the returned
// pointer.
TPkey FromParams(const char* type, OSSL_PARAM_BLD* bld) {
  std::unique_ptr<OSSL_PARAM, TParamFree> params(OSSL_PARAM_BLD_to_param(bld));
  std::unique_ptr<EVP_PKEY_CTX, TCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    return nullptr;
  return TPkey(key);
}

// A missing or non-string member gives nullopt, so KeyFromJwk can test presence and decoding in
// one condition.
std::optional<std::string> Member(const nlohmann::json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return Base64UrlDecode(it->get<std::string>());
}

// BN_bin2bn reads big-endian, the byte order JWK uses for its numbers: the bytes 01 00 01 give
// 65537.
TBn Number(const std::string& bytes) {
  return TBn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<int>(bytes.size()), nullptr));
}

}  // namespace

// One usable key: its id, the algorithm it signs with, and OpenSSL's form of it.
struct TvixJwks::TKey {
  std::string Kid;
  std::string Alg;  // RS256, ES256 or EdDSA
  TPkey Key;
};

namespace {

// Null means that Parse skips the entry, so a key of an unsupported type does not spoil the rest
// of the set. Alg is set from the key type; the entry's own alg can only veto the key at the end.
std::shared_ptr<TvixJwks::TKey> KeyFromJwk(const nlohmann::json& j) {
  if (!j.is_object()) return nullptr;
  const std::string kty = j.value("kty", "");
  // An entry without "use" counts as a signing key; one marked "enc" is skipped.
  const std::string use = j.value("use", "sig");
  if (use != "sig") return nullptr;
  auto key = std::make_shared<TvixJwks::TKey>();
  key->Kid = j.contains("kid") && j["kid"].is_string() ? j["kid"].get<std::string>() : "";
  const std::string alg = j.contains("alg") && j["alg"].is_string() ? j["alg"].get<std::string>() : "";
  if (kty == "RSA") {
    auto n = Member(j, "n"), e = Member(j, "e");
    if (!n || !e || n->size() < 256) return nullptr;  // under 2048 bits is not taken
    // The builder only refers to pushed numbers until FromParams converts them, so bn and be must
    // outlive that call.
    TBn bn = Number(*n), be = Number(*e);
    std::unique_ptr<OSSL_PARAM_BLD, TBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bn || !be || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()))
      return nullptr;
    key->Key = FromParams("RSA", bld.get());
    key->Alg = "RS256";
  } else if (kty == "EC") {
    if (j.value("crv", "") != "P-256") return nullptr;
    auto x = Member(j, "x"), y = Member(j, "y");
    if (!x || !y || x->size() != 32 || y->size() != 32) return nullptr;
    // An uncompressed point is 0x04, then x, then y: 1 + 32 + 32 = 65 bytes. The builder refers to
    // this buffer too, so it must live until FromParams returns.
    const std::string point = "\x04" + *x + *y;
    std::unique_ptr<OSSL_PARAM_BLD, TBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld ||
        !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                          point.size()))
      return nullptr;
    key->Key = FromParams("EC", bld.get());
    key->Alg = "ES256";
  } else if (kty == "OKP") {
    if (j.value("crv", "") != "Ed25519") return nullptr;
    auto x = Member(j, "x");
    if (!x || x->size() != 32) return nullptr;
    key->Key = TPkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(x->data()), 32));
    key->Alg = "EdDSA";
  } else {
    return nullptr;
  }
  // A key that names another algorithm than its type signs with is not used at all.
  if (!key->Key || (!alg.empty() && alg != key->Alg)) return nullptr;
  return key;
}

// The algorithm comes from the key, not from the token. For EdDSA md stays null, because Ed25519
// does its own hashing and OpenSSL accepts no separate digest for it.
bool Verify(const TvixJwks::TKey& key, std::string_view input, const std::string& signature) {
  std::string sig = signature;
  const EVP_MD* md = nullptr;
  if (key.Alg == "RS256") {
    md = EVP_sha256();
  } else if (key.Alg == "ES256") {
    // JWS carries r || s; OpenSSL verifies the DER form.
    if (sig.size() != 64) return false;
    std::unique_ptr<ECDSA_SIG, TSigFree> es(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(sig.data()), 32, nullptr);
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(sig.data()) + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes over r and s only when it succeeds. On this path they are still ours to
    // free, and BN_free accepts null.
    if (!es || !r || !s || ECDSA_SIG_set0(es.get(), r, s) != 1) {
      BN_free(r);
      BN_free(s);
      return false;
    }
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer, hence the OPENSSL_free below. The length
    // varies, as DER drops leading zeros and adds one before a set high bit: at most 2 + 2 * (2 +
    // 33) = 72 bytes.
    const int len = i2d_ECDSA_SIG(es.get(), &der);
    if (len <= 0) return false;
    sig.assign(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    md = EVP_sha256();
  }
  std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.Key.get()) != 1) return false;
  // Compared with 1 because an error may give a negative value, which would read as true.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
}

// Parsing runs with exceptions off, so bad JSON ends as null instead of a throw. Arrays and bare
// values are refused too, which lets callers use find on the result.
std::shared_ptr<const nlohmann::json> DecodePart(std::string_view part) {
  auto bytes = Base64UrlDecode(part);
  if (!bytes) return nullptr;
  auto j = nlohmann::json::parse(*bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return nullptr;
  return std::make_shared<const nlohmann::json>(std::move(j));
}

}  // namespace

const char* JwsRefusalText(TvixJwsRefusal Refusal) {
  switch (Refusal) {
    case TvixJwsRefusal::None: return "the signature holds";
    case TvixJwsRefusal::Malformed: return "the token is not a signed token";
    case TvixJwsRefusal::Algorithm: return "the token's algorithm is not accepted";
    case TvixJwsRefusal::UnknownKey: return "the token names a key the provider does not publish";
    case TvixJwsRefusal::BadSignature: return "the token's signature does not hold";
  }
  // Reached only for a value outside the enumerators. With no default in the switch, compilers can
  // warn when a new enumerator has no text.
  return "the token is refused";
}

// A set in which no key is usable is not an error: {"keys":[]} gives Size 0, and Candidates then
// finds nothing.
TvixJwks TvixJwks::Parse(std::string_view Text) {
  auto j = nlohmann::json::parse(Text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("keys") || !j["keys"].is_array())
    throw cmp::Exception("The provider's key set is not a JSON object with a \"keys\" array");
  TvixJwks set;
  for (const auto& k : j["keys"])
    if (auto key = KeyFromJwk(k)) set.FKeys.push_back(std::move(key));
  return set;
}

// Looks at the kid alone. VerifyJws can still answer UnknownKey for it, since Candidates also
// compares the algorithm.
bool TvixJwks::HasKid(const std::string& Kid) const {
  for (const auto& k : FKeys)
    if (k->Kid == Kid) return true;
  return false;
}

// The pointers belong to the shared keys in FKeys, so use them only while this set or a copy of it
// lives.
std::vector<const TvixJwks::TKey*> TvixJwks::Candidates(const std::string& Kid,
                                                        const std::string& Alg) const {
  std::vector<const TKey*> out;
  for (const auto& k : FKeys)
    if (k->Alg == Alg && (Kid.empty() || k->Kid == Kid)) out.push_back(k.get());
  return out;
}

// Only the first part is read: a result says nothing about the payload, the signature or the
// number of parts.
std::shared_ptr<const nlohmann::json> PeekJwsHeader(std::string_view Token) {
  const size_t dot = Token.find('.');
  if (dot == std::string_view::npos) return nullptr;
  return DecodePart(Token.substr(0, dot));
}

// The result starts out as Malformed, so each bare "return out" reports that.
TvixJws VerifyJws(std::string_view Token, const TvixJwks& Keys) {
  TvixJws out;
  const size_t a = Token.find('.');
  const size_t b = a == std::string_view::npos ? a : Token.find('.', a + 1);
  // Exactly two dots are required. Without a first dot b is npos as well; a five-part encrypted
  // token fails on the third dot.
  if (b == std::string_view::npos || Token.find('.', b + 1) != std::string_view::npos) return out;
  auto header = DecodePart(Token.substr(0, a));
  auto claims = DecodePart(Token.substr(a + 1, b - a - 1));
  auto signature = Base64UrlDecode(Token.substr(b + 1));
  if (!header || !claims || !signature) return out;
  auto alg = header->find("alg");
  if (alg == header->end() || !alg->is_string()) return out;
  const std::string algorithm = alg->get<std::string>();
  // Candidates would find no key for "none" or HS256 anyway; testing here reports Algorithm
  // instead of UnknownKey.
  if (algorithm != "RS256" && algorithm != "ES256" && algorithm != "EdDSA") {
    out.Refusal = TvixJwsRefusal::Algorithm;
    return out;
  }
  // A header that asks for something we would not understand ("crit") is not trusted.
  if (header->contains("crit")) return out;
  std::string kid;
  if (auto k = header->find("kid"); k != header->end()) {
    // Treating a non-string kid as absent would widen the search to all keys of the algorithm.
    if (!k->is_string()) return out;
    kid = k->get<std::string>();
  }
  const auto candidates = Keys.Candidates(kid, algorithm);
  if (candidates.empty()) {
    out.Refusal = TvixJwsRefusal::UnknownKey;
    return out;
  }
  // The signature covers the first two parts as sent, with their dot. Encoding the decoded JSON
  // anew could change bytes and break it.
  const std::string_view input = Token.substr(0, b);
  // Without a kid several keys may fit, for instance while a provider changes keys; one that
  // verifies is enough.
  for (const TvixJwks::TKey* key : candidates) {
    if (Verify(*key, input, *signature)) {
      out.Refusal = TvixJwsRefusal::None;
      out.Header = std::move(header);
      out.Claims = std::move(claims);
      return out;
    }
  }
  out.Refusal = TvixJwsRefusal::BadSignature;
  return out;
}

}  // namespace sec
