// SPDX-License-Identifier: MIT
// Fuzz target: a browser's passkey answer as the server checks it. The first byte picks a
// registration (even) or an assertion (odd); then come the parts, each after its length in two
// bytes (big-endian): clientDataJSON and attestationObject, or clientDataJSON,
// authenticatorData, signature and the stored COSE key.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/uPasskey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> parts;
  while (in.size() >= 2 && parts.size() < 4) {
    const size_t n = (static_cast<uint8_t>(in[0]) << 8) | static_cast<uint8_t>(in[1]);
    in.remove_prefix(2);
    parts.push_back(in.substr(0, n));
    in.remove_prefix(std::min(n, in.size()));
  }
  parts.resize(4);
  const sec::TPasskeyCeremony c{"0123456789abcdef0123456789abcdef", "https://example.org",
                                "example.org"};
  if (data[0] % 2 == 0)
    (void)sec::VerifyPasskeyRegistration(c, parts[0], parts[1]);
  else
    (void)sec::VerifyPasskeyAssertion(c, parts[0], parts[1], parts[2], parts[3], 0);
  (void)sec::Base64UrlDecode(parts[0]);
  return 0;
}
