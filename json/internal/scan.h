// Block-at-a-time searches over string contents, for the reader and the
// writer: each gives the index of the first byte at or after `i` that needs a
// closer look, or s.size() when there is none. They pass whole blocks with one
// of the implementations below and go byte by byte at the end of the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tpa::json::scan {

// A byte the reader stops at inside a string: the closing quote, a backslash,
// a control character or a byte of a multi-byte sequence.
inline bool StopsReader(unsigned char b) { return b == '"' || b == '\\' || b < 0x20 || b >= 0x80; }

// A byte the writer may have to escape: those above, and <, > and &.
inline bool StopsWriter(unsigned char b) { return StopsReader(b) || b == '<' || b == '>' || b == '&'; }

// A byte the writer may have to escape in a string token of valid input,
// whose quotes, escapes and lack of control characters it keeps.
inline bool StopsToken(unsigned char b) { return b == '<' || b == '>' || b == '&' || b >= 0x80; }

// Inlined where the compiler allows it: most texts are short, and a call would
// cost as much as the search.
#if defined(__GNUC__)
#define TPA_JSON_SCAN_INLINE [[gnu::always_inline]] inline
#else
#define TPA_JSON_SCAN_INLINE inline
#endif

// JSON white space.
inline bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The set of bytes a search stops at.
enum class Stops { kReader, kWriter, kToken };

// The implementations, one type each, with the same two members, both from
// `i` and within `n` bytes: PassBlocks passes whole blocks in which no byte
// stops the search, leaving what follows to the byte-by-byte loop, and
// SpaceEnd gives the first byte that is not white space. Native is the one
// the target takes; the program is built on it alone, chosen at compile
// time, and the tests run every one compiled in (CompiledIn).
//
// Plain integer arithmetic, 8 bytes at a time: for any architecture.
struct Portable {
  static constexpr std::size_t kBlock = 8;
  static constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  static constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

  // Whether a byte of x equals c (exact for the question "any?", not for where).
  static bool HasByte(std::uint64_t x, unsigned char c) {
    const std::uint64_t y = x ^ (kOnes * c);
    return ((y - kOnes) & ~y & kHighs) != 0;
  }

  template <Stops kStops>
  static bool Clean(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if (x & kHighs) return false;  // a byte from 0x80 up
    if constexpr (kStops != Stops::kToken) {
      // With each high bit set first no byte borrows from the next: the high
      // bit of a byte of `low` is clear just when the byte is below 0x20.
      const std::uint64_t low = (x | kHighs) - kOnes * 0x20;
      if (~low & kHighs) return false;
      if (HasByte(x, '"') || HasByte(x, '\\')) return false;
    }
    if constexpr (kStops != Stops::kReader) {
      if (HasByte(x, '<') || HasByte(x, '>') || HasByte(x, '&')) return false;
    }
    return true;
  }

  // The byte-by-byte loop finds the stop in the block after the last clean one.
  template <Stops kStops>
  static std::size_t PassBlocks(const char* p, std::size_t i, std::size_t n) {
    while (i + kBlock <= n && Clean<kStops>(p + i)) i += kBlock;
    return i;
  }

  // Runs of white space are short (a line feed and an indent): no blocks.
  TPA_JSON_SCAN_INLINE static std::size_t SpaceEnd(const char* p, std::size_t i, std::size_t n) {
    while (i < n && IsSpace(p[i])) ++i;
    return i;
  }
};

#if defined(__SSE2__)
// 16 bytes at a time, on x86-64.
struct Sse2 {
  static constexpr std::size_t kBlock = 16;

  // The bits of the block's bytes that stop the search.
  template <Stops kStops>
  static unsigned StopMask(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i stop;
    if constexpr (kStops == Stops::kToken) {
      stop = _mm_cmplt_epi8(v, _mm_setzero_si128());  // bytes from 0x80 up
    } else {
      // A signed compare: bytes from 0x80 up are negative, so below 0x20 too.
      stop = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    }
    if constexpr (kStops != Stops::kReader) {
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(stop));
  }

  template <Stops kStops>
  static std::size_t PassBlocks(const char* p, std::size_t i, std::size_t n) {
    for (; i + kBlock <= n; i += kBlock) {
      if (const unsigned mask = StopMask<kStops>(p + i)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    return i;
  }

  TPA_JSON_SCAN_INLINE static std::size_t SpaceEnd(const char* p, std::size_t i, std::size_t n) {
    // Most runs are shorter than a block (a line feed and the indent of a
    // few levels), and bytes pass them sooner: blocks only past the first.
    for (const std::size_t first = std::min(n, i + kBlock); i < first; ++i) {
      if (!IsSpace(p[i])) return i;
    }
    for (; i + kBlock <= n; i += kBlock) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
      blank = _mm_or_si128(blank, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
      blank = _mm_or_si128(blank, _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
      blank = _mm_or_si128(blank, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
      const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFF;
      if (other != 0) return i + static_cast<std::size_t>(__builtin_ctz(other));
    }
    return Portable::SpaceEnd(p, i, n);
  }
};

using Native = Sse2;
// Every implementation compiled in, as the arguments of `List`.
template <template <class...> class List>
using CompiledIn = List<Portable, Sse2>;
#else
using Native = Portable;
template <template <class...> class List>
using CompiledIn = List<Portable>;
#endif

namespace detail {

// Whole blocks, then byte by byte.
template <Stops kStops, class Impl>
TPA_JSON_SCAN_INLINE std::size_t Find(std::string_view s, std::size_t i) {
  i = Impl::template PassBlocks<kStops>(s.data(), i, s.size());
  for (; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (kStops == Stops::kReader ? StopsReader(b) : kStops == Stops::kWriter ? StopsWriter(b) : StopsToken(b)) return i;
  }
  return i;
}

template <class Impl>
TPA_JSON_SCAN_INLINE std::size_t FindNonSpace(std::string_view s, std::size_t i) {
  // Most runs are one blank, or a line feed and an indent.
  if (i >= s.size() || !IsSpace(s[i])) return i;
  return Impl::SpaceEnd(s.data(), i + 1, s.size());
}

}  // namespace detail

// The searches, with the native implementation unless another is named: plain
// inline functions over the bodies above, so that a small caller (the
// reader's SkipSpace) is still weighed as small when the compiler decides
// whether to inline it in turn.
//
// The first byte from i on that is not JSON white space.
template <class Impl = Native>
inline std::size_t FindNonSpace(std::string_view s, std::size_t i) {
  return detail::FindNonSpace<Impl>(s, i);
}
// The first byte from i on where StopsReader holds.
template <class Impl = Native>
inline std::size_t FindReaderStop(std::string_view s, std::size_t i) {
  return detail::Find<Stops::kReader, Impl>(s, i);
}
// The first byte from i on where StopsWriter holds.
template <class Impl = Native>
inline std::size_t FindWriterStop(std::string_view s, std::size_t i) {
  return detail::Find<Stops::kWriter, Impl>(s, i);
}
// The first byte from i on where StopsToken holds.
template <class Impl = Native>
inline std::size_t FindTokenStop(std::string_view s, std::size_t i) {
  return detail::Find<Stops::kToken, Impl>(s, i);
}

}  // namespace tpa::json::scan
