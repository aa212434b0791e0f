// SPDX-License-Identifier: MIT
#pragma once
// TvixSecretBox: seals the secrets the server must read back (one-time code seeds) with
// AES-256-GCM under a key of the host's, so a copy of the database alone reveals none of them.
// Each sealed text is bound to a context (the account it belongs to): moved to another row it
// no longer opens.
//
//   auto box = TvixSecretBox::FromKeyFile(folder + "/totp.key");  // made when missing
//   std::string sealed = box->Seal(secret, "alice");
//   std::optional<std::string> back = box->Open(sealed, "alice");
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sec {

// Seals and opens secrets under one AES-256-GCM key; shared by the sessions, immutable.
class TvixSecretBox {
 public:
  static constexpr size_t kKeyBytes = 32;

  // Key: exactly kKeyBytes bytes; raises cmp::Exception otherwise.
  explicit TvixSecretBox(std::string Key);
  ~TvixSecretBox();
  TvixSecretBox(const TvixSecretBox&) = delete;
  TvixSecretBox& operator=(const TvixSecretBox&) = delete;

  // The key from a file of 64 hex digits, made with a new random key (owner-only) when it is
  // missing; servers that share their accounts must share the file. Raises cmp::Exception
  // naming the file (never the key) when it cannot be made or read or holds no key.
  static std::shared_ptr<TvixSecretBox> FromKeyFile(const std::string& Path);
  // The key from 64 hex digits; raises cmp::Exception for anything else.
  static std::shared_ptr<TvixSecretBox> FromHexKey(std::string_view Hex);

  // A printable sealed text ("g1:" and hex) of Plain, bound to Context. Raises cmp::Exception
  // when the library fails.
  std::string Seal(std::string_view Plain, std::string_view Context) const;
  // Plain again; nullopt when Sealed was made under another key or context, or was altered.
  std::optional<std::string> Open(std::string_view Sealed, std::string_view Context) const;

 private:
  std::string FKey;
};

}  // namespace sec
