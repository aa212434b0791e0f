// SPDX-License-Identifier: MIT
#include "core/uPasskey.h"

#include <cbor.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace sec {

namespace {

using R = TPasskeyRefusal;

// Verifies passkey registrations and assertions from raw bytes and keeps no state between calls.
// Both verifiers pass the same gates in order: the client data's type, challenge and origin, then
// the relying party hash and presence flag from the fixed head of the authenticator data.
// Registration first unwraps a CBOR attestation object to reach that data, then cuts the
// credential id and COSE key out of what follows the head. Assertion rebuilds a key from the
// stored COSE bytes and checks the signature before it looks at the counter. The first gate that
// fails decides the refusal reported.
constexpr uint8_t kFlagUserPresent = 0x01;
constexpr uint8_t kFlagUserVerified = 0x04;
constexpr uint8_t kFlagAttested = 0x40;
// 32 bytes of hash, 1 of flags and 4 of counter make 37; shorter data is refused, and the variable
// part starts at this offset.
constexpr size_t kAuthDataHead = 37;  // rpIdHash, flags, signCount
// The id's length field has two bytes and could claim up to 65535, so registration holds it to
// this bound.
constexpr size_t kMaxCredentialId = 1023;

// cbor_decref wants the address of a pointer, so the deleter passes that of its own by-value copy.
// Only the root of a tree is owned this way; items found inside it are borrowed and die with it.
struct TCborFree {
  void operator()(cbor_item_t* i) const { cbor_decref(&i); }
};
using TCbor = std::unique_ptr<cbor_item_t, TCborFree>;
struct TPkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;

// The position of a character is its six-bit value. Base64UrlDecode spells out the same order as
// ranges, so the two must change together.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Sha256(std::string_view data) {
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// sodium_memcmp takes a time that does not depend on where the bytes differ. It reads the same
// count from both sides, so the size test must come first.
bool SameBytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The length of the one CBOR item at the start of bytes, or 0 when it is not a definite item
// whose every declared length fits in what follows. The library sizes arrays and maps by what
// they declare before reading them, so a few bytes could otherwise ask for gigabytes.
size_t ItemLength(std::string_view bytes, int depth = 0) {
  if (bytes.empty() || depth > 16) return 0;
  // The top three bits are the major type, the low five the argument or the size of it. 0x58
  // splits into major 2, a byte string, and info 24, so one length byte follows.
  const uint8_t head = static_cast<uint8_t>(bytes[0]);
  const int major = head >> 5, info = head & 31;
  size_t at = 1;
  uint64_t arg = 0;
  if (info < 24) {
    arg = static_cast<uint64_t>(info);
  } else if (info <= 27) {
    // Info 24 to 27 stands for 1, 2, 4 or 8 big-endian argument bytes. For 59 01 00 the info is
    // 25, so n = 2, arg = 256 and at ends up 3.
    const size_t n = size_t{1} << (info - 24);
    if (bytes.size() < 1 + n) return 0;
    for (size_t i = 0; i < n; ++i) arg = (arg << 8) | static_cast<uint8_t>(bytes[1 + i]);
    at += n;
  } else {
    return 0;  // indefinite lengths and reserved values: nothing we take uses them
  }
  // The checks above keep at within bytes.size(), so this subtraction cannot wrap.
  const size_t rest = bytes.size() - at;
  switch (major) {
    case 0:
    case 1:
      return at;
    case 2:
    case 3:
      // The length is compared with rest before it is added to at; a declared length near 2^64
      // would otherwise overflow the sum.
      return arg <= rest ? at + static_cast<size_t>(arg) : 0;
    case 4:
    case 5: {
      const uint64_t items = major == 5 ? arg * 2 : arg;
      // The count is tested by itself because doubling can wrap: a map declaring 2^63 pairs gives
      // items = 0, which would pass the second test alone.
      if (arg > rest || items > rest) return 0;  // every item takes a byte at least
      for (uint64_t i = 0; i < items; ++i) {
        // When the bytes run out early, substr gives an empty view and the recursive call returns
        // 0, so a truncated container is refused as a whole.
        const size_t n = ItemLength(bytes.substr(at), depth + 1);
        if (n == 0) return 0;
        at += n;
      }
      return at;
    }
    case 6: {
      const size_t n = ItemLength(bytes.substr(at), depth + 1);
      return n ? at + n : 0;
    }
    default:
      return at;  // simple values and floats carry no length
  }
}

// One whole CBOR item; a definite one, with nothing after it unless Rest is given.
TCbor LoadCbor(std::string_view bytes, size_t* used = nullptr) {
  const size_t length = ItemLength(bytes);
  if (length == 0 || (!used && length != bytes.size())) return nullptr;
  // Only the measured item reaches the library, so whatever follows a key is never parsed with it.
  bytes = bytes.substr(0, length);
  cbor_load_result res{};
  cbor_item_t* item = cbor_load(reinterpret_cast<cbor_data>(bytes.data()), bytes.size(), &res);
  if (!item || res.error.code != CBOR_ERR_NONE) {
    if (item) cbor_decref(&item);
    return nullptr;
  }
  if (!used && res.read != bytes.size()) {
    cbor_decref(&item);
    return nullptr;
  }
  // Registration needs this count to keep exactly the key's own bytes.
  if (used) *used = res.read;
  return TCbor(item);
}

// CBOR writes a negative number as n meaning -1 - n, so the -7 of ES256 arrives as 6. An argument
// too large for the conversion gives nullopt instead of wrapping, as does an item that is no
// integer.
std::optional<int64_t> IntOf(const cbor_item_t* i) {
  if (cbor_isa_uint(i)) {
    uint64_t v = cbor_get_int(i);
    if (v > INT64_MAX) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (cbor_isa_negint(i)) {
    uint64_t v = cbor_get_int(i);
    if (v >= INT64_MAX) return std::nullopt;
    return -1 - static_cast<int64_t>(v);
  }
  return std::nullopt;
}

// The view points into the item's own buffer and must not outlive the tree that holds it. A string
// sent in chunks has no single buffer and gives nullopt, like any other type.
std::optional<std::string_view> BytesOf(const cbor_item_t* i) {
  if (!cbor_isa_bytestring(i) || !cbor_bytestring_is_definite(i)) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(cbor_bytestring_handle(i)),
                          cbor_bytestring_length(i));
}

std::optional<std::string_view> TextOf(const cbor_item_t* i) {
  if (!cbor_isa_string(i) || !cbor_string_is_definite(i)) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(cbor_string_handle(i)),
                          cbor_string_length(i));
}

