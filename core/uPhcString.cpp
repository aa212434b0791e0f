// SPDX-License-Identifier: MIT
#include "core/uPhcString.h"

#include <sodium.h>

#include <charconv>

namespace sec::phc {

namespace {

constexpr size_t kMinSaltBytes = 8;    // what Argon2 accepts
constexpr size_t kMinDigestBytes = 4;  // what Argon2 accepts

// A string shorter than the prefix simply compares unequal, since substr clamps the count.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool AsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string Base64(const std::vector<uint8_t>& data) {
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  // The encoded length counts a terminating NUL: 16 bytes need 23 here, 22 of them text, so the
  // last one is cut off below.
  std::string out(sodium_base64_ENCODED_LEN(data.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), variant);
  out.resize(out.size() - 1);  // the terminator
  return out;
}

// Empty text is refused here: the library would be handed null buffers.
bool FromBase64(std::string_view text, std::vector<uint8_t>& out) {
  if (text.empty()) return false;
  // Decoded bytes never outnumber the characters, so the text's length is room enough; the surplus
  // is trimmed once n is known.
  out.assign(text.size(), 0);
  size_t n = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at the first foreign character and still reports
  // success; comparing end with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, &end,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return false;
  out.resize(n);
  return true;
}

// Reads "<key>=N" at the front of text, then the separator after it.
bool TakeNumber(std::string_view& text, std::string_view key, char separator, uint32_t& out) {
  if (!StartsWith(text, key)) return false;
  text.remove_prefix(key.size());
  // from_chars takes no sign or leading space and reports a value past 32 bits as an error instead
  // of wrapping it.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || p == text.data() + text.size() || *p != separator) return false;
  text.remove_prefix(static_cast<size_t>(p - text.data()) + 1);
  return true;
}

// scrypt's alphabet for its parameters, six bits a character, least significant first.
bool TakeScryptNumber(std::string_view& text, size_t chars, uint64_t& out) {
  constexpr std::string_view kAlphabet =
      "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  if (text.size() < chars) return false;
  out = 0;
  for (size_t i = 0; i < chars; ++i) {
    const size_t v = kAlphabet.find(text[i]);
    if (v == std::string_view::npos) return false;
    // The first character holds the lowest six bits: "6...." reads as 8, "./..." as 64. Five
    // characters give at most 30 bits.
    out |= static_cast<uint64_t>(v) << (6 * i);
  }
  text.remove_prefix(chars);
  return true;
}

}  // namespace

bool CostWithinBounds(uint64_t MemoryKiB, uint64_t Passes) {
  // The two single bounds come first so that the product cannot overflow. At 2^20 KiB, 4 passes
  // are accepted and 5 are not.
  return MemoryKiB <= kMaxMemoryKiB && Passes <= kMaxPasses && MemoryKiB * Passes <= kMaxWorkKiB;
}

// Out is filled along the way, so its contents count only when the answer is Read.
TCostRead ReadArgon2(std::string_view Stored, std::string_view Prefix, TArgon2& Out) {
  if (!StartsWith(Stored, Prefix)) return TCostRead::Malformed;
  std::string_view rest = Stored.substr(Prefix.size());
  Out.Version = 0x10;
  if (StartsWith(rest, "v=") && !TakeNumber(rest, "v=", '$', Out.Version))
    return TCostRead::Malformed;
  if (Out.Version != 0x10 && Out.Version != 0x13) return TCostRead::Malformed;
  if (!TakeNumber(rest, "m=", ',', Out.MemoryKiB) || !TakeNumber(rest, "t=", ',', Out.Passes) ||
      !TakeNumber(rest, "p=", '$', Out.Lanes))
    return TCostRead::Malformed;
  const size_t dollar = rest.find('$');
  // The digest runs to the end of the string; a further "$" in it fails the decoding.
  if (dollar == std::string_view::npos || !FromBase64(rest.substr(0, dollar), Out.Salt) ||
      !FromBase64(rest.substr(dollar + 1), Out.Digest) || Out.Salt.size() < kMinSaltBytes ||
      Out.Digest.size() < kMinDigestBytes)
    return TCostRead::Malformed;
  // The 64-bit factor keeps 8 * Lanes from wrapping for a huge lane count. Four lanes need at
  // least 32 KiB.
  if (Out.Passes < 1 || Out.Lanes < 1 || Out.MemoryKiB < uint64_t{8} * Out.Lanes)
    return TCostRead::Malformed;  // the library's own lower bounds
  if (Out.Lanes > kMaxLanes || !CostWithinBounds(Out.MemoryKiB, Out.Passes))
    return TCostRead::TooCostly;
  return TCostRead::Read;
}

TCostRead ReadScryptCost(std::string_view Stored, uint64_t& MemoryKiB, uint64_t& Passes) {
  if (!StartsWith(Stored, kScryptPrefix)) return TCostRead::Malformed;
  std::string_view rest = Stored.substr(kScryptPrefix.size());
  uint64_t log2N = 0, r = 0, p = 0;
  if (!TakeScryptNumber(rest, 1, log2N) || !TakeScryptNumber(rest, 5, r) ||
      !TakeScryptNumber(rest, 5, p) || rest.find('$') == std::string_view::npos)
    return TCostRead::Malformed;
  if (log2N < 1 || r < 1 || p < 1) return TCostRead::Malformed;
  // 128 * r * N bytes; past 2^40 KiB nothing is within bounds, and the shift stays defined.
  if (log2N > 40 || r > (uint64_t{1} << 20)) return TCostRead::TooCostly;
  // Dividing 128 * r * N bytes by 1024 leaves r * N / 8: log2N 14 and r 8 give 16384 KiB.
  MemoryKiB = (r << log2N) / 8;
  Passes = p;
  return CostWithinBounds(MemoryKiB, Passes) ? TCostRead::Read : TCostRead::TooCostly;
}

// The version is fixed text and Hash.Version is not consulted, so the digest must have been
// computed with version 0x13.
std::string WriteArgon2id(const TArgon2& Hash) {
  return std::string(kArgon2idPrefix) + "v=19$m=" + std::to_string(Hash.MemoryKiB) +
         ",t=" + std::to_string(Hash.Passes) + ",p=" + std::to_string(Hash.Lanes) + "$" +
         Base64(Hash.Salt) + "$" + Base64(Hash.Digest);
}

bool IsHashShape(std::string_view Stored) {
  // "$" id "$" rest: the id as PHC names it (a-z, 0-9, "-", at most 32), the rest in the
  // alphabets of parameters, salts and digests.
  if (Stored.size() < 3 || Stored[0] != '$') return false;
  size_t i = 1;
  while (i < Stored.size() && ((Stored[i] >= 'a' && Stored[i] <= 'z') ||
                               (Stored[i] >= '0' && Stored[i] <= '9') || Stored[i] == '-'))
    ++i;
  // Here i is the index of the closing "$", so 33 means an id of 32 characters. The length test
  // precedes Stored[i] to keep the index in range, and refuses an empty rest such as "$7$".
  if (i == 1 || i > 33 || i + 1 >= Stored.size() || Stored[i] != '$') return false;
  // Only the characters are checked, not their structure, so a string accepted here may still be
  // Malformed to the readers above.
  for (char c : Stored.substr(i + 1))
    if (!AsciiAlnum(c) && std::string_view("$/+.=,-").find(c) == std::string_view::npos)
      return false;
  return true;
}

}  // namespace sec::phc
