// Record reading helpers and the reader's error texts.
#include "core/json/record.hpp"

#include <cmath>

#include "core/json/writer.hpp"

namespace vz::json {

namespace {
using Members = std::vector<std::pair<const std::string, ordered_json>>;

// Gives the members in document order, repeats included. v must be an object, since get_ref throws
// for other types; the callers test is_object() first. The reference is valid as long as v is.
const Members& members_of(const ordered_json& v) {
  return static_cast<const Members&>(v.get_ref<const ordered_json::object_t&>());
}

std::string backticked_list(std::span<const std::string_view> names) {
  // serde style: "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
  std::string s;
  if (names.empty()) return "there are no fields";  // caller phrases it
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  s = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) s += ", ";
    s += "`";
    s += names[i];
    s += "`";
  }
  return s;
}
}  // namespace

// Supplies the "found" half of the type and value errors. Scalars show their value, while arrays
// and objects are named by kind alone, which keeps the message short however large they are.
std::string Node::found_text() const {
  const auto& v = *v_;
  switch (v.type()) {
    case ordered_json::value_t::null: return "null";
    case ordered_json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case ordered_json::value_t::number_integer: return "integer `" + number_text(v.get<std::int64_t>()) + "`";
    case ordered_json::value_t::number_unsigned: return "integer `" + number_text(v.get<std::uint64_t>()) + "`";
    case ordered_json::value_t::number_float: return "floating point `" + number_text(v.get<double>()) + "`";
    case ordered_json::value_t::string: return "string " + vz::json::quoted(v.get_ref<const std::string&>());
    case ordered_json::value_t::array: return "sequence";
    case ordered_json::value_t::object: return "map";
    default: return "unexpected value";
  }
}

std::string Node::error(std::string_view message) const {
  std::string s(message);
  if (doc_) {
    if (auto p = doc_->position_of(*v_)) s += position_suffix(*p);
  }
  return s;
}

std::string Node::invalid_type(std::string_view expected) const {
  return error("invalid type: " + found_text() + ", expected " + std::string(expected));
}
std::string Node::invalid_value(std::string_view expected) const {
  return error("invalid value: " + found_text() + ", expected " + std::string(expected));
}
std::string Node::invalid_length(std::size_t n, std::string_view expected) const {
  return error("invalid length " + number_text(static_cast<std::uint64_t>(n)) + ", expected " + std::string(expected));
}
// Called on the enclosing object, so the position is its closing brace; the absent key has no
// place of its own.
std::string Node::missing_field(std::string_view key) const {
  return error("missing field `" + std::string(key) + "`");
}
std::string Node::duplicate_field(std::string_view key) const {
  return error("duplicate field `" + std::string(key) + "`");
}
std::string Node::unknown_field(std::string_view key, std::span<const std::string_view> expected) const {
  // An empty list is handled before backticked_list, because fields and variants need different
  // wording.
  if (expected.empty()) return error("unknown field `" + std::string(key) + "`, there are no fields");
  return error("unknown field `" + std::string(key) + "`, expected " + backticked_list(expected));
}
std::string Node::unknown_variant(std::string_view found, std::span<const std::string_view> expected) const {
  if (expected.empty()) return error("unknown variant `" + std::string(found) + "`, there are no variants");
  return error("unknown variant `" + std::string(found) + "`, expected " + backticked_list(expected));
}

// Like the other scalar readers, leaves out untouched when the type is wrong, so a default stored
// there survives the error.
Result read_value(const Node& in, std::string& out) {
  if (!in.value().is_string()) return std::unexpected(in.invalid_type("a string"));
  out = in.value().get_ref<const std::string&>();
  return {};
}

Result read_value(const Node& in, bool& out) {
  if (!in.value().is_boolean()) return std::unexpected(in.invalid_type("a boolean"));
  out = in.value().get<bool>();
  return {};
}

// Integers are accepted too and converted; above 2^53 they may be rounded.
Result read_value(const Node& in, double& out) {
  if (!in.value().is_number()) return std::unexpected(in.invalid_type("f64"));
  out = in.value().get<double>();
  return {};
}

