#include "tpa/base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "tpa/base/internal/control_text.h"
#include "tpa/base/internal/utf8.h"

namespace tpa {
namespace {

// Printable: not a control, format, line/paragraph separator, space other than
// U+0020, private-use, surrogate or non-character code point.
bool IsPrintable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x7F) return true;
  if (c <= 0xA0 || c == 0xAD) return false;
  if (c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) ||
      c == 0x3000 || c == 0xFEFF || c == 0x180E || (c >= 0x0600 && c <= 0x0605) || c == 0x061C || c == 0x06DD ||
      c == 0x070F || (c >= 0xFFF9 && c <= 0xFFFB)) {
    return false;
  }
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return false;
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
  return true;
}

void AppendHex(std::string& out, std::uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(v >> shift) & 0xF]);
}

// AppendDecimal calls this for non-integers, while AppendValue calls AppendDecimal for integers
// only, so the two cannot recurse without end.
void AppendBadVerb(std::string& out, char verb, const FormatArg& arg) {
  out += "%!";
  out.push_back(verb);
  out.push_back('(');
  arg.AppendValue(out);
  out.push_back(')');
}

// Runs the format; reports the first %w argument through `wrapped`.
std::string Run(std::string_view format, std::initializer_list<FormatArg> args, const Error** wrapped) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next == args.end()) {
      out += "%!";
      out.push_back(verb);
      out += "(MISSING)";
      continue;
    }
    const FormatArg& arg = *next++;
    switch (verb) {
      case 's':
      case 'v': arg.AppendValue(out); break;
      case 'w':
        if (arg.error() != nullptr && wrapped != nullptr && *wrapped == nullptr) *wrapped = arg.error();
        arg.AppendValue(out);
        break;
      case 'd': arg.AppendDecimal(out); break;
      case 'q':
        if (arg.kind() == FormatArg::Kind::kText || arg.kind() == FormatArg::Kind::kError) {
          AppendQuoted(out, arg.text());
        } else {
          AppendBadVerb(out, verb, arg);
        }
        break;
      default: AppendBadVerb(out, verb, arg);
    }
  }
  for (; next != args.end(); ++next) {
    out += "%!(EXTRA ";
    next->AppendValue(out);
    out.push_back(')');
  }
  return out;
}

}  // namespace

void FormatArg::AppendValue(std::string& out) const {
  char buf[64];
  switch (kind_) {
    case Kind::kText:
    case Kind::kError: out += text_; return;
    case Kind::kBool: out += u_ ? "true" : "false"; return;
    case Kind::kSigned:
    case Kind::kUnsigned: AppendDecimal(out); return;
    case Kind::kFloat: {
      if (std::isnan(d_)) {
        out += "NaN";
      } else if (std::isinf(d_)) {
        out += d_ > 0 ? "+Inf" : "-Inf";
      } else {
        auto r = std::to_chars(buf, buf + sizeof buf, d_);
        out.append(buf, r.ptr);
      }
      return;
    }
  }
}

void FormatArg::AppendDecimal(std::string& out) const {
  char buf[32];
  std::to_chars_result r{};
  if (kind_ == Kind::kSigned) {
    r = std::to_chars(buf, buf + sizeof buf, i_);
  } else if (kind_ == Kind::kUnsigned) {
    r = std::to_chars(buf, buf + sizeof buf, u_);
  } else {
    AppendBadVerb(out, 'd', *this);
    return;
  }
  out.append(buf, r.ptr);
}

void AppendEscapedControl(std::string& out, unsigned char c) {
  switch (c) {
    case '\a': out += "\\a"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\v': out += "\\v"; break;
    default: out += "\\x"; AppendHex(out, c, 2);
  }
}

void AppendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    const char32_t c = utf8::Decode(s, i, len);
    if (c == utf8::kReplacement && len == 1) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += len;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (IsPrintable(c)) {
          out.append(s.substr(i, len));
        } else if (c < 0x80) {
          AppendEscapedControl(out, static_cast<unsigned char>(c));
        } else if (c < 0x10000) {
          out += "\\u";
          AppendHex(out, c, 4);
        } else {
          out += "\\U";
          AppendHex(out, c, 8);
        }
    }
    i += len;
  }
  out.push_back('"');
}

std::string Quote(std::string_view s) {
  std::string out;
  AppendQuoted(out, s);
  return out;
}

std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args) {
  return Run(format, args, nullptr);
}

Error ErrorfList(std::string_view format, std::initializer_list<FormatArg> args) {
  const Error* wrapped = nullptr;
  std::string message = Run(format, args, &wrapped);
  // Wrap shares the cause's representation, so the result may outlive the caller's Error. A
  // success passed to %w gives a failure without a cause.
  if (wrapped != nullptr && !wrapped->ok()) return Error::Wrap(std::move(message), *wrapped);
  return Error::New(std::move(message));
}

std::string SprintList(std::initializer_list<FormatArg> args) {
  std::string out;
  bool prev_text = true;
  bool first = true;
  for (const FormatArg& arg : args) {
    const bool is_text = arg.kind() == FormatArg::Kind::kText;
    // Errors count as non-texts here, so two neighbouring errors are separated by a blank.
    if (!first && !is_text && !prev_text) out.push_back(' ');
    arg.AppendValue(out);
    prev_text = is_text;
    first = false;
  }
  return out;
}

}  // namespace tpa
