// SPDX-License-Identifier: MIT
#pragma once
// Unguessable identifiers (session ids, form tokens) from the system's CSPRNG.
#include <string>
#include <string_view>

namespace web {

// `bytes` random bytes as lower-case hex.
std::string RandomHex(size_t bytes);
// Constant-time comparison of two secrets.
bool SecretEquals(std::string_view a, std::string_view b);

}  // namespace web
