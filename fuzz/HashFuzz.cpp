// SPDX-License-Identifier: MIT
// Fuzz target: a stored password hash, as a row of the users table holds it, checked against a
// password. The first line is the stored string, the rest the password.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/uPasswordHash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t nl = in.find('\n');
  const std::string_view stored = in.substr(0, nl);
  const std::string_view password = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  (void)sec::IsPasswordHash(stored);
  (void)sec::IsHashString(stored);
  (void)sec::HashBelowCost(stored, sec::THashCost{});
  (void)sec::CanVerifyPasswordHash(stored);
  (void)sec::VerifyPasswordHash(stored, password);
  return 0;
}
