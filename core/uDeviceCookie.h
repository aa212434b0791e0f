// SPDX-License-Identifier: MIT
#pragma once
// TvixDeviceCookies: signs and checks the device cookie a browser gets when it logs in to an
// account, so the throttle can tell the account's own browsers from strangers. A token is a
// random nonce with an HMAC-SHA-256 over the account's name (letter case folded) and the
// nonce; one cookie holds the tokens of the last few accounts the browser logged in to.
//
//   auto devices = TvixDeviceCookies::FromKeyFile(folder + "/device-cookie.key");
//   std::string nonce = devices->Nonce(cookieValue, "admin");  // empty: no valid token
//   std::string next = devices->Issue(cookieValue, "admin");   // the cookie to send back
#include <memory>
#include <string>
#include <string_view>

namespace sec {

class TvixDeviceCookies {
 public:
  static constexpr const char* kCookieName = "KSDEVICE";
  static constexpr int kMaxAgeSeconds = 365 * 24 * 3600;
  static constexpr size_t kKeyBytes = 32;
  // Tokens of more accounts than this: the oldest go.
  static constexpr size_t kMaxTokens = 5;

  // Key: at least kKeyBytes bytes of secret; raises cmp::Exception when shorter.
  explicit TvixDeviceCookies(std::string Key);
  ~TvixDeviceCookies();
  TvixDeviceCookies(const TvixDeviceCookies&) = delete;
  TvixDeviceCookies& operator=(const TvixDeviceCookies&) = delete;

  // The key from a file of 64 hex digits, made with a new random key (owner-only) when it is
  // missing; servers that share their accounts must share the file. Raises cmp::Exception
  // when the file cannot be made or read or holds no key (naming the file, never the key).
  static std::shared_ptr<TvixDeviceCookies> FromKeyFile(const std::string& Path);
  // The key from 64 hex digits; raises cmp::Exception for anything else.
  static std::shared_ptr<TvixDeviceCookies> FromHexKey(std::string_view Hex);

  // The nonce of the cookie's token for Account; empty when the cookie holds none that is
  // valid (missing, malformed, forged, or another account's).
  std::string Nonce(std::string_view Cookie, std::string_view Account) const;
  // The cookie after a successful login to Account: a new token first, the account's old ones
  // dropped, other accounts' kept up to kMaxTokens in all.
  std::string Issue(std::string_view Cookie, std::string_view Account) const;

 private:
  std::string Sign(std::string_view Account, std::string_view Nonce) const;
  std::string FKey;
};

}  // namespace sec