// The value under an integer key of a COSE map, or null.
const cbor_item_t* MapInt(const cbor_item_t* map, int64_t key) {
  const cbor_pair* pairs = cbor_map_handle(map);
  // A key that is no integer yields nullopt, which never equals the one sought, so such entries
  // are passed over. Of duplicate keys the first counts.
  for (size_t i = 0; i < cbor_map_size(map); ++i)
    if (IntOf(pairs[i].key) == key) return pairs[i].value;
  return nullptr;
}

// The caller must have made sure that the item is a map, since the handle is read without a check
// here.
const cbor_item_t* MapText(const cbor_item_t* map, std::string_view key) {
  const cbor_pair* pairs = cbor_map_handle(map);
  for (size_t i = 0; i < cbor_map_size(map); ++i)
    if (TextOf(pairs[i].key) == key) return pairs[i].value;
  return nullptr;
}

struct TParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct TBldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct TCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct TBnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};

// Every failure, from a failed allocation to parameters the library rejects, comes out as null.
// The builder stays the caller's; the parameters and the context are freed here on each path.
TPkey FromParams(const char* type, OSSL_PARAM_BLD* bld) {
  std::unique_ptr<OSSL_PARAM, TParamFree> params(OSSL_PARAM_BLD_to_param(bld));
  std::unique_ptr<EVP_PKEY_CTX, TCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    return nullptr;
  return TPkey(key);
}

