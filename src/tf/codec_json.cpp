// The JSON value form. Parsing goes through a SAX handler so numbers keep their exact
// decimal text, and nesting is bounded.
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>

#include "common/json_parse.h"
#include "common/limits.h"
#include "tf/codec.h"

namespace tf {

namespace {

// Decoding takes two passes: a SAX handler turns the text into this untyped tree, then a reader
// walks the tree against the wanted type, converting between primitives where it can. Having the
// whole tree first lets a dynamic value give its type after its value, which is the order the
// encoder writes. Encoding needs no tree: it recurses over value and type together and appends to
// one string. In both directions an error names the place it arose, such as rule[2].port.
struct Node {
  enum class K { Null, Bool, Number, String, Object, Array } k = K::Null;
  bool b = false;
  std::string s;  // string content, a number's text, or an object's next key while it is built
  // Members stay in document order with duplicates kept; the code that reads them lets the last
  // one win.
  std::vector<std::pair<std::string, Node>> members;
  std::vector<Node> items;
};

// Keeps the containers still open on a stack, innermost last. A finished value goes to the
// container on top, or becomes the root when none is open. A handler that returns false stops the
// parse.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return add(Node{}); }
  bool boolean(bool v) override {
    Node n;
    n.k = Node::K::Bool;
    n.b = v;
    return add(std::move(n));
  }
  bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
  // Integers arrive already parsed, so their text is rebuilt. One too large for 64 bits comes
  // through number_float instead, with its digits intact.
  bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& text) override { return number(text); }
  bool string(string_t& v) override {
    Node n;
    n.k = Node::K::String;
    n.s = std::move(v);
    return add(std::move(n));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Node::K::Object); }
  bool key(string_t& k) override {
    // The key waits in the open object's own s until its value is finished, which may be after a
    // whole nested container has come and gone on the stack above it.
    stack_.back().s = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::K::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  // Empty until the outermost value is finished. It can be set even though the parse fails later,
  // on trailing text for example.
  std::optional<Node> root;
  const std::string& error() const { return error_; }

 private:
  bool number(std::string text) {
    Node n;
    n.k = Node::K::Number;
    n.s = std::move(text);
    return add(std::move(n));
  }
  bool open(Node::K k) {
    // Tested before the push, so at most kMaxNestingDepth containers are open at once. That also
    // bounds the recursion of typeDocument and NodeReader, which go down one tree level per call.
    if (stack_.size() >= static_cast<size_t>(kx::kMaxNestingDepth)) {
      error_ = kx::JSONTooDeep{}.text();
      return false;
    }
    Node n;
    n.k = k;
    stack_.push_back(std::move(n));
    return true;
  }
  bool close() {
    // The container must leave the stack before add runs, or it would be added to itself instead
    // of to its parent.
    Node n = std::move(stack_.back());
    stack_.pop_back();
    return add(std::move(n));
  }
  bool add(Node n) {
    if (stack_.empty()) {
      root = std::move(n);
    } else if (stack_.back().k == Node::K::Array) {
      stack_.back().items.push_back(std::move(n));
    } else {
      stack_.back().members.emplace_back(std::move(stack_.back().s), std::move(n));
    }
    return true;
  }

  std::vector<Node> stack_;
  std::string error_;
};

// Type descriptions hold only strings, arrays and objects.
std::optional<nlohmann::json> typeDocument(const Node& n) {
  switch (n.k) {
    case Node::K::String:
      return nlohmann::json(n.s);
    case Node::K::Array: {
      auto a = nlohmann::json::array();
      for (const auto& i : n.items) {
        auto e = typeDocument(i);
        if (!e) return std::nullopt;
        a.push_back(std::move(*e));
      }
      return a;
    }
    case Node::K::Object: {
      auto o = nlohmann::json::object();
      for (const auto& [k, v] : n.members) {
        auto e = typeDocument(v);
        if (!e) return std::nullopt;
        // A repeated key overwrites the earlier one.
        o[k] = std::move(*e);
      }
      return o;
    }
    // A null, boolean or number anywhere inside makes the whole description invalid, since the
    // nullopt is passed up through every level.
    default:
      return std::nullopt;
  }
}

// Within one collection, a primitive element of at most two characters (null, a boolean, a
// small number, a short text) reads as the same value wherever it appears: it is read once
// and shared, and a set keeps it once. Millions of them then cost a reference each. Such
// elements are few, so the table stays small however long the collection.
class SharedPrimitives {
 public:
  struct Entry {
    Value value;
    bool inSet = false;  // already among a set's elements
  };

