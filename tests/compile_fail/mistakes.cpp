// Author mistakes that must not compile, one per MISTAKE_... macro; each is
// compiled on its own by CMakeLists.txt, which expects its own error message.
#include <string>

#include "tpa/base/format.h"
#include "tpa/log/exported.h"
#include "tpa/record/record.h"

namespace mistakes {

// A record whose one field carries ANNOTATION; the field's name tells the
// cases apart in the compiler's message.
#define TPA_RECORD_WITH(FIELD, ANNOTATION)                                                      \
  struct Record {                                                                               \
    std::string FIELD;                                                                          \
    friend constexpr auto DescribeRecord(tpa::record::Tag<Record>) {                            \
      return tpa::record::Record<Record>("mistakes.Record",                                     \
                                         tpa::record::Field(#FIELD, &Record::FIELD, ANNOTATION)); \
    }                                                                                           \
  }

#if defined(MISTAKE_UNCLOSED_QUOTE)
TPA_RECORD_WITH(UnclosedHost, R"(json:"host)");
#elif defined(MISTAKE_NOT_A_PAIR)
TPA_RECORD_WITH(BareHost, R"(json:host)");
#elif defined(MISTAKE_JUNK_BETWEEN_PAIRS)
TPA_RECORD_WITH(CommaHost, R"(json:"host",state:"in")");
#elif defined(MISTAKE_STATE_THREE_PARTS)
TPA_RECORD_WITH(ThreePartHost, R"(json:"host" state:"in,sensitive,x")");
#elif defined(MISTAKE_STATE_NOT_SENSITIVE)
TPA_RECORD_WITH(SecretHost, R"(json:"host" state:"in,secret")");
#endif

void Mistake(const std::string& text) {
  (void)text;
#if defined(MISTAKE_D_WITH_TEXT)
  (void)tpa::Format("%s has %d mirrors", text, text);
#elif defined(MISTAKE_S_WITH_NUMBER)
  tpa::log::Errorf("exit status %s", 3);
#elif defined(MISTAKE_Q_WITH_FLAG)
  tpa::log::Std().Logf(tpa::log::Level::kInfo, "enabled: %q", true);
#elif defined(MISTAKE_W_WITH_TEXT)
  (void)tpa::Errorf("reading %q: %w", text, text);
#elif defined(MISTAKE_TOO_MANY_ARGUMENTS)
  tpa::log::Infof("installed", text);
#elif defined(MISTAKE_TOO_FEW_ARGUMENTS)
  tpa::log::Std().Warnf("%s from %s", text);
#elif defined(MISTAKE_UNKNOWN_VERB)
  tpa::log::Debugf("mode %o", 0755);
#elif defined(MISTAKE_RUNTIME_FORMAT)
  tpa::log::Infof(text, 1);
#endif
}

}  // namespace mistakes