// The COSE key as a key of the signature library, with its algorithm; null when it is not one
// of the three we take (P-256 with ES256, RSA of 2048 bits or more with RS256, Ed25519).
TPkey KeyOf(const cbor_item_t* cose, int64_t* algorithm) {
  if (!cbor_isa_map(cose) || !cbor_map_is_definite(cose)) return nullptr;
  // Labels 1 and 3 are the key type and the algorithm. The meaning of the negative labels hangs on
  // the type: -1 is the curve for EC2 and OKP but the modulus for RSA.
  const cbor_item_t* ktyItem = MapInt(cose, 1);
  const cbor_item_t* algItem = MapInt(cose, 3);
  if (!ktyItem || !algItem) return nullptr;
  std::optional<int64_t> kty = IntOf(ktyItem), alg = IntOf(algItem);
  if (!kty || !alg) return nullptr;
  *algorithm = *alg;
  // Type and algorithm must fit as a pair: an EC2 key that declares RS256 matches no branch and
  // reaches the final null.
  if (*kty == 2 && *alg == kCoseES256) {  // EC2, P-256
    const cbor_item_t *crv = MapInt(cose, -1), *x = MapInt(cose, -2), *y = MapInt(cose, -3);
    if (!crv || IntOf(crv) != 1 || !x || !y) return nullptr;
    auto xs = BytesOf(x), ys = BytesOf(y);
    if (!xs || !ys || xs->size() != 32 || ys->size() != 32) return nullptr;
    // The library takes the point in uncompressed form: a byte 4, then x and y, 1 + 32 + 32 = 65
    // bytes.
    std::string point = "\x04" + std::string(*xs) + std::string(*ys);
    std::unique_ptr<OSSL_PARAM_BLD, TBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld ||
        !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                          point.size()))
      return nullptr;
    return FromParams("EC", bld.get());  // a point off the curve fails here
  }
  if (*kty == 3 && *alg == kCoseRS256) {
    const cbor_item_t *n = MapInt(cose, -1), *e = MapInt(cose, -2);
    if (!n || !e) return nullptr;
    auto ns = BytesOf(n), es = BytesOf(e);
    // 256 bytes are 2048 bits and 2048 bytes are 16384, which bounds the cost of a verification.
    // Leading zero bytes could make a short modulus look long enough, so BN_num_bits measures the
    // number itself below.
    if (!ns || !es || ns->size() < 256 || ns->size() > 2048 || es->empty() || es->size() > 8)
      return nullptr;
    std::unique_ptr<BIGNUM, TBnFree> bn(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(ns->data()), ns->size(), nullptr));
    std::unique_ptr<BIGNUM, TBnFree> be(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(es->data()), es->size(), nullptr));
    std::unique_ptr<OSSL_PARAM_BLD, TBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bn || !be || BN_num_bits(bn.get()) < 2048 || !bld ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()))
      return nullptr;
    return FromParams("RSA", bld.get());
  }
  if (*kty == 1 && *alg == kCoseEdDSA) {  // OKP, Ed25519
    const cbor_item_t *crv = MapInt(cose, -1), *x = MapInt(cose, -2);
    if (!crv || IntOf(crv) != 6 || !x) return nullptr;
    auto xs = BytesOf(x);
    if (!xs || xs->size() != 32) return nullptr;
    return TPkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(xs->data()), 32));
  }
  return nullptr;
}

struct TMdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// An ES256 signature is expected in DER form, as WebAuthn delivers it. The library's calls can
// return 0 or a negative number on failure, so only a result of exactly 1 counts as success.
bool SignatureHolds(EVP_PKEY* key, int64_t alg, std::string_view message,
                    std::string_view signature) {
  std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) return false;
  // EdDSA signs the message itself; the others its SHA-256.
  const EVP_MD* md = alg == kCoseEdDSA ? nullptr : EVP_sha256();
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// The parts of authenticator data every ceremony checks.
struct TAuthData {
  std::string_view RpIdHash;
  uint8_t Flags = 0;
  uint32_t SignCount = 0;
  std::string_view Rest;  // attested credential data and extensions
};

// RpIdHash and Rest are views into d, so the result is good only while the caller's bytes live.
std::optional<TAuthData> ParseAuthData(std::string_view d) {
  if (d.size() < kAuthDataHead) return std::nullopt;
  TAuthData a;
  a.RpIdHash = d.substr(0, 32);
  a.Flags = static_cast<uint8_t>(d[32]);
  // The counter is big-endian: 00 00 01 02 gives 258.
  for (int i = 0; i < 4; ++i) a.SignCount = (a.SignCount << 8) | static_cast<uint8_t>(d[33 + i]);
  a.Rest = d.substr(kAuthDataHead);
  return a;
}

