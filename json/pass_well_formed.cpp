// The skip over text that a full read took before: only the quotes, the
// backslashes inside texts and the brackets outside them matter. With SSE2,
// 64 bytes are classified at a time; a block with a backslash, the last bytes
// of the text and the portable implementation go byte by byte.
#include <bit>
#include <cstdint>
#include <type_traits>

#include "tpa/json/internal/pass.h"
#include "tpa/json/internal/scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tpa::json {
namespace {

// Where a walk through a container stands between blocks.
struct Walk {
  std::string_view s;
  std::size_t depth = 0;   // containers open
  bool in_string = false;  // inside a text
  bool escaped = false;    // inside a text, just after a backslash
};

// Bytes [from, to) one at a time: the position just past the container's end
// when it ends among them, else 0.
std::size_t WalkBytes(Walk& w, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    const char c = w.s[i];
    if (w.in_string) {
      if (w.escaped) {
        w.escaped = false;
      } else if (c == '\\') {
        w.escaped = true;
      } else if (c == '"') {
        w.in_string = false;
      }
    } else if (c == '"') {
      w.in_string = true;
    } else if (c == '{' || c == '[') {
      ++w.depth;
    } else if ((c == '}' || c == ']') && --w.depth == 0) {
      return i + 1;
    }
  }
  return 0;
}

#if defined(__SSE2__)
constexpr std::size_t kBlock = 64;

// The block's bytes of one class, one bit each.
struct BlockMasks {
  std::uint64_t quote = 0, backslash = 0, open = 0, close = 0;
};

BlockMasks Classify(const char* p) {
  BlockMasks m;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // [ and { differ only in the 0x20 bit, and so do ] and }.
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const auto bits = [&](__m128i eq) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq))) << (16 * k);
    };
    m.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    m.backslash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    m.open |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')));
    m.close |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
  }
  return m;
}

// Each bit set when an odd number of bits at or below it are set in x: with x
// the quotes, the bytes inside texts.
std::uint64_t PrefixXor(std::uint64_t x) {
  for (int shift = 1; shift < 64; shift *= 2) x ^= x << shift;
  return x;
}

// A block without backslashes: the position just past the container's end
// when it ends in the block, else 0.
std::size_t WalkBlock(Walk& w, std::size_t at, const BlockMasks& m) {
  const std::uint64_t inside = PrefixXor(m.quote) ^ (w.in_string ? ~std::uint64_t{0} : 0);
  w.in_string = (inside >> 63) != 0;
  const std::uint64_t opens = m.open & ~inside;
  const std::uint64_t closes = m.close & ~inside;
  for (std::uint64_t brackets = opens | closes; brackets != 0; brackets &= brackets - 1) {
    const int bit = std::countr_zero(brackets);
    if ((opens >> bit) & 1) {
      ++w.depth;
    } else if (--w.depth == 0) {
      return at + static_cast<std::size_t>(bit) + 1;
    }
  }
  return 0;
}
#endif

// The container whose opening bracket is at p.
template <class Impl>
std::size_t PassContainer(std::string_view s, std::size_t p) {
  Walk w{s};
  std::size_t i = p;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<Impl, scan::Sse2>) {
    for (; i + kBlock <= s.size(); i += kBlock) {
      const BlockMasks m = Classify(s.data() + i);
      const std::size_t end = m.backslash == 0 && !w.escaped ? WalkBlock(w, i, m) : WalkBytes(w, i, i + kBlock);
      if (end != 0) return end;
    }
  }
#endif
  const std::size_t end = WalkBytes(w, i, s.size());
  return end != 0 ? end : s.size();
}

// The text whose opening quote is at p.
template <class Impl>
std::size_t PassText(std::string_view s, std::size_t p) {
  for (std::size_t i = p + 1; (i = scan::FindReaderStop<Impl>(s, i)) < s.size();) {
    if (s[i] == '"') return i + 1;
    i += s[i] == '\\' ? 2 : 1;
  }
  return s.size();
}

}  // namespace

template <class Impl>
std::size_t PassWellFormed(std::string_view text, std::size_t pos) {
  const std::size_t p = scan::FindNonSpace<Impl>(text, pos);
  if (p >= text.size()) return p;
  switch (text[p]) {
    case '{':
    case '[': return PassContainer<Impl>(text, p);
    case '"': return PassText<Impl>(text, p);
    default: {
      // A number, true, false or null: it ends where the next token begins.
      const std::size_t end = text.find_first_of(" \t\r\n,]}", p);
      return end == std::string_view::npos ? text.size() : end;
    }
  }
}

template std::size_t PassWellFormed<scan::Portable>(std::string_view text, std::size_t pos);
#if defined(__SSE2__)
template std::size_t PassWellFormed<scan::Sse2>(std::string_view text, std::size_t pos);
#endif

}  // namespace tpa::json