  // Returns null for an element that cannot be shared or has not been kept yet; the caller then
  // reads it in full and offers it to keep. The pointer stays valid as the table grows, because
  // unordered_map does not move its entries.
  Entry* find(const Node& n) {
    if (seen_.empty() || !shareable(n)) return nullptr;
    auto it = seen_.find(key(n));
    return it == seen_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] Entry* keep(const Node& n, const Value& v) {
    if (!shareable(n)) return nullptr;
    return &seen_.insert_or_assign(key(n), Entry{v}).first->second;
  }

 private:
  static bool shareable(const Node& n) {
    // Null and booleans leave s empty, so they pass the length test. This test must come before
    // key, whose shifts have room for two characters.
    return n.k != Node::K::Object && n.k != Node::K::Array && n.s.size() <= 2;
  }
  static uint32_t key(const Node& n) {
    // Kind, boolean, length and characters occupy separate bits, so different nodes cannot
    // collide. The number 12 gives 0x223132 and the string "12" gives 0x323132. The length tells a
    // one-character string from the same character followed by a zero byte.
    uint32_t k = static_cast<uint32_t>(n.k) << 20 | static_cast<uint32_t>(n.b) << 18 |
                 static_cast<uint32_t>(n.s.size()) << 16;
    for (size_t i = 0; i < n.s.size(); ++i)
      k |= static_cast<uint32_t>(static_cast<uint8_t>(n.s[i])) << (8 * (1 - i));
    return k;
  }

  std::unordered_map<uint32_t, Entry> seen_;
};

// Reads a parsed tree as a value of a type. The path to the value being read is kept as
// steps (views of keys in the tree) and spelt out only when an error needs it.
class NodeReader {
 public:
  [[nodiscard]] kx::Result<Value> read(const Node& n, const Type& t) {
    // Null is accepted for every type, before any check of kind, so a null dynamic value needs no
    // type and value wrapper.
    if (n.k == Node::K::Null) return Value::null(t);
    auto want = [&](const char* what) { return std::unexpected(err(std::string(what) + " is required")); };
    switch (t.kind()) {
      case Type::Kind::Dynamic:
        return readDynamic(n);
      case Type::Kind::String:
        // A number read as a string keeps its spelling: 1.50 becomes "1.50", not "1.5".
        if (n.k == Node::K::String || n.k == Node::K::Number) return Value::string(n.s);
        if (n.k == Node::K::Bool) return Value::string(n.b ? "true" : "false");
        return want("string");
      case Type::Kind::Number: {
        if (n.k != Node::K::Number && n.k != Node::K::String) return want("number");
        auto num = Number::fromText(n.s);
        if (!num) return std::unexpected(err(num.error().message()));
        return Value::number(*num);
      }
      case Type::Kind::Bool:
        if (n.k == Node::K::Bool) return Value::boolean(n.b);
        if (n.k == Node::K::String && (n.s == "true" || n.s == "false")) return Value::boolean(n.s == "true");
        return want("bool");
      case Type::Kind::List:
      case Type::Kind::Set: {
        if (n.k != Node::K::Array) return want(t.kind() == Type::Kind::Set ? "set" : "list");
        const bool isSet = t.kind() == Type::Kind::Set;
        std::vector<Value> elems;
        elems.reserve(n.items.size());
        // One table per collection, because the element type is fixed here; under another type the
        // same node could read as a different value.
        SharedPrimitives shared;
        for (size_t i = 0; i < n.items.size(); ++i) {
          const Node& item = n.items[i];
          if (auto* known = shared.find(item)) {
            // A set skips a repeat, while a list must push the shared value again to keep its
            // length and order. Equal values spelt differently, such as 1 and "1" in a set of
            // strings, have different keys and both reach setOf.
            if (isSet && std::exchange(known->inSet, true)) continue;
            elems.push_back(known->value);
            continue;
          }
          auto e = readAt({Step::Kind::Index, {}, i}, item, t.element());
          if (!e) return e;
          // Reached only after a successful read, so a bad element is never shared and its error
          // carries its own index.
          if (auto* kept = shared.keep(item, *e)) kept->inSet = isSet;
          elems.push_back(std::move(*e));
        }
        if (isSet) return Value::setOf(t, std::move(elems));
        return Value::listOf(t, std::move(elems));
      }
      case Type::Kind::Tuple: {
        const auto& ets = t.tupleElements();
        if (n.k != Node::K::Array) return want("tuple");
        // The loop below indexes items by the type's length, so the two lengths must agree first.
        if (n.items.size() != ets.size()) {
          return std::unexpected(err("a tuple of length " + std::to_string(ets.size()) + " is required"));
        }
        std::vector<Value> elems;
        for (size_t i = 0; i < ets.size(); ++i) {
          auto e = readAt({Step::Kind::Index, {}, i}, n.items[i], ets[i]);
          if (!e) return e;
          elems.push_back(std::move(*e));
        }
        return Value::tuple(std::move(elems));
      }
      case Type::Kind::Map: {
        if (n.k != Node::K::Object) return want("map");
        std::map<std::string, Value> entries;
        SharedPrimitives shared;
        for (const auto& [k, v] : n.members) {
          if (auto* known = shared.find(v)) {
            // For a duplicate key the last value wins, unlike the msgpack decoder, which refuses
            // it.
            entries.insert_or_assign(k, known->value);
            continue;
          }
          auto e = readAt({Step::Kind::Key, k}, v, t.element());
          if (!e) return e;
          (void)shared.keep(v, *e);
          entries.insert_or_assign(k, std::move(*e));
        }
        return Value::mapOf(t, std::move(entries));
      }
      case Type::Kind::Object: {
        if (n.k != Node::K::Object) return want("object");
        const auto& attrs = t.attributes();
        std::map<std::string, Value> entries;
        for (const auto& [k, v] : n.members) {
          auto it = attrs.find(k);
          // No step has been pushed yet, so the path names the object and the message names the
          // key. Attributes missing from the JSON are not reported here; objectOf receives just
          // those present.
          if (it == attrs.end()) return std::unexpected(err("unsupported attribute \"" + k + "\""));
          auto e = readAt({Step::Kind::Attribute, k}, v, it->second);
          if (!e) return e;
          entries.insert_or_assign(k, std::move(*e));
        }
        return Value::objectOf(t, std::move(entries));
      }
    }
    return std::unexpected(err("unsupported type"));
  }

