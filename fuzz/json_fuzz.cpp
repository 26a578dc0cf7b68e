// Fuzzes the JSON reader: validation, copying and decoding must agree, never
// crash, a copy must copy to itself, the walk must end in the same place with
// every implementation of the block searches, and whatever decodes must write
// and read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tpa/json/internal/checked_walk.h"
#include "tpa/json/internal/codec.h"
#include "tpa/json/internal/reader.h"
#include "tpa/json/internal/scan.h"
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

  // The walk stays within any text, ends or stops in one place whatever the
  // block searches, and on a valid text ends where the value ends.
  const tpa::json::Walked walked = tpa::json::WalkChecked(text, 0, tpa::json::kMaxDepth);
  const tpa::json::Walked portable = tpa::json::WalkChecked<tpa::json::scan::Portable>(text, 0, tpa::json::kMaxDepth);
  if (walked.at > size || portable.at != walked.at || portable.fault != walked.fault) std::abort();
  if (valid && tpa::json::scan::FindNonSpace(text, walked.at) != size) std::abort();

  Tree tree;
  const bool decoded = tpa::json::Unmarshal(text, tree).ok();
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
