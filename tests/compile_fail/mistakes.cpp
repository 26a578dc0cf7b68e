// Author mistakes that must not compile, one per MISTAKE_... macro; each is
// compiled on its own by CMakeLists.txt, which expects its own error message.
#include <map>
#include <string>
#include <vector>

#include "tpa/base/format.h"
#include "tpa/json/internal/codec.h"
#include "tpa/log/exported.h"
#include "tpa/record/record.h"
#include "tpa/sdk/adapter.h"
#include "tpa/sdk/model_check.h"
#include "tpa/sdk/testing.h"

namespace mistakes {

// A record whose one field carries ANNOTATION; the field's name tells the
// cases apart in the compiler's message.
#define TPA_RECORD_WITH(FIELD, ANNOTATION)                                                                           \
  struct Record {                                                                                                    \
    std::string FIELD;                                                                                               \
    friend constexpr auto DescribeRecord(tpa::record::Tag<Record>) {                                                 \
      return tpa::record::Record<Record>("mistakes.Record", tpa::record::Field(#FIELD, &Record::FIELD, ANNOTATION)); \
    }                                                                                                                \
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

// A record with a Token field and the description method METHOD; DESCRIPTION
// is the field's own description argument, if any.
#define TPA_RECORD_WITH_METHOD(METHOD, ...)                                                              \
  struct Described {                                                                                     \
    std::string Token;                                                                                   \
    std::string METHOD() const { return "The token"; }                                                   \
    friend constexpr auto DescribeRecord(tpa::record::Tag<Described>) {                                  \
      return tpa::record::Record<Described>("mistakes.Described",                                        \
                                            tpa::record::Field("Token", &Described::Token, __VA_ARGS__)) \
          .Methods(tpa::record::Method(#METHOD, &Described::METHOD));                                    \
    }                                                                                                    \
  }

#if defined(MISTAKE_MISSPELT_METHOD)
TPA_RECORD_WITH_METHOD(TokenDescr, R"(json:"token")");
#elif defined(MISTAKE_DESCRIPTION_TWICE)
TPA_RECORD_WITH_METHOD(TokenDesc, R"(json:"token")", "The token");
#endif

// A record that forgot its DescribeRecord, used where the runtime needs one.
struct Undescribed {
  std::string Host;
};

// A record NAME with one field; the model rules' cases are made of these.
#define TPA_ONE_FIELD_RECORD(NAME, FIELD, TYPE, ANNOTATION)                                                      \
  struct NAME {                                                                                                  \
    TYPE FIELD{};                                                                                                \
    friend constexpr auto DescribeRecord(tpa::record::Tag<NAME>) {                                               \
      return tpa::record::Record<NAME>("mistakes." #NAME, tpa::record::Field(#FIELD, &NAME::FIELD, ANNOTATION)); \
    }                                                                                                            \
  }

// A nested record with an untagged scalar, and one with a field type that
// the model does not take.
TPA_ONE_FIELD_RECORD(Plain, Count, int, R"(json:"count")");
TPA_ONE_FIELD_RECORD(Weighted, Weight, double, R"(json:"weight" state:"in")");

// A state record whose one field breaks a model rule.
#define TPA_STATE_WITH(FIELD, TYPE, ANNOTATION)         \
  TPA_ONE_FIELD_RECORD(State, FIELD, TYPE, ANNOTATION); \
  static_assert(tpa::sdk::ModelRulesHold<State>())

#if defined(MISTAKE_SCALAR_UNDER_DATA)
TPA_STATE_WITH(TopToken, std::string, R"(json:"token" state:"in")");
#elif defined(MISTAKE_UNTAGGED_SCALAR)
TPA_STATE_WITH(Section, Plain, R"(json:"section")");
#elif defined(MISTAKE_UNSUPPORTED_TYPE)
TPA_STATE_WITH(Mirror, Weighted, R"(json:"mirror")");
#elif defined(MISTAKE_TAGGED_MAP)
using PlainMap = std::map<std::string, Plain>;
TPA_STATE_WITH(Mirrors, PlainMap, R"(json:"mirrors" state:"in")");
#elif defined(MISTAKE_UNTAGGED_LIST)
using Plains = std::vector<Plain>;
TPA_ONE_FIELD_RECORD(Hosted, Hosts, Plains, R"(json:"hosts")");
TPA_STATE_WITH(Section, Hosted, R"(json:"section")");
#elif defined(MISTAKE_MAP_OF_SCALARS)
using TextMap = std::map<std::string, std::string>;
TPA_STATE_WITH(Labels, TextMap, R"(json:"labels")");
#elif defined(MISTAKE_STATE_TYPE)
TPA_STATE_WITH(Whole, Plain, R"(json:"whole" state:"input")");
#elif defined(MISTAKE_CONTAINS_ITSELF)
struct Node;
using Nodes = std::vector<Node>;
TPA_ONE_FIELD_RECORD(Node, Children, Nodes, R"(json:"children" state:"in")");
TPA_STATE_WITH(Tree, Node, R"(json:"tree")");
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
#elif defined(MISTAKE_FREE_WARNF)
  tpa::log::Warnf("%d mirrors", text);
#elif defined(MISTAKE_UNKNOWN_VERB)
  tpa::log::Debugf("mode %o", 0755);
#elif defined(MISTAKE_RUNTIME_FORMAT)
  tpa::log::Infof(text, 1);
#elif defined(MISTAKE_NEW_UNDESCRIBED)
  (void)tpa::sdk::New<Undescribed>("Name", "Type");
#elif defined(MISTAKE_HARNESS_UNDESCRIBED)
  tpa::sdk::testing::Harness<Undescribed> h("Name", "Type");
  (void)h.Run(text, [](tpa::sdk::SDKState&, Undescribed&) { return 0; });
#elif defined(MISTAKE_CODEC_UNDESCRIBED)
  Undescribed u;
  (void)tpa::json::Unmarshal(text, u);
#elif defined(MISTAKE_NESTED_UNDESCRIBED)
  std::vector<Undescribed> list;
  (void)tpa::json::Marshal(list, true);
#elif defined(MISTAKE_MODEL_UNDESCRIBED)
  static_assert(tpa::sdk::ModelRulesHold<Undescribed>());
#endif
}

}  // namespace mistakes
