#include "tpa/internal/installer/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>

// The one-call digest functions (SHA256_Init and the others), which OpenSSL 3
// marks deprecated in favour of EVP but keeps in its whole ABI: they need none
// of the provider and configuration set-up that EVP's first use costs (about
// 1.1 ms here), and bring only the SHA-256 code into a static program.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "tpa/base/format.h"
#include "tpa/platform/internal/errno_error.h"

#ifndef TPA_CRYPTO_LINKED
#include "tpa/platform/dynamic_library.h"
#ifndef TPA_CRYPTO_SONAME
#define TPA_CRYPTO_SONAME "libcrypto.so.3"
#endif
#endif

namespace tpa::installer {
namespace {

// Typed by openssl/sha.h's prototypes.
struct CryptoApi {
  decltype(&::SHA256_Init) init;
  decltype(&::SHA256_Update) update;
  decltype(&::SHA256_Final) final;
};

// The library's entry points: linked in, or loaded once.
Result<const CryptoApi*> Crypto() {
#ifdef TPA_CRYPTO_LINKED
  static const CryptoApi api{SHA256_Init, SHA256_Update, SHA256_Final};
  return &api;
#else
  using platform::Entry;
  return platform::LoadOnce<CryptoApi>(TPA_CRYPTO_SONAME, Entry(&CryptoApi::init, "SHA256_Init"),
                                       Entry(&CryptoApi::update, "SHA256_Update"),
                                       Entry(&CryptoApi::final, "SHA256_Final"));
#endif
}

// Reads of 256 KiB keep the system calls few and the buffer in the cache; a
// larger one hashed no faster here.
constexpr std::size_t kReadSize = 256 * 1024;

}  // namespace

Result<std::string> Sha256Hex(int fd, std::string_view path) {
  TPA_ASSIGN_OR_RETURN(const CryptoApi* crypto, Crypto());
  const CryptoApi& api = *crypto;

  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint: what it returns changes nothing
  auto buf = std::make_unique_for_overwrite<char[]>(kReadSize);
  SHA256_CTX ctx;
  api.init(&ctx);
  for (;;) {
    const ssize_t n = ::read(fd, buf.get(), kReadSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::ErrnoError("read", path, errno);
    }
    if (n == 0) break;
    api.update(&ctx, buf.get(), static_cast<std::size_t>(n));
  }
  unsigned char md[SHA256_DIGEST_LENGTH];
  api.final(md, &ctx);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * SHA256_DIGEST_LENGTH, '\0');
  for (std::size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    hex[2 * i] = kHex[md[i] >> 4];
    hex[2 * i + 1] = kHex[md[i] & 0xf];
  }
  return hex;
}

}  // namespace tpa::installer