 private:
  struct Step {
    enum class Kind { Attribute, Key, Index } kind;
    // A view into the parsed tree, which must outlive the reader's use of it.
    std::string_view name;
    size_t index = 0;
  };

  [[nodiscard]] kx::Result<Value> readAt(Step step, const Node& n, const Type& t) {
    path_.push_back(step);
    auto v = read(n, t);
    // Popped on failure too; by then the error has already spelt out the path with this step in
    // it.
    path_.pop_back();
    return v;
  }

  [[nodiscard]] kx::Result<Value> readDynamic(const Node& n) {
    if (n.k != Node::K::Object) return std::unexpected(err("a dynamically-typed value must be an object"));
    const Node* typeNode = nullptr;
    const Node* valueNode = nullptr;
    // The two keys may come in either order, so both are located before anything is read.
    for (const auto& [k, v] : n.members) {
      if (k == "type") {
        typeNode = &v;
      } else if (k == "value") {
        valueNode = &v;
      } else {
        return std::unexpected(err("invalid key \"" + k + "\" in dynamically-typed value"));
      }
    }
    if (!typeNode) return std::unexpected(err("missing type in dynamically-typed value"));
    if (!valueNode) return std::unexpected(err("missing value in dynamically-typed value"));
    auto doc = typeDocument(*typeNode);
    if (!doc) return std::unexpected(err("invalid type description"));
    auto t = Type::fromJSONValue(*doc);
    if (!t) return std::unexpected(err(t.error().message()));
    // No step is added for the wrapper, so errors inside the value show the path as if it were not
    // there.
    return read(*valueNode, *t);
  }

  kx::Error err(const std::string& msg) const {
    std::string path;
    for (const auto& s : path_) {
      switch (s.kind) {
        case Step::Kind::Attribute:
          // The dot goes only between steps: attribute rule, index 2, attribute port gives
          // rule[2].port, and a map key env under tags gives tags["env"].
          if (!path.empty()) path += '.';
          path += s.name;
          break;
        case Step::Kind::Key:
          path += "[\"";
          path += s.name;
          path += "\"]";
          break;
        case Step::Kind::Index:
          path += "[" + std::to_string(s.index) + "]";
          break;
      }
    }
    return kx::Error(path.empty() ? msg : path + ": " + msg);
  }

  std::vector<Step> path_;
};

kx::Error errAt(const std::string& path, const std::string& msg) {
  return kx::Error(path.empty() ? msg : path + ": " + msg);
}

