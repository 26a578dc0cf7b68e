// Fuzzes the JSON reader: validation, copying and decoding must agree, never
// crash, a copy must copy to itself, and whatever decodes must write and read
// back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tpa/json/internal/codec.h"
#include "tpa/json/internal/pass.h"
#include "tpa/json/internal/scan.h"
#include "tpa/json/internal/reader.h"
#include "tpa/json/internal/writer.h"

namespace {

struct Leaf {
  std::string Text;
  std::int64_t Number = 0;
  bool Flag = false;
  friend constexpr auto DescribeRecord(tpa::record::Tag<Leaf>) {
    return tpa::record::Record<Leaf>("fuzz.Leaf", tpa::record::Field("Text", &Leaf::Text, R"(json:"t")"),
                                     tpa::record::Field("Number", &Leaf::Number, R"(json:"n,omitempty")"),
                                     tpa::record::Field("Flag", &Leaf::Flag, R"(json:"f")"));
  }
};

struct Tree {
  Leaf One;
  std::vector<Leaf> Many;
  std::map<std::string, std::optional<Leaf>> Named;
  std::vector<tpa::json::RawValue> Raw;
  double Ratio = 0;
  friend constexpr auto DescribeRecord(tpa::record::Tag<Tree>) {
    return tpa::record::Record<Tree>("fuzz.Tree", tpa::record::Field("One", &Tree::One, R"(json:"one")"),
                                     tpa::record::Field("Many", &Tree::Many, R"(json:"many")"),
                                     tpa::record::Field("Named", &Tree::Named, R"(json:"named")"),
                                     tpa::record::Field("Raw", &Tree::Raw, R"(json:"raw")"),
                                     tpa::record::Field("Ratio", &Tree::Ratio, R"(json:"r")"));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = tpa::json::Validate(text).ok();
  std::string copied;
  tpa::json::Writer w(copied, size % 2 == 0);
  if (tpa::json::CopyValue(text, w).ok() != valid) std::abort();
  if (valid && !tpa::json::Validate(copied).ok()) std::abort();
  if (valid) {
    // What was copied once, member names included, copies to itself.
    std::string twice;
    tpa::json::Writer again(twice, size % 2 == 0);
    if (!tpa::json::CopyValue(copied, again).ok() || twice != copied) std::abort();
  }

  // The trusted skip stays within any text, and on a valid one ends where the value ends.
  const std::size_t passed = tpa::json::PassWellFormed(text, 0);
  if (passed > size || (valid && tpa::json::scan::FindNonSpace(text, passed) != size)) std::abort();

  Tree tree;
  const bool decoded = tpa::json::Unmarshal(text, tree).ok();
  // A read that takes the text checks it whole; only then does a decode
  // trust it, and it decodes as the checking one does.
  tpa::json::RawValue any;
  const auto checked = tpa::json::DecodeChecked(text, *tpa::record::TableOf<tpa::json::RawValue>(), &any);
  if (checked.ok() != valid) std::abort();
  if (checked.ok()) {
    Tree trusted;
    const auto* table = tpa::record::TableOf<Tree>();
    if (tpa::json::DecodeValue(checked.value(), *table, &trusted).ok() != decoded) std::abort();
    auto written = tpa::json::Marshal(tree, true), trusted_written = tpa::json::Marshal(trusted, true);
    if (decoded && written.ok() && (!trusted_written.ok() || trusted_written.value() != written.value())) std::abort();
  }
  if (!decoded) return 0;
  if (!valid) std::abort();  // decoded what is not JSON
  auto first = tpa::json::Marshal(tree, true);
  if (!first.ok()) return 0;  // only numbers out of range may fail to write
  Tree again;
  if (!tpa::json::Unmarshal(first.value(), again).ok()) std::abort();
  auto second = tpa::json::Marshal(again, true);
  if (!second.ok() || second.value() != first.value()) std::abort();
  return 0;
}
