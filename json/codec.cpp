// The JSON codec over type tables: one compiled walk for every record type.
#include "tpa/json/internal/codec.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "tpa/base/format.h"
#include "tpa/json/internal/reader.h"
#include "tpa/json/internal/writer.h"

namespace tpa::json {
namespace {

using record::Codec;
using record::FieldTable;
using record::TypeTable;

class Decoder {
 public:
  explicit Decoder(std::string_view text) : reader_(text) {}
  Reader& reader() { return reader_; }

  void Push(std::string_view key) { path_.emplace_back(key); }
  void Pop() { path_.pop_back(); }

  // "json: cannot read string into bool field data.bridge.log.debug at offset 57 (line 3, column 20)"
  Error Mismatch(Kind got, std::string_view want) const {
    std::string where;
    for (const std::string& p : path_) {
      if (!where.empty()) where.push_back('.');
      where += p;
    }
    return reader_.Fail(Format("cannot read %s into %s field %s", KindName(got), want,
                               where.empty() ? std::string("(top level)") : where));
  }

 private:
  Reader reader_;
  std::vector<std::string> path_;
};

Error Decode(Decoder& d, const TypeTable& t, void* value);

// Integers take only integer literals that fit; floating point any number in range.
template <class N>
Error DecodeNumber(Decoder& d, void* value) {
  std::string_view text;
  TPA_RETURN_IF_ERROR(d.reader().ReadNumber(text));
  N parsed{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return d.reader().Fail(
        Format(std::is_floating_point_v<N> ? "number %s is out of range" : "number %s does not fit an integer field",
               std::string(text)));
  }
  std::memcpy(value, &parsed, sizeof parsed);  // the field is of the same size and kind
  return {};
}

Error DecodeInteger(Decoder& d, const TypeTable& t, void* value) {
  const bool is_signed = t.codec == Codec::kSigned;
  switch (t.size) {
    case 1: return is_signed ? DecodeNumber<std::int8_t>(d, value) : DecodeNumber<std::uint8_t>(d, value);
    case 2: return is_signed ? DecodeNumber<std::int16_t>(d, value) : DecodeNumber<std::uint16_t>(d, value);
    case 4: return is_signed ? DecodeNumber<std::int32_t>(d, value) : DecodeNumber<std::uint32_t>(d, value);
    default: return is_signed ? DecodeNumber<std::int64_t>(d, value) : DecodeNumber<std::uint64_t>(d, value);
  }
}

Error DecodeFloat(Decoder& d, const TypeTable& t, void* value) {
  if (t.size == sizeof(float)) return DecodeNumber<float>(d, value);
  if (t.size == sizeof(double)) return DecodeNumber<double>(d, value);
  return DecodeNumber<long double>(d, value);
}

// The field that an object key selects: an exact key wins; letter case is
// ignored only when nothing matches exactly.
const FieldTable* Select(const TypeTable& t, std::string_view key) {
  for (const FieldTable& f : t.Fields()) {
    if (!f.skipped && f.key == key) return &f;
  }
  for (const FieldTable& f : t.Fields()) {
    if (!f.skipped && KeyFoldEquals(key, f.key)) return &f;
  }
  return nullptr;
}

Error DecodeRecord(Decoder& d, const TypeTable& t, void* value) {
  Reader& r = d.reader();
  TPA_RETURN_IF_ERROR(r.BeginObject());
  while (true) {
    bool more;
    std::string_view key;
    TPA_RETURN_IF_ERROR(r.NextMember(more, key));
    if (!more) return {};
    const FieldTable* f = Select(t, key);
    if (f == nullptr) {
      std::string_view raw;
      TPA_RETURN_IF_ERROR(r.Skip(raw));
      continue;
    }
    d.Push(f->key);
    Error err = Decode(d, *f->type(), f->member(value));
    d.Pop();
    TPA_RETURN_IF_ERROR(err);
  }
}

Error DecodeList(Decoder& d, const TypeTable& t, void* value) {
  Reader& r = d.reader();
  const TypeTable& element = *t.element();
  TPA_RETURN_IF_ERROR(r.BeginArray());
  t.clear(value);
  while (true) {
    bool more;
    TPA_RETURN_IF_ERROR(r.NextElement(more));
    if (!more) return {};
    TPA_RETURN_IF_ERROR(Decode(d, element, t.append(value)));
  }
}

// Elements past the array's length are passed over; elements the text lacks
// go back to their default.
Error DecodeArray(Decoder& d, const TypeTable& t, void* value) {
  Reader& r = d.reader();
  const TypeTable& element = *t.element();
  TPA_RETURN_IF_ERROR(r.BeginArray());
  std::size_t n = 0;
  while (true) {
    bool more;
    TPA_RETURN_IF_ERROR(r.NextElement(more));
    if (!more) break;
    if (n < t.size) {
      TPA_RETURN_IF_ERROR(Decode(d, element, t.at(value, n)));
    } else {
      std::string_view raw;
      TPA_RETURN_IF_ERROR(r.Skip(raw));
    }
    ++n;
  }
  for (; n < t.size; ++n) t.reset_at(value, n);
  return {};
}

Error DecodeMap(Decoder& d, const TypeTable& t, void* value) {
  Reader& r = d.reader();
  const TypeTable& element = *t.element();
  TPA_RETURN_IF_ERROR(r.BeginObject());
  while (true) {
    bool more;
    std::string_view key_view;
    TPA_RETURN_IF_ERROR(r.NextMember(more, key_view));
    if (!more) return {};
    const std::string key(key_view);
    d.Push(key);
    Error err = Decode(d, element, t.slot(value, key));
    d.Pop();
    TPA_RETURN_IF_ERROR(err);
  }
}

// A value of a kind that matches the type, null aside.
Error DecodeKind(Decoder& d, const TypeTable& t, Kind kind, void* value) {
  Reader& r = d.reader();
  switch (t.codec) {
    case Codec::kString: {
      if (kind != Kind::kString) return d.Mismatch(kind, "string");
      std::string_view s;
      TPA_RETURN_IF_ERROR(r.ReadString(s));
      static_cast<std::string*>(value)->assign(s);
      return {};
    }
    case Codec::kBool:
      if (kind != Kind::kBool) return d.Mismatch(kind, "bool");
      return r.ReadBool(*static_cast<bool*>(value));
    case Codec::kSigned:
    case Codec::kUnsigned:
      if (kind != Kind::kNumber) return d.Mismatch(kind, "integer");
      return DecodeInteger(d, t, value);
    case Codec::kFloat:
      if (kind != Kind::kNumber) return d.Mismatch(kind, "number");
      return DecodeFloat(d, t, value);
    case Codec::kList:
      if (kind != Kind::kArray) return d.Mismatch(kind, "list");
      return DecodeList(d, t, value);
    case Codec::kArray:
      if (kind != Kind::kArray) return d.Mismatch(kind, "list");
      return DecodeArray(d, t, value);
    case Codec::kMap:
      if (kind != Kind::kObject) return d.Mismatch(kind, "map");
      return DecodeMap(d, t, value);
    case Codec::kRecord:
      if (kind != Kind::kObject) return d.Mismatch(kind, "object");
      return DecodeRecord(d, t, value);
    default: return Error::New("json: not a type the codec reads");
  }
}

Error Decode(Decoder& d, const TypeTable& t, void* value) {
  Reader& r = d.reader();
  Kind kind;
  TPA_RETURN_IF_ERROR(r.Peek(kind));
  switch (t.codec) {
    case Codec::kRaw: {
      std::string_view raw;
      TPA_RETURN_IF_ERROR(r.Skip(raw));
      static_cast<RawValue*>(value)->text.assign(raw);
      return {};
    }
    case Codec::kOptional:
      if (kind != Kind::kNull) return Decode(d, *t.element(), t.append(value));
      t.clear(value);
      return r.ReadNull();
    case Codec::kErased: {
      const record::Erased& erased = *static_cast<record::Erased*>(value);
      return kind == Kind::kNull ? r.ReadNull() : Decode(d, *erased.type, erased.value);
    }
    default: break;
  }
  if (kind != Kind::kNull) return DecodeKind(d, t, kind, value);
  // Null leaves a text, flag, number or record as it was and empties the others.
  if (t.codec == Codec::kList || t.codec == Codec::kMap) t.clear(value);
  return r.ReadNull();
}

// Integers and floating point read back as written.
template <class N>
N Load(const void* value) {
  N n;
  std::memcpy(&n, value, sizeof n);
  return n;
}

std::int64_t SignedOf(const TypeTable& t, const void* value) {
  switch (t.size) {
    case 1: return Load<std::int8_t>(value);
    case 2: return Load<std::int16_t>(value);
    case 4: return Load<std::int32_t>(value);
    default: return Load<std::int64_t>(value);
  }
}

std::uint64_t UnsignedOf(const TypeTable& t, const void* value) {
  switch (t.size) {
    case 1: return Load<std::uint8_t>(value);
    case 2: return Load<std::uint16_t>(value);
    case 4: return Load<std::uint32_t>(value);
    default: return Load<std::uint64_t>(value);
  }
}

double FloatOf(const TypeTable& t, const void* value) {
  if (t.size == sizeof(float)) return Load<float>(value);
  if (t.size == sizeof(double)) return Load<double>(value);
  return static_cast<double>(Load<long double>(value));
}

bool IsEmpty(const TypeTable& t, const void* value) {
  switch (t.codec) {
    case Codec::kString: return static_cast<const std::string*>(value)->empty();
    case Codec::kBool: return !*static_cast<const bool*>(value);
    case Codec::kSigned: return SignedOf(t, value) == 0;
    case Codec::kUnsigned: return UnsignedOf(t, value) == 0;
    case Codec::kFloat: return FloatOf(t, value) == 0;
    case Codec::kList:
    case Codec::kMap:
    case Codec::kOptional: return t.count(value) == 0;
    case Codec::kArray: return t.size == 0;
    case Codec::kRaw: return static_cast<const RawValue*>(value)->text.empty();
    default: return false;  // records are never left out
  }
}

Error Encode(Writer& w, const TypeTable& t, const void* value);

struct MapContext {
  Writer& w;
  const TypeTable& element;
  Error err;
};

bool EncodeEntry(void* context, const std::string& key, const void* value) {
  auto& c = *static_cast<MapContext*>(context);
  c.w.Key(key);
  c.err = Encode(c.w, c.element, value);
  return c.err.ok();
}

Error Encode(Writer& w, const TypeTable& t, const void* value) {
  if (w.full()) return w.TooLarge();
  switch (t.codec) {
    case Codec::kRaw: return w.Raw(static_cast<const RawValue*>(value)->text);
    case Codec::kOptional:
      if (t.count(value) == 0) {
        w.Null();
        return {};
      }
      return Encode(w, *t.element(), t.at(value, 0));
    case Codec::kString: w.String(*static_cast<const std::string*>(value)); return {};
    case Codec::kBool: w.Bool(*static_cast<const bool*>(value)); return {};
    case Codec::kSigned: w.Int(SignedOf(t, value)); return {};
    case Codec::kUnsigned: w.Uint(UnsignedOf(t, value)); return {};
    case Codec::kFloat: return w.Double(FloatOf(t, value));
    case Codec::kList:
    case Codec::kArray: {
      const TypeTable& element = *t.element();
      w.BeginArray();
      const std::size_t n = t.count(value);
      for (std::size_t i = 0; i < n; ++i) TPA_RETURN_IF_ERROR(Encode(w, element, t.at(value, i)));
      w.EndArray();
      return {};
    }
    case Codec::kMap: {
      MapContext context{w, *t.element(), {}};
      w.BeginObject();
      t.each(value, &EncodeEntry, &context);
      TPA_RETURN_IF_ERROR(context.err);
      w.EndObject();
      return {};
    }
    case Codec::kRecord: {
      w.BeginObject();
      for (const FieldTable& f : t.Fields()) {
        if (f.skipped) continue;
        const void* member = f.member(const_cast<void*>(value));
        const TypeTable& type = *f.type();
        if (f.omitempty && IsEmpty(type, member)) continue;
        w.Key(f.key);
        TPA_RETURN_IF_ERROR(Encode(w, type, member));
      }
      w.EndObject();
      return {};
    }
    case Codec::kErased: {
      const record::Erased& erased = *static_cast<const record::Erased*>(value);
      return Encode(w, *erased.type, erased.value);
    }
    default: return Error::New("json: not a type the codec writes");
  }
}

}  // namespace

Error DecodeValue(std::string_view text, const record::TypeTable& type, void* target) {
  Decoder d(text);
  TPA_RETURN_IF_ERROR(Decode(d, type, target));
  return d.reader().Finish();
}

Result<std::vector<std::string>> EncodeValue(const record::TypeTable& type, const void* value, bool indent,
                                             std::size_t piece, std::size_t limit) {
  std::vector<std::string> pieces;
  std::string out;
  Writer w(out, indent);
  if (piece != 0) w.SpillInto(pieces, piece);
  w.LimitTo(limit);
  TPA_RETURN_IF_ERROR(Encode(w, type, value));
  if (indent) out.push_back('\n');
  if (w.size() > limit) return w.TooLarge();
  pieces.push_back(std::move(out));
  return pieces;
}

}  // namespace tpa::json
