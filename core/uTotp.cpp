// SPDX-License-Identifier: MIT
#include "core/uTotp.h"

#include <liboath/oath.h>
#include <sodium.h>

#include <cstdlib>
#include <mutex>

#include "platform/components/Exceptions.h"

namespace sec {

namespace {

// Makes and checks time-based one-time codes through liboath and writes secrets in the forms an
// app takes. TotpCode and TotpMatch start the library through InitOath and pass it the same step
// length and hash flag, so they agree on the code of a step. Both work on the raw bytes of the
// secret; TotpUri puts them through Base32Encode, and Base32Decode goes the other way. No record
// of used codes is kept here: TotpMatch returns the matched step so that a caller can refuse it
// next time.
void InitOath() {
  static std::once_flag once;
  // An exception leaves the flag unset, so the next call tries to start the library again.
  std::call_once(once, [] {
    if (oath_init() != OATH_OK) throw cmp::Exception("The one-time code library could not start");
  });
}

int Flags(const TTotpParams& p) {
  switch (p.Hash) {
    case TTotpParams::hSha256: return OATH_TOTP_HMAC_SHA256;
    case TTotpParams::hSha512: return OATH_TOTP_HMAC_SHA512;
    // SHA-1 is what liboath uses when no flag is set, hence the 0 below.
    case TTotpParams::hSha1: break;
  }
  return 0;
}

}  // namespace

std::string NewTotpSecret() {
  if (sodium_init() < 0) throw cmp::Exception("The cryptography library could not start");
  std::string s(20, '\0');
  randombytes_buf(s.data(), s.size());
  return s;
}

std::string TotpCode(std::string_view Secret, int64_t UnixSeconds, const TTotpParams& Params) {
  InitOath();
  char out[16] = {};
  // The 0 after the step length is the start of counting, so steps count from the Unix epoch:
  // second 59 with steps of 30 lies in step 1.
  int rc = oath_totp_generate2(Secret.data(), Secret.size(), static_cast<time_t>(UnixSeconds),
                               Params.StepSeconds, 0, Params.Digits, Flags(Params), out);
  if (rc != OATH_OK)
    throw cmp::Exception(std::string("One-time code: ") + oath_strerror(rc));
  return out;
}

int64_t TotpMatch(std::string_view Secret, std::string_view Code, int64_t UnixSeconds,
                  const TTotpParams& Params) {
  // The validating call gets no digit count, so the length set in Params is enforced here.
  if (Code.size() != Params.Digits || Code.find_first_not_of("0123456789") != std::string_view::npos)
    return -1;
  InitOath();
  // The library wants a zero-terminated string, which a string_view does not promise.
  const std::string code(Code);
  // The library compares every step of the window; only the counter it matched matters here.
  uint64_t counter = 0;
  int pos = 0;
  // With a Window of 1 at second 59, the codes of steps 0, 1 and 2 match. counter receives the
  // absolute step, pos only its distance from the current one.
  int rc = oath_totp_validate4(Secret.data(), Secret.size(), static_cast<time_t>(UnixSeconds),
                               Params.StepSeconds, 0, Params.Window, &pos, &counter,
                               Flags(Params), code.c_str());
  if (rc < 0) return -1;
  return static_cast<int64_t>(counter);
}

std::string Base32Encode(std::string_view Raw) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : Raw) {
    // Bits already written out stay in the upper part and may shift off the top; the mask with 31
    // keeps them out of the result.
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 5) {
      out += kAlphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  // The last bits are filled up with zeros on the right: "f" (01100110) gives 01100 and 11000, so
  // "MY".
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
  return out;
}

std::optional<std::string> Base32Decode(std::string_view Text) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char ch : Text) {
    if (ch == ' ' || ch == '-' || ch == '=') continue;
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a';
    else if (ch >= '2' && ch <= '7') v = ch - '2' + 26;
    else return std::nullopt;
    buffer = (buffer << 5) | static_cast<uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
      bits -= 8;
    }
  }
  // Fewer than eight bits left over are dropped: "MY" holds ten bits, of which eight make "f". An
  // empty text gives an empty string, not nullopt.
  return out;
}

namespace {
std::string PercentEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. Each byte of a UTF-8
  // character is encoded on its own, and a blank becomes %20.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
}  // namespace

std::string TotpUri(std::string_view Issuer, std::string_view Account, std::string_view Secret,
                    const TTotpParams& Params) {
  // Indexed by Params.Hash, so the order must follow THash.
  static const char* const kAlgorithm[] = {"SHA1", "SHA256", "SHA512"};
  // A colon inside the issuer or the account becomes %3A, so the plain colon between them stays
  // the only separator.
  const std::string issuer = PercentEncode(Issuer);
  std::string uri = "otpauth://totp/" + issuer + ":" + PercentEncode(Account) + "?secret=" +
                    Base32Encode(Secret) + "&issuer=" + issuer;
  // The apps' defaults are left out: a shorter address is a QR code with larger modules.
  const TTotpParams defaults;
  if (Params.Hash != defaults.Hash) uri += std::string("&algorithm=") + kAlgorithm[Params.Hash];
  if (Params.Digits != defaults.Digits) uri += "&digits=" + std::to_string(Params.Digits);
  if (Params.StepSeconds != defaults.StepSeconds)
    uri += "&period=" + std::to_string(Params.StepSeconds);
  return uri;
}

}  // namespace sec