// A JSON string as Go's encoder writes it (HTML-significant characters escaped).
void appendString(std::string& out, const std::string& s) {
  // The replace handler turns invalid UTF-8 into the replacement character, where the default
  // would throw. The result already includes the surrounding quotes.
  const auto quoted = nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (char c : quoted) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
}

[[nodiscard]] kx::Status appendValue(std::string& out, const Value& v, const Type& t,
                                     const std::string& path) {
  // Applies at every depth, so one unknown element fails the whole encoding. The text appended so
  // far stays in out, and encodeJSONValue discards it.
  if (!v.isKnown()) return std::unexpected(errAt(path, "value is not known"));
  if (v.isNull()) {
    out += "null";
    return {};
  }
  // A number 5 written as a string type comes out as "5" in quotes. A value that does not convert
  // is an error here, whereas the msgpack encoder writes nil.
  if (t.isPrimitive() && v.type() != t) {
    auto converted = convertPrimitive(v, t);
    if (!converted) return std::unexpected(errAt(path, "a value of type " + t.toJSON() + " is required"));
    return appendValue(out, *converted, t, path);
  }
  switch (t.kind()) {
    case Type::Kind::Dynamic: {
      // Without this check the call below would come back to this same case with the same
      // arguments and never end.
      if (v.type().kind() == Type::Kind::Dynamic)
        return std::unexpected(errAt(path, "value has no concrete type"));
      out += "{\"value\":";
      if (auto s = appendValue(out, v, v.type(), path); !s) return s;
      out += ",\"type\":";
      out += v.type().toJSON();
      out += '}';
      return {};
    }
    case Type::Kind::String:
      appendString(out, v.asString());
      return {};
    case Type::Kind::Number: {
      const auto& n = v.asNumber();
      // JSON has no literal for infinity or NaN.
      if (n.isDouble() && !std::isfinite(n.toDouble())) {
        return std::unexpected(errAt(path, "an infinite number cannot be written as JSON"));
      }
      out += n.text();
      return {};
    }
    case Type::Kind::Bool:
      out += v.asBool() ? "true" : "false";
      return {};
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Tuple: {
      out += '[';
      const auto& elems = v.elements();
      for (size_t i = 0; i < elems.size(); ++i) {
        if (i) out += ',';
        // Elements beyond the tuple type's length are written with their own type, which avoids
        // indexing past the type's list.
        const Type& et = t.kind() == Type::Kind::Tuple
                             ? (i < t.tupleElements().size() ? t.tupleElements()[i] : elems[i].type())
                             : t.element();
        if (auto s = appendValue(out, elems[i], et, path + "[" + std::to_string(i) + "]"); !s) return s;
      }
      out += ']';
      return {};
    }
    case Type::Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.entries()) {
        if (!first) out += ',';
        first = false;
        appendString(out, k);
        out += ':';
        if (auto s = appendValue(out, e, t.element(), path + "[\"" + k + "\"]"); !s) return s;
      }
      out += '}';
      return {};
    }
    case Type::Kind::Object: {
      out += '{';
      bool first = true;
      // Driven by the type, not the value: an attribute the value lacks is written as null, and
      // one the type does not have is left out.
      for (const auto& [k, at] : t.attributes()) {
        if (!first) out += ',';
        first = false;
        appendString(out, k);
        out += ':';
        const Value* e = v.attr(k);
        if (auto s = appendValue(out, e ? *e : Value::null(at), at, path.empty() ? k : path + "." + k); !s) {
          return s;
        }
      }
      out += '}';
      return {};
    }
  }
  return {};
}

}  // namespace

kx::Result<Value> decodeJSONValue(std::string_view json, const Type& type) {
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(json.begin(), json.end(), &builder);
  } catch (const std::exception& e) {
    return kx::fail(std::string("invalid JSON: ") + e.what());
  }
  // Both tests matter: trailing text fails the parse after root is set. An empty error text means
  // that a handler stopped without giving a reason.
  if (!ok || !builder.root) {
    return kx::fail("invalid JSON: " +
                    (builder.error().empty() ? std::string("malformed input") : builder.error()));
  }
  // The builder owns the tree and stays alive through this call, as the reader's path steps need.
  // Errors from here are type errors and carry no "invalid JSON" prefix.
  return NodeReader().read(*builder.root, type);
}

kx::Result<std::string> encodeJSONValue(const Value& value, const Type& type) {
  std::string out;
  if (auto s = appendValue(out, value, type, ""); !s) return std::unexpected(s.error());
  return out;
}

}  // namespace tf
