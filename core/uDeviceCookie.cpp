// SPDX-License-Identifier: MIT
#include "core/uDeviceCookie.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"

namespace sec {

namespace {

// Makes and checks the text of the device cookie, a row of tokens joined by dots, where a token is
// 32 hex digits of nonce followed by 64 hex digits of MAC. Nonce and Issue both split the cookie
// with Tokens and recompute MACs through Sign, so a token is verified from the key and the account
// name without a stored list. The factories turn hex text into the key. After construction FKey is
// read but not changed until the destructor wipes it.
constexpr size_t kNonceHex = 32;                                // 16 random bytes
constexpr size_t kMacHex = crypto_auth_hmacsha256_BYTES * 2;  // 64
constexpr size_t kTokenHex = kNonceHex + kMacHex;
constexpr char kSeparator = '.';

// sodium_bin2hex also writes a terminating NUL, so the buffer is one longer than the digits and
// the extra character is popped: 16 bytes need 33 characters and give 32.
std::string Hex(const unsigned char* p, size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.pop_back();
  return out;
}

bool IsHex(std::string_view s) {
  return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The views point into the caller's cookie text, which must outlive them. A part of the wrong
// length or with other characters, capitals included, is skipped without spoiling its neighbours;
// an empty cookie gives one empty part, which is dropped.
std::vector<std::string_view> Tokens(std::string_view cookie) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= cookie.size()) {
    size_t end = cookie.find(kSeparator, start);
    if (end == std::string_view::npos) end = cookie.size();
    std::string_view t = cookie.substr(start, end - start);
    if (t.size() == kTokenHex && IsHex(t)) out.push_back(t);
    start = end + 1;
  }
  return out;
}

// An empty result means failure and cannot be mistaken for a key, which has 32 bytes. The length
// is tested first, and the decoder fails on a character that is not a hex digit.
std::string KeyOfHex(std::string_view hex) {
  std::string key(TvixDeviceCookies::kKeyBytes, '\0');
  size_t len = 0;
  if (hex.size() != TvixDeviceCookies::kKeyBytes * 2 ||
      sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), hex.data(),
                     hex.size(), nullptr, &len, nullptr) != 0 ||
      len != key.size())
    return "";
  return key;
}

}  // namespace

TvixDeviceCookies::TvixDeviceCookies(std::string Key) : FKey(std::move(Key)) {
  if (sodium_init() < 0) throw cmp::Exception("The cryptography library could not start");
  if (FKey.size() < kKeyBytes)
    throw cmp::Exception("The device cookie key must have at least " + std::to_string(kKeyBytes) +
                         " bytes");
}

TvixDeviceCookies::~TvixDeviceCookies() { sodium_memzero(FKey.data(), FKey.size()); }

std::shared_ptr<TvixDeviceCookies> TvixDeviceCookies::FromHexKey(std::string_view Hex) {
  std::string key = KeyOfHex(cmp::Trim(Hex));
  if (key.empty())
    throw cmp::Exception("The device cookie key must be " + std::to_string(kKeyBytes * 2) +
                         " hex digits");
  return std::make_shared<TvixDeviceCookies>(std::move(key));
}

std::shared_ptr<TvixDeviceCookies> TvixDeviceCookies::FromKeyFile(const std::string& Path) {
  if (sodium_init() < 0) throw cmp::Exception("The cryptography library could not start");
  if (access(Path.c_str(), F_OK) != 0) {
    // Written whole under another name, then linked into place: of two servers starting at
    // once, the second reads the first's key.
    unsigned char raw[kKeyBytes];
    randombytes_buf(raw, sizeof raw);
    const std::string text = Hex(raw, sizeof raw) + "\n";
    sodium_memzero(raw, sizeof raw);
    const std::string tmp = Path + ".new-" + std::to_string(getpid());
    // The mode is given at creation, so the key is at no moment readable by other users. O_EXCL
    // refuses a leftover file of the same name rather than writing into it.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
      throw cmp::Exception("Cannot create the device cookie key file " + Path + ": " +
                           std::strerror(errno));
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The data must be on disk before the final name points to it, or a crash could leave a key
    // file without its key.
    written = fsync(fd) == 0 && written;
    close(fd);
    // Unlike rename, link fails when the target exists, so a key another process has just put
    // there is not replaced.
    int linked = written ? link(tmp.c_str(), Path.c_str()) : -1;
    // Saved at once, because unlink may overwrite errno.
    int err = errno;
    unlink(tmp.c_str());
    if (!written || (linked != 0 && err != EEXIST))
      throw cmp::Exception("Cannot create the device cookie key file " + Path + ": " +
                           std::strerror(err));
  }
  std::ifstream in(Path);
  std::stringstream text;
  text << in.rdbuf();
  std::string key = in ? KeyOfHex(cmp::Trim(text.str())) : "";
  if (key.empty())
    throw cmp::Exception("The device cookie key file " + Path + " holds no key of " +
                         std::to_string(kKeyBytes * 2) + " hex digits");
  return std::make_shared<TvixDeviceCookies>(std::move(key));
}

std::string TvixDeviceCookies::Sign(std::string_view Account, std::string_view Nonce) const {
  // The name folded as the throttle folds it; a newline cannot occur in a name or a nonce.
  const std::string message = cmp::FoldCase(Account) + "\n" + std::string(Nonce);
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  // The init, update and final calls take a key of any length, which the constructor's "at least"
  // allows; the one-call form takes exactly 32 bytes.
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(FKey.data()),
                              FKey.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size());
  crypto_auth_hmacsha256_final(&st, mac);
  return Hex(mac, sizeof mac);
}

std::string TvixDeviceCookies::Nonce(std::string_view Cookie, std::string_view Account) const {
  for (std::string_view t : Tokens(Cookie)) {
    std::string_view nonce = t.substr(0, kNonceHex);
    const std::string mac = Sign(Account, nonce);
    // Tokens lets through 96-character parts alone, so reading 64 characters from offset 32 stays
    // in bounds. The comparison takes the same time wherever the first difference lies.
    if (sodium_memcmp(mac.data(), t.data() + kNonceHex, kMacHex) == 0) return std::string(nonce);
  }
  return "";
}

std::string TvixDeviceCookies::Issue(std::string_view Cookie, std::string_view Account) const {
  unsigned char raw[kNonceHex / 2];
  randombytes_buf(raw, sizeof raw);
  const std::string nonce = Hex(raw, sizeof raw);
  std::string out = nonce + Sign(Account, nonce);
  const std::string own = Nonce(Cookie, Account);
  // Starts at one for the new token. With five tokens of other accounts in the cookie, the first
  // four are carried over and the last, the oldest, falls off.
  size_t kept = 1;
  for (std::string_view t : Tokens(Cookie)) {
    if (kept >= kMaxTokens) break;
    if (!own.empty() && t.substr(0, kNonceHex) == own) continue;
    out += kSeparator;
    out += t;
    ++kept;
  }
  return out;
}

}  // namespace sec
