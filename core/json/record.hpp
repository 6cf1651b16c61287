#pragma once
// Reading records from JSON, keyed ({"name": ...}) or positional ([...] in declared field order).
//
// Usage (a record type of your own; declare `read_value` in the record's namespace so that lists,
// maps and optionals of it are read too):
//
//   vz::json::Result read_value(const vz::json::Node& in, ScheduleSlot& out) {
//     vz::json::Record r(in, "struct ScheduleSlot");     // positional text: "struct ScheduleSlot with 2 elements"
//     r.required("day", out.day);                         // absent: "missing field `day`"
//     r.required("slot", out.slot);                       // std::uint8_t: "invalid value: integer `256`, expected u8"
//     return r.finish();                                  // reads everything, in the text's order
//   }
//   auto slot = vz::json::read_text_as<ScheduleSlot>(text);     // std::expected<ScheduleSlot, std::string>
//   auto slot2 = vz::json::read_json_as<ScheduleSlot>(value);   // from a json / ordered_json value
//
// Field kinds: r.required(key, out); r.optional(key, std::optional<T>& out) (absent or null: none; in the
// positional form its element must be there, null allowed); r.defaulted(key, out, value) (absent: value;
// null is read by T's rules, so a string refuses it; in the positional form it may be left out at the
// end); r.custom(key, reader, Presence) for anything else.
//
// Behaviour of finish(), keyed form: members are visited in the order of the text; a key equal byte for
// byte to a field's key is read at once (first failure ends reading), a key given twice is refused
// ("duplicate field `x`"), other keys are skipped (or refused after deny_unknown(): "unknown field `x`,
// expected one of `a`, `b`"); then the first required field not seen, in declared order, is refused
// ("missing field `x`"). Positional form: element i is field i; too few elements: "invalid length N,
// expected struct X with M elements" (unless every field left out is `defaulted`); too many: "invalid
// length N, expected fewer elements in array". Any other kind: "invalid type: string \"a\", expected
// struct X". Errors of a value that comes from text end with " at line L column C".
//
// Texts of found values: null, boolean `true`, integer `5`, floating point `1.5`, string "a",
// sequence, map. Expected texts: a string, a boolean, u8..u64, i8..i64, f32, f64, a sequence, a map.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <type_traits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/reader.hpp"

namespace vz::json {

using Result = std::expected<void, std::string>;

// One JSON value being read, with the document it comes from (for positions), if any.
class Node {
 public:
  explicit Node(const ordered_json& value, const Document* doc = nullptr) : v_(&value), doc_(doc) {}
  explicit Node(const Document& doc) : v_(&doc.root()), doc_(&doc) {}

  const ordered_json& value() const { return *v_; }
  const Document* document() const { return doc_; }
  Node child(const ordered_json& c) const { return Node(c, doc_); }
  bool is_null() const { return v_->is_null(); }

  // Description of the value found: null, boolean `true`, integer `5`, floating point `1.5`,
  // string "a", sequence, map.
  std::string found_text() const;

  // Error texts in the reader's style; each ends with the node's position when it comes from text.
  std::string error(std::string_view message) const;                 // message + position
  std::string invalid_type(std::string_view expected) const;         // invalid type: <found>, expected <expected>
  std::string invalid_value(std::string_view expected) const;        // invalid value: <found>, expected <expected>
  std::string invalid_length(std::size_t n, std::string_view expected) const;  // invalid length n, expected ...
  std::string missing_field(std::string_view key) const;             // missing field `key` (at the end of this node)
  std::string duplicate_field(std::string_view key) const;           // duplicate field `key`
  std::string unknown_field(std::string_view key, std::span<const std::string_view> expected) const;
  std::string unknown_variant(std::string_view found, std::span<const std::string_view> expected) const;