// The clientDataJSON checks shared by both ceremonies.
R CheckClientData(const TPasskeyCeremony& c, std::string_view json, const char* type) {
  // The false turns exceptions off, so broken JSON comes back as a discarded value and ends as a
  // refusal.
  nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return R::Malformed;
  auto text = [&](const char* k) -> std::optional<std::string> {
    auto it = j.find(k);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  std::optional<std::string> t = text("type"), ch = text("challenge"), origin = text("origin");
  if (!t || !ch || !origin) return R::Malformed;
  if (*t != type) return R::WrongType;
  // Comparing decoded bytes makes padding in the text irrelevant. An empty expected challenge is
  // refused outright, because an empty answer would equal it.
  std::optional<std::string> challenge = Base64UrlDecode(*ch);
  if (!challenge || c.Challenge.empty() || !SameBytes(*challenge, c.Challenge))
    return R::WrongChallenge;
  // The origin is compared as a plain string, so scheme, case, port and even a trailing slash must
  // agree with what the caller expects.
  if (*origin != c.Origin) return R::WrongOrigin;
  // Browsers may leave this field out, so its absence is no refusal.
  if (auto co = j.find("crossOrigin"); co != j.end() && co->is_boolean() && co->get<bool>())
    return R::WrongOrigin;
  return R::None;
}

// The authenticator sends only the SHA-256 of the relying party id, so the expected id is hashed
// to match. User verification is not demanded here; both verifiers report it and leave the
// decision to the caller.
R CheckAuthData(const TPasskeyCeremony& c, const TAuthData& a) {
  if (!SameBytes(a.RpIdHash, Sha256(c.RpId))) return R::WrongRpId;
  if (!(a.Flags & kFlagUserPresent)) return R::NoUserPresence;
  return R::None;
}

}  // namespace

