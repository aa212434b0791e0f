// SPDX-License-Identifier: MIT
#include "platform/web/Random.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace web {

namespace {
// Wraps libsodium for random hex identifiers and secret comparison, both initialising the library
// first; the static runs that once.
void InitSodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("The random number generator cannot be initialised");
}
}  // namespace

std::string RandomHex(size_t bytes) {
  InitSodium();
  std::vector<unsigned char> buf(bytes);
  randombytes_buf(buf.data(), buf.size());
  // sodium_bin2hex also writes a terminating NUL: 16 bytes need 33 characters, and pop_back leaves
  // 32.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), buf.data(), buf.size());
  hex.pop_back();
  return hex;
}

bool SecretEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  InitSodium();
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace web
