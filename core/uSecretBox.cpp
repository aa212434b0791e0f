// SPDX-License-Identifier: MIT
#include "core/uSecretBox.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/components/Exceptions.h"
#include "platform/components/TextUtils.h"

namespace sec {

namespace {

// Turns short secrets into printable text and back with one symmetric key held in FKey. Both
// factories read the key as hex, from a string or from a file, and end in the constructor, which
// checks its length; the destructor wipes it. Seal writes prefix, nonce, ciphertext and tag in
// that order, and Open cuts the same layout apart, so a change to these constants or to the order
// leaves texts already stored unreadable. Open answers nullopt for a text it cannot open, while
// Seal and the factories raise.
constexpr const char* kPrefix = "g1:";
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

// Frees the context on each way out, exceptions included. P is null when the allocation fails, so
// users test it before the first call. A copy would free the same context twice.
struct TCipherCtx {
  EVP_CIPHER_CTX* P = EVP_CIPHER_CTX_new();
  ~TCipherCtx() { EVP_CIPHER_CTX_free(P); }
};

std::string Hex(const unsigned char* p, size_t n) {
  // sodium_bin2hex also writes an ending zero, so the buffer has one character more than the
  // digits and loses it again: 12 bytes need 25 characters and give 24.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.pop_back();
  return out;
}

std::optional<std::string> Unhex(std::string_view hex) {
  // Two digits make a byte, so an odd count cannot be whole. An empty text passes and gives an
  // empty string; callers reject that by their own size checks.
  if (hex.size() % 2) return std::nullopt;
  std::string out(hex.size() / 2, '\0');
  size_t len = 0;
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex.data(),
                     hex.size(), nullptr, &len, nullptr) != 0 ||
      len != out.size())
    return std::nullopt;
  return out;
}