std::string Base64UrlEncode(std::string_view bytes) {
  std::string out;
  // This is 4n/3 rounded up: 32 bytes need 43 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  // Leftover bits are moved to the top of a last group of six. The byte 0xFF gives 63, '_', and
  // its remaining 11 becomes 110000, 48, so the text is "_w".
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Four characters carry three bytes; a single one left over holds six bits, too few for a byte,
  // so no encoder produces that length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z')
      v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z')
      v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9')
      v = ch - '0' + 52;
    else if (ch == '-')
      v = 62;
    else if (ch == '_')
      v = 63;
    else
      return std::nullopt;
    // Bits already written out drift off the top of acc, which does no harm because only the
    // lowest ones counted by bits are read.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

const char* PasskeyRefusalText(TPasskeyRefusal r) {
  switch (r) {
    case R::None:
      return "accepted";
    case R::Malformed:
      return "the passkey's answer is malformed";
    case R::WrongType:
      return "the passkey's answer is for another step";
    case R::WrongChallenge:
      return "the passkey answered an old or unknown request";
    case R::WrongOrigin:
      return "the passkey was used on another site";
    case R::WrongRpId:
      return "the passkey belongs to another site";
    case R::NoUserPresence:
      return "the passkey did not confirm anyone was present";
    case R::UnsupportedKey:
      return "the passkey's key type is not supported";
    case R::UnsupportedAttestation:
      return "the passkey's attestation is not supported";
    case R::BadSignature:
      return "the passkey's signature is wrong";
    case R::CounterWentBack:
      return "the passkey's signature counter went back (a copied key?)";
  }
  return "refused";
}

TPasskeyRegistration VerifyPasskeyRegistration(const TPasskeyCeremony& c,
                                               std::string_view clientDataJson,
                                               std::string_view attestationObject) {
  TPasskeyRegistration out;
  // The result is reset first, so an id or key already filled in does not leave with a refusal.
  auto refuse = [&](R r) {
    out = TPasskeyRegistration{};
    out.Refusal = r;
    return out;
  };
  if (R r = CheckClientData(c, clientDataJson, "webauthn.create"); r != R::None) return refuse(r);
  TCbor att = LoadCbor(attestationObject);
  if (!att || !cbor_isa_map(att.get()) || !cbor_map_is_definite(att.get()))
    return refuse(R::Malformed);
  const cbor_item_t *fmt = MapText(att.get(), "fmt"), *stmt = MapText(att.get(), "attStmt"),
                    *auth = MapText(att.get(), "authData");
  if (!fmt || !stmt || !auth || !TextOf(fmt) || !BytesOf(auth)) return refuse(R::Malformed);
  // Under the format "none" the statement is an empty map; any other combination would need an
  // attestation check that is not done here.
  if (*TextOf(fmt) != "none" || !cbor_isa_map(stmt) || cbor_map_size(stmt) != 0)
    return refuse(R::UnsupportedAttestation);
  std::optional<TAuthData> a = ParseAuthData(*BytesOf(auth));
  if (!a) return refuse(R::Malformed);
  if (R r = CheckAuthData(c, *a); r != R::None) return refuse(r);
  // The attested part opens with a 16-byte AAGUID and a two-byte id length, hence at least 18
  // bytes.
  if (!(a->Flags & kFlagAttested) || a->Rest.size() < 18) return refuse(R::Malformed);
  // Length bytes 00 20 give 32, so the id covers offsets 18 to 49 and the key starts at 50.
  const size_t idLen = (static_cast<uint8_t>(a->Rest[16]) << 8) | static_cast<uint8_t>(a->Rest[17]);
  if (idLen == 0 || idLen > kMaxCredentialId || a->Rest.size() < 18 + idLen)
    return refuse(R::Malformed);
  out.CredentialId = std::string(a->Rest.substr(18, idLen));
  std::string_view keyBytes = a->Rest.substr(18 + idLen);
  size_t used = 0;
  TCbor cose = LoadCbor(keyBytes, &used);
  if (!cose) return refuse(R::Malformed);
  // Extensions may follow the key; they are not read.
  out.PublicKey = std::string(keyBytes.substr(0, used));
  // The key built here is dropped; the call fills in the algorithm and keeps out a credential
  // whose later assertions could not be verified.
  if (!KeyOf(cose.get(), &out.Algorithm)) return refuse(R::UnsupportedKey);
  out.SignCount = a->SignCount;
  out.UserVerified = a->Flags & kFlagUserVerified;
  return out;
}

TPasskeyAssertion VerifyPasskeyAssertion(const TPasskeyCeremony& c, std::string_view clientDataJson,
                                         std::string_view authenticatorData,
                                         std::string_view signature, std::string_view publicKey,
                                         uint32_t storedSignCount) {
  TPasskeyAssertion out;
  // No reset is needed here, as the count and the verified flag are set only after the last
  // refusal.
  auto refuse = [&](R r) {
    out.Refusal = r;
    return out;
  };
  if (R r = CheckClientData(c, clientDataJson, "webauthn.get"); r != R::None) return refuse(r);
  std::optional<TAuthData> a = ParseAuthData(authenticatorData);
  if (!a) return refuse(R::Malformed);
  if (R r = CheckAuthData(c, *a); r != R::None) return refuse(r);
  // The stored bytes must be exactly one CBOR item. Unreadable ones end as UnsupportedKey, like a
  // key of the wrong kind.
  TCbor cose = LoadCbor(publicKey);
  int64_t alg = 0;
  TPkey key = cose ? KeyOf(cose.get(), &alg) : nullptr;
  if (!key) return refuse(R::UnsupportedKey);
  // The authenticator signs its data followed by the hash of the client data. The bytes must be
  // hashed as received, since parsing and writing the JSON again could change them.
  const std::string message = std::string(authenticatorData) + Sha256(clientDataJson);
  if (!SignatureHolds(key.get(), alg, message, signature)) return refuse(R::BadSignature);
  // Only a verified signature may speak of the counter: a forged one must not look like a clone.
  if ((a->SignCount != 0 || storedSignCount != 0) && a->SignCount <= storedSignCount)
    return refuse(R::CounterWentBack);
  // With 7 stored, a count of 8 gets here and is returned for storing, while 7, 6 or 0 has been
  // refused above.
  out.SignCount = a->SignCount;
  out.UserVerified = a->Flags & kFlagUserVerified;
  return out;
}

}  // namespace sec
