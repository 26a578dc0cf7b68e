#include "tpa/platform/sha256.h"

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

namespace tpa::platform {
namespace {

// Typed by openssl/sha.h's prototypes.
struct CryptoApi {
  decltype(&::SHA256_Init) init;
  decltype(&::SHA256_Update) update;
  decltype(&::SHA256_Final) final;
};

#ifdef TPA_CRYPTO_LINKED

Result<const CryptoApi*> Crypto() {
  static const CryptoApi api{SHA256_Init, SHA256_Update, SHA256_Final};
  return &api;
}

#else

Result<CryptoApi> Load() {
  Result<DynamicLibrary> lib = DynamicLibrary::Open(TPA_CRYPTO_SONAME);
  if (!lib.ok()) return lib.error();
  CryptoApi api{};
  TPA_RETURN_IF_ERROR(lib->Find(api.init, "SHA256_Init"));
  TPA_RETURN_IF_ERROR(lib->Find(api.update, "SHA256_Update"));
  TPA_RETURN_IF_ERROR(lib->Find(api.final, "SHA256_Final"));
  return api;
}

// The library's entry points, loaded once.
Result<const CryptoApi*> Crypto() {
  static const Result<CryptoApi> api = Load();
  if (!api.ok()) return api.error();
  return &api.value();
}

#endif

// Reads of 256 KiB keep the system calls few and the buffer in the cache; a
// larger one hashed no faster here.
constexpr std::size_t kReadSize = 256 * 1024;

}  // namespace

Result<std::string> Sha256Hex(int fd, std::string_view path) {
  Result<const CryptoApi*> crypto = Crypto();
  if (!crypto.ok()) return crypto.error();
  const CryptoApi& api = **crypto;

  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint: what it returns changes nothing
  auto buf = std::make_unique_for_overwrite<char[]>(kReadSize);
  SHA256_CTX ctx;
  api.init(&ctx);
  for (;;) {
    const ssize_t n = ::read(fd, buf.get(), kReadSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("read", path, errno);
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

}  // namespace tpa::platform
