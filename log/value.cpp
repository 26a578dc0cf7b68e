#include "tpa/log/value.h"

#include "tpa/base/format.h"

namespace tpa::log {

const Value::List* Value::list() const {
  // get_if returns null for another alternative, so a wrong type leads to a null result instead of
  // an exception.
  const auto* p = std::get_if<std::shared_ptr<const List>>(&v_);
  return p != nullptr ? p->get() : nullptr;
}

const Value::Map* Value::map() const {
  const auto* p = std::get_if<std::shared_ptr<const Map>>(&v_);
  return p != nullptr ? p->get() : nullptr;
}

bool operator==(const Value& a, const Value& b) {
  if (a.v_.index() != b.v_.index()) return false;
  return std::visit(
      [&b](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        const X& y = std::get<X>(b.v_);
        if constexpr (std::is_same_v<X, ::tpa::Error>) return x.ok() == y.ok() && x.message() == y.message();
        else if constexpr (std::is_same_v<X, std::shared_ptr<const Value::List>> ||
                           std::is_same_v<X, std::shared_ptr<const Value::Map>>)
          return *x == *y;
        else return x == y;
      },
      a.v_);
}

void Value::AppendText(std::string& out) const {
  struct Visitor {
    std::string& out;
    void operator()(std::monostate) const { out += "<nil>"; }
    void operator()(const std::string& s) const { out += s; }
    void operator()(std::int64_t i) const { FormatArg(i).AppendValue(out); }
    void operator()(std::uint64_t u) const { FormatArg(u).AppendValue(out); }
    void operator()(double d) const { FormatArg(d).AppendValue(out); }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    // An error that is ok reads like an empty value.
    void operator()(const ::tpa::Error& e) const { out += e.ok() ? "<nil>" : e.message(); }
    void operator()(const std::shared_ptr<const List>& list) const {
      out.push_back('[');
      for (std::size_t i = 0; i < list->size(); ++i) {
        if (i > 0) out.push_back(' ');
        (*list)[i].AppendText(out);
      }
      out.push_back(']');
    }
    // The map is ordered by key, so the text does not depend on insertion order: b=1 and a=2 give
    // map[a:2 b:1].
    void operator()(const std::shared_ptr<const Map>& map) const {
      out += "map[";
      bool first = true;
      for (const auto& [key, value] : *map) {
        if (!first) out.push_back(' ');
        first = false;
        out += key;
        out.push_back(':');
        value.AppendText(out);
      }
      out.push_back(']');
    }
  };
  std::visit(Visitor{out}, v_);
}

}  // namespace tpa::log