 private:
  const ordered_json* v_;
  const Document* doc_;
};

// ---- value readers (overload `read_value(const Node&, YourType&)` for your records) ----
Result read_value(const Node& in, std::string& out);   // a string
Result read_value(const Node& in, bool& out);          // a boolean
Result read_value(const Node& in, float& out);         // f32: any JSON number, rounded to float
Result read_value(const Node& in, double& out);        // f64: any JSON number
Result read_value(const Node& in, ordered_json& out);  // any value (repeated keys: later wins)
Result read_value(const Node& in, json& out);          // any value, keys sorted

// Integers: a JSON integer within range ("invalid value: integer `-1`, expected u8"); a number with a
// fraction or exponent, 2.0 included, is refused as a floating point.
Result read_integer(const Node& in, std::int64_t min, std::uint64_t max, std::string_view name,
                    std::int64_t& out_signed, std::uint64_t& out_unsigned, bool& is_negative);
std::string_view integer_name(std::size_t size, bool is_signed);  // "u8", "i32", ...

template <std::integral T>
  requires(!std::same_as<T, bool>)
Result read_value(const Node& in, T& out) {
  std::int64_t s = 0;
  std::uint64_t u = 0;
  bool neg = false;
  constexpr bool sig = std::is_signed_v<T>;
  auto r = read_integer(in, sig ? static_cast<std::int64_t>(std::numeric_limits<T>::min()) : 0,
                        static_cast<std::uint64_t>(std::numeric_limits<T>::max()), integer_name(sizeof(T), sig),
                        s, u, neg);
  if (!r) return r;
  out = neg ? static_cast<T>(s) : static_cast<T>(u);
  return {};
}

template <class T>
Result read_value(const Node& in, std::optional<T>& out) {  // null: none
  if (in.is_null()) {
    out.reset();
    return {};
  }
  T v{};
  auto r = read_value(in, v);
  if (!r) return r;
  out = std::move(v);
  return {};
}

template <class T>
Result read_value(const Node& in, std::vector<T>& out) {  // a sequence
  if (!in.value().is_array()) return std::unexpected(in.invalid_type("a sequence"));
  std::vector<T> items;
  items.reserve(in.value().size());
  for (const auto& e : in.value()) {
    T v{};
    auto r = read_value(in.child(e), v);
    if (!r) return r;
    items.push_back(std::move(v));
  }
  out = std::move(items);
  return {};
}

// A map keyed by text: a JSON object; a key given twice keeps the later value; entries held in
// ascending byte order of their keys.
template <class T>
Result read_value(const Node& in, std::map<std::string, T>& out) {  // a map
  if (!in.value().is_object()) return std::unexpected(in.invalid_type("a map"));
  std::map<std::string, T> items;
  for (const auto& [k, e] : in.value().items()) {
    T v{};
    auto r = read_value(in.child(e), v);
    if (!r) return r;
    items.insert_or_assign(k, std::move(v));
  }
  out = std::move(items);
  return {};
}

// A string that must be one of `variants`; gives its index. Other strings: "unknown variant `x`,
// expected one of `a`, `b`"; other kinds: invalid type, expected `expecting`.
std::expected<std::size_t, std::string> read_variant(const Node& in, std::span<const std::string_view> variants,
                                                     std::string_view expecting);

// Tag of an internally tagged value: `in` must be an object (else invalid type, expected `expecting`,
// e.g. "internally tagged enum IconMode") holding `tag_key` exactly once ("missing field `type`",
// "duplicate field `type`") as a string. Read the variant's fields with a Record over the same node
// (the tag key is skipped there like any unknown key; call Record::ignore(tag_key) with deny_unknown()).
std::expected<std::string, std::string> read_tag(const Node& in, std::string_view tag_key,
                                                 std::string_view expecting);

enum class Presence {
  Required,   // absent key: "missing field"; positional element needed
  Optional,   // absent key: nothing read; positional element needed (may be null)
  Defaulted,  // absent key: nothing read; positional element may be left out at the end
  KeyedOnly,  // absent key: nothing read; no element of the positional form (a field added later)
};

// Reads one record; see the top of this file.
class Record {
 public:
  Record(const Node& in, std::string_view expecting);

  Record& keyed_only();       // refuse the positional form (invalid type: sequence, expected <expecting>)
  Record& deny_unknown();     // refuse keys that name no field
  Record& ignore(std::string_view key);  // a key that is skipped even with deny_unknown()
  Record& positional_text(std::string text);  // replaces "<expecting> with N elements"

  template <class T>
  Record& required(std::string_view key, T& out) {
    return custom(key, [&out](const Node& n) { return read_value(n, out); }, Presence::Required);
  }
  template <class T>
  Record& optional(std::string_view key, std::optional<T>& out) {
    out.reset();
    return custom(key, [&out](const Node& n) { return read_value(n, out); }, Presence::Optional);
  }
  template <class T, class D>
  Record& defaulted(std::string_view key, T& out, D&& value) {
    out = std::forward<D>(value);
    return custom(key, [&out](const Node& n) { return read_value(n, out); }, Presence::Defaulted);
  }
  // Any reader; it is called once with the member's value (or the positional element).
  Record& custom(std::string_view key, std::function<Result(const Node&)> read, Presence presence);

  // Which fields were present after finish() (keyed: key seen; positional: element there).
  bool seen(std::string_view key) const;

  Result finish();

 private:
  struct Field {
    std::string key;
    std::function<Result(const Node&)> read;
    Presence presence;
    bool seen = false;
  };
  Node in_;
  std::string expecting_;
  std::optional<std::string> positional_;
  bool keyed_only_ = false;
  bool deny_unknown_ = false;
  std::vector<std::string> ignored_;
  std::vector<Field> fields_;
};

// Whole-text and whole-value entry points (T default-constructible, with a read_value overload).
template <class T>
std::expected<T, std::string> read_text_as(std::string_view text, ReadOptions opts = {}) {
  auto doc = parse_document_borrowed(text, opts);
  if (!doc) return std::unexpected(std::move(doc.error()));
  T v{};
  auto r = read_value(Node(*doc), v);
  if (!r) return std::unexpected(std::move(r.error()));
  return v;
}
template <class T>
std::expected<T, std::string> read_json_as(const ordered_json& value) {
  T v{};
  auto r = read_value(Node(value), v);
  if (!r) return std::unexpected(std::move(r.error()));
  return v;
}
template <class T>
std::expected<T, std::string> read_json_as(const json& value) {  // objects visited in byte order of keys
  return read_json_as<T>(to_ordered(value));
}

}  // namespace vz::json
