#include "tpa/base/internal/unicode_locale.h"

namespace tpa::utf8 {

locale_t UnicodeLocale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

}  // namespace tpa::utf8