Result read_value(const Node& in, float& out) {
  if (!in.value().is_number()) return std::unexpected(in.invalid_type("f32"));
  out = static_cast<float>(in.value().get<double>());
  // Integers are converted again straight from 64 bits to avoid rounding twice. 2^60 + 2^36 + 1
  // should round up to 2^60 + 2^37, but as a double it first loses the 1, becomes an exact tie and
  // rounds down to 2^60.
  if (in.value().is_number_integer()) {
    if (in.value().is_number_unsigned())
      out = static_cast<float>(in.value().get<std::uint64_t>());
    else
      out = static_cast<float>(in.value().get<std::int64_t>());
  }
  return {};
}

namespace {
ordered_json collapse_copy(const ordered_json& v) {
  if (v.is_object()) {
    ordered_json o = ordered_json::object();
    for (const auto& m : members_of(v)) o[m.first] = collapse_copy(m.second);
    return o;
  }
  if (v.is_array()) {
    ordered_json a = ordered_json::array();
    for (const auto& e : v) a.push_back(collapse_copy(e));
    return a;
  }
  return v;
}
}  // namespace

// Repeated keys collapse to the later value at the first one's place. The result is a new tree, so
// its nodes are unknown to the document's position maps.
Result read_value(const Node& in, ordered_json& out) {
  out = collapse_copy(in.value());
  return {};
}

Result read_value(const Node& in, json& out) {
  out = to_generic(in.value());
  return {};
}

std::string_view integer_name(std::size_t size, bool is_signed) {
  switch (size) {
    case 1: return is_signed ? "i8" : "u8";
    case 2: return is_signed ? "i16" : "u16";
    case 4: return is_signed ? "i32" : "u32";
    default: return is_signed ? "i64" : "u64";
  }
}

// Reports through two outputs: is_negative tells which one was written, out_signed for values
// below zero and out_unsigned for the rest. For an i8 range of -128 to 127, -129 and 200 are
// invalid values, while 1.0 is an invalid type because it is stored as floating point.
Result read_integer(const Node& in, std::int64_t min, std::uint64_t max, std::string_view name,
                    std::int64_t& out_signed, std::uint64_t& out_unsigned, bool& is_negative) {
  const auto& v = in.value();
  // Must come before the signed test, because is_number_integer() is also true for unsigned
  // values; 18446744073709551615 read as signed would turn into -1.
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    if (u > max) return std::unexpected(in.invalid_value(name));
    out_unsigned = u;
    is_negative = false;
    return {};
  }
  if (v.is_number_integer()) {
    std::int64_t s = v.get<std::int64_t>();
    // A signed node may still hold zero or more, for instance "-0" is parsed as signed 0, so it is
    // checked against max like an unsigned one.
    if (s >= 0) {
      if (static_cast<std::uint64_t>(s) > max) return std::unexpected(in.invalid_value(name));
      out_unsigned = static_cast<std::uint64_t>(s);
      is_negative = false;
      return {};
    }
    if (s < min) return std::unexpected(in.invalid_value(name));
    out_signed = s;
    is_negative = true;
    return {};
  }
  return std::unexpected(in.invalid_type(name));
}

std::expected<std::size_t, std::string> read_variant(const Node& in, std::span<const std::string_view> variants,
                                                     std::string_view expecting) {
  if (!in.value().is_string()) return std::unexpected(in.invalid_type(expecting));
  const auto& s = in.value().get_ref<const std::string&>();
  // The result is the index in variants, so the caller's list order gives it its meaning.
  // Comparison is exact, including case.
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (variants[i] == s) return i;
  return std::unexpected(in.unknown_variant(s, variants));
}

std::expected<std::string, std::string> read_tag(const Node& in, std::string_view tag_key,
                                                 std::string_view expecting) {
  if (!in.value().is_object()) return std::unexpected(in.invalid_type(expecting));
  const ordered_json* found = nullptr;
  // Goes on after the first match so that a repeated tag is refused, at the second value, instead
  // of one of the two being picked silently.
  for (const auto& m : members_of(in.value())) {
    if (m.first != tag_key) continue;
    if (found) return std::unexpected(in.child(m.second).duplicate_field(tag_key));
    found = &m.second;
  }
  if (!found) return std::unexpected(in.missing_field(tag_key));
  std::string tag;
  auto r = read_value(in.child(*found), tag);
  if (!r) return std::unexpected(std::move(r.error()));
  return tag;
}