const unsigned char* U(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

TvixSecretBox::TvixSecretBox(std::string Key) : FKey(std::move(Key)) {
  // sodium_init returns 1 when the library already runs, so only a negative result is a failure.
  if (sodium_init() < 0) throw cmp::Exception("The cryptography library could not start");
  if (FKey.size() != kKeyBytes)
    throw cmp::Exception("The secret key must have " + std::to_string(kKeyBytes) + " bytes");
}

TvixSecretBox::~TvixSecretBox() { sodium_memzero(FKey.data(), FKey.size()); }

std::shared_ptr<TvixSecretBox> TvixSecretBox::FromHexKey(std::string_view Hex) {
  std::optional<std::string> key = Unhex(cmp::Trim(Hex));
  if (!key || key->size() != kKeyBytes)
    throw cmp::Exception("The secret key must be " + std::to_string(kKeyBytes * 2) + " hex digits");
  auto box = std::make_shared<TvixSecretBox>(std::move(*key));
  sodium_memzero(key->data(), key->size());
  return box;
}

std::shared_ptr<TvixSecretBox> TvixSecretBox::FromKeyFile(const std::string& Path) {
  // The random bytes below are drawn before any constructor has run, so the library is started
  // here too.
  if (sodium_init() < 0) throw cmp::Exception("The cryptography library could not start");
  // An existing file is not replaced, even when its content is bad: it is read below and raises
  // there. A new key would leave each text sealed under the old one closed for good.
  if (access(Path.c_str(), F_OK) != 0) {
    // Written whole under another name, then linked into place: of two servers starting at
    // once, the second reads the first's key.
    unsigned char raw[kKeyBytes];
    randombytes_buf(raw, sizeof raw);
    std::string text = Hex(raw, sizeof raw) + "\n";
    sodium_memzero(raw, sizeof raw);
    const std::string tmp = Path + ".new-" + std::to_string(getpid());
    // O_EXCL refuses a name that is already there. The owner-only mode carries over to Path,
    // because link gives the same file a second name.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
      throw cmp::Exception("Cannot create the key file " + Path + ": " + std::strerror(errno));
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    sodium_memzero(text.data(), text.size());
    // fsync stands first so that it runs whatever write returned. The data must be on disk before
    // link makes it visible under the final name.
    written = fsync(fd) == 0 && written;
    close(fd);
    // Unlike rename, link fails with EEXIST when Path exists, so a key another server has just
    // placed is not overwritten.
    int linked = written ? link(tmp.c_str(), Path.c_str()) : -1;
    // Kept now, because unlink may change errno before it is compared with EEXIST.
    int err = errno;
    unlink(tmp.c_str());
    if (!written || (linked != 0 && err != EEXIST))
      throw cmp::Exception("Cannot create the key file " + Path + ": " + std::strerror(err));
  }
  std::ifstream in(Path);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  // A file that cannot be opened counts as one without a key. Trim drops the line end that follows
  // the digits.
  std::optional<std::string> key = in ? Unhex(cmp::Trim(content)) : std::nullopt;
  sodium_memzero(content.data(), content.size());
  if (!key || key->size() != kKeyBytes)
    throw cmp::Exception("The key file " + Path + " holds no key of " +
                         std::to_string(kKeyBytes * 2) + " hex digits");
  return std::make_shared<TvixSecretBox>(std::move(*key));
}

std::string TvixSecretBox::Seal(std::string_view Plain, std::string_view Context) const {
  unsigned char nonce[kNonceBytes];
  // GCM loses its protection when a nonce repeats under one key, so each call draws a new one.
  // Sealing the same text twice therefore gives two different results.
  randombytes_buf(nonce, sizeof nonce);
  std::string out(Plain.size() + kTagBytes, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  TCipherCtx ctx;
  int len = 0, total = 0;
  // The order matters: cipher, nonce length, then key and nonce. The update with a null output
  // feeds Context in as authenticated data, which enters the tag but is not stored in the sealed
  // text.
  bool ok = ctx.P && EVP_EncryptInit_ex(ctx.P, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.P, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.P, nullptr, nullptr, U(FKey), nonce) == 1 &&
            EVP_EncryptUpdate(ctx.P, nullptr, &len, U(Context), static_cast<int>(Context.size())) == 1 &&
            EVP_EncryptUpdate(ctx.P, o, &len, U(Plain), static_cast<int>(Plain.size())) == 1;
  // GCM adds no padding, so the tag goes right behind the ciphertext: a Plain of 20 bytes puts it
  // in bytes 20 to 35 of out.
  total = len;
  ok = ok && EVP_EncryptFinal_ex(ctx.P, o + total, &len) == 1;
  total += len;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.P, EVP_CTRL_GCM_GET_TAG, kTagBytes, o + total) == 1;
  if (!ok) throw cmp::Exception("The secret could not be encrypted");
  // A Plain of 20 bytes gives 3 + 24 + 72 = 99 characters.
  std::string sealed = kPrefix + Hex(nonce, sizeof nonce) + Hex(o, out.size());
  sodium_memzero(out.data(), out.size());
  return sealed;
}

std::optional<std::string> TvixSecretBox::Open(std::string_view Sealed, std::string_view Context) const {
  const std::string_view prefix = kPrefix;
  if (Sealed.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::optional<std::string> raw = Unhex(Sealed.substr(prefix.size()));
  // 28 bytes is what an empty Plain seals to. Anything shorter would make the subtraction for n
  // wrap around.
  if (!raw || raw->size() < kNonceBytes + kTagBytes) return std::nullopt;
  const auto* nonce = U(*raw);
  const size_t n = raw->size() - kNonceBytes - kTagBytes;
  const auto* cipher = nonce + kNonceBytes;
  std::string plain(n, '\0');
  auto* p = reinterpret_cast<unsigned char*>(plain.data());
  unsigned char tag[kTagBytes];
  // The control call takes a pointer to writable memory, so the tag is copied out of the const
  // text.
  std::memcpy(tag, cipher + n, kTagBytes);
  TCipherCtx ctx;
  int len = 0;
  bool ok = ctx.P && EVP_DecryptInit_ex(ctx.P, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.P, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.P, nullptr, nullptr, U(FKey), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.P, nullptr, &len, U(Context), static_cast<int>(Context.size())) == 1 &&
            EVP_DecryptUpdate(ctx.P, p, &len, cipher, static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.P, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1;
  // The tag is checked here: a wrong key, context or byte fails.
  ok = ok && EVP_DecryptFinal_ex(ctx.P, p + len, &len) == 1;
  // Decryption fills plain before the tag has been checked, so on failure the unproven bytes are
  // wiped and not returned.
  if (!ok) {
    sodium_memzero(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace sec
