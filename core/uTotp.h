// SPDX-License-Identifier: MIT
#pragma once
// Time-based one-time codes: the codes an authenticator app shows for a shared secret, made
// and checked by liboath, and the texts that carry the secret to the app (base32, the
// otpauth:// address its QR code holds).
//
//   std::string secret = NewTotpSecret();              // raw bytes, kept encrypted
//   std::string shown = Base32Encode(secret);           // for those who cannot scan
//   int64_t step = TotpMatch(secret, "287082", now);    // -1: no match
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sec {

// The codes' shape. Authenticator apps assume these; other values are for the test vectors.
struct TTotpParams {
  unsigned Digits = 6;
  unsigned StepSeconds = 30;
  // Steps before and after the current one that still count (clocks drift, people type slowly).
  unsigned Window = 1;
  enum THash { hSha1, hSha256, hSha512 } Hash = hSha1;
};

// A new random secret of 20 bytes (160 bits, the size RFC 4226 recommends).
std::string NewTotpSecret();

// The code for the time step holding UnixSeconds. Raises cmp::Exception when the library fails
// (digits out of range).
std::string TotpCode(std::string_view Secret, int64_t UnixSeconds, const TTotpParams& Params = {});

// The time step (UnixSeconds / StepSeconds) whose code Code is, within the window around
// UnixSeconds; -1 when none is, or Code is not Digits decimal digits.
int64_t TotpMatch(std::string_view Secret, std::string_view Code, int64_t UnixSeconds,
                  const TTotpParams& Params = {});

// RFC 4648 base32 without padding, as apps take secrets.
std::string Base32Encode(std::string_view Raw);
// Ignores blanks and letter case; nullopt for anything else that is not base32.
std::optional<std::string> Base32Decode(std::string_view Text);

// The otpauth:// address an app reads from the QR code: issuer and account percent-encoded,
// parameters only where they differ from the apps' defaults.
std::string TotpUri(std::string_view Issuer, std::string_view Account, std::string_view Secret,
                    const TTotpParams& Params = {});

}  // namespace sec