// Used as a chain: options and fields are registered first, then finish() does the reading. The
// registration order matters, as it is the element order of the array form.
Record::Record(const Node& in, std::string_view expecting) : in_(in), expecting_(expecting) {}

Record& Record::keyed_only() {
  keyed_only_ = true;
  return *this;
}
Record& Record::deny_unknown() {
  deny_unknown_ = true;
  return *this;
}
// Matters together with deny_unknown(); without it unregistered keys are skipped anyway.
Record& Record::ignore(std::string_view key) {
  ignored_.emplace_back(key);
  return *this;
}
Record& Record::positional_text(std::string text) {
  positional_ = std::move(text);
  return *this;
}

// Keys should be registered once. finish() gives a member to the first field with its key, so a
// second required field of the same key would be reported missing.
Record& Record::custom(std::string_view key, std::function<Result(const Node&)> read, Presence presence) {
  fields_.push_back(Field{std::string(key), std::move(read), presence, false});
  return *this;
}

// Becomes true when finish() hands a value to the field, in the object or the array form. A key
// that was not registered gives false.
bool Record::seen(std::string_view key) const {
  for (const auto& f : fields_)
    if (f.key == key) return f.seen;
  return false;
}

// Objects are read by key and arrays by position, with any other type refused. Call it once: the
// seen marks are not reset, so a second call on an object would report its known keys as
// duplicates. On an error, fields read earlier have already stored their values.
Result Record::finish() {
  const auto& v = in_.value();
  if (v.is_object()) {
    // Fields are read in document order, so the first bad member in the text decides which error
    // is returned.
    for (const auto& m : members_of(v)) {
      Field* field = nullptr;
      for (auto& f : fields_)
        if (f.key == m.first) {
          field = &f;
          break;
        }
      if (!field) {
        if (deny_unknown_) {
          bool skip = false;
          for (const auto& k : ignored_) skip = skip || k == m.first;
          if (!skip) {
            std::vector<std::string_view> names;
            // The names are views into the keys held by fields_, which outlive the call. Ignored
            // keys are not listed as expected.
            for (const auto& f : fields_) names.push_back(f.key);
            return std::unexpected(in_.child(m.second).unknown_field(m.first, names));
          }
        }
        continue;
      }
      if (field->seen) return std::unexpected(in_.child(m.second).duplicate_field(field->key));
      field->seen = true;
      auto r = field->read(in_.child(m.second));
      if (!r) return r;
    }
    // Runs after all members are read, so a bad value is reported ahead of a missing field.
    // Missing fields are reported in registration order, and fields that are not Required may stay
    // absent.
    for (const auto& f : fields_)
      if (!f.seen && f.presence == Presence::Required) return std::unexpected(in_.missing_field(f.key));
    return {};
  }
  if (v.is_array() && !keyed_only_) {
    const std::size_t n = v.size();
    // The positional form: every field but those read by key only, in declared order.
    std::vector<Field*> elements;
    for (auto& f : fields_)
      if (f.presence != Presence::KeyedOnly) elements.push_back(&f);
    std::string ptext;
    if (positional_) {
      ptext = *positional_;
    } else {
      // Text for a too short array: with expecting_ "a point" and two fields it reads "a point
      // with 2 elements".
      ptext = expecting_ + " with " + number_text(static_cast<std::uint64_t>(elements.size())) +
              (elements.size() == 1 ? " element" : " elements");
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
      auto& f = *elements[i];
      if (i >= n) {
        // Continues instead of stopping, because a required field may follow a defaulted one. With
        // required, defaulted, required and one element, the second is skipped and the third gives
        // "invalid length 1".
        if (f.presence == Presence::Defaulted) continue;
        return std::unexpected(in_.invalid_length(n, ptext));
      }
      f.seen = true;
      auto r = f.read(in_.child(v[i]));
      if (!r) return r;
    }
    // Checked after the reads, so an error inside an element comes before a complaint about
    // surplus ones. Three elements for two fields give "invalid length 3, expected fewer elements
    // in array".
    if (n > elements.size()) return std::unexpected(in_.invalid_length(n, "fewer elements in array"));
    return {};
  }
  return std::unexpected(in_.invalid_type(expecting_));
}

}  // namespace vz::json
