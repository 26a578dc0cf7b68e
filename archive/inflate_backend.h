// The decoders behind an Inflater (inflate.h): one on ISA-L's igzip and one on
// zlib, each library loaded on first use (zlib is linked into a static build).
// Inflater::New picks one per stream.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "tpa/archive/inflate.h"
#include "tpa/base/result.h"

namespace tpa::archive {

class InflateBackend {
 public:
  virtual ~InflateBackend() = default;
  virtual std::string_view name() const = 0;
  virtual void Reset() = 0;
  virtual Result<InflateStep> Inflate(std::span<const char> in, std::span<char> out) = 0;
  virtual std::uint32_t crc() const = 0;
  virtual std::uint32_t size() const = 0;
  virtual std::uint32_t Crc32(std::uint32_t crc, std::span<const char> data) const = 0;
};

// An error names the library when it cannot be loaded.
Result<std::unique_ptr<InflateBackend>> NewIsalInflate();
Result<std::unique_ptr<InflateBackend>> NewZlibInflate();

}  // namespace tpa::archive
