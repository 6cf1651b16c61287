#pragma once
// One field list per record, every form derived from it: the keyed and positional reading of
// json::Record, the object written in declared order, and the key naming (the member names as they
// are, snake_case, or camelCase for the command records).
//
//   struct Slot { std::string day; std::uint8_t slot_number = 0; std::optional<std::string> note; };
//   constexpr auto slot_fields = [](auto& r, auto&& f) { VZ_FIELDS(f, r, day, slot_number, note); };
//
//   vz::json::Result read_value(const vz::json::Node& in, Slot& out) {
//     return vz::json::read_fields(in, out, "struct Slot", slot_fields, vz::json::Naming::Camel);
//   }
//   nlohmann::ordered_json to_ordered_json(const Slot& s) {
//     return vz::json::write_fields(s, slot_fields, vz::json::Naming::Camel);   // {"day":..,"slotNumber":..}
//   }
//
// A field list is a callable `(record, visit)` that calls `visit(name, member, options...)` for every
// field in declared order; VZ_FIELDS(f, r, a, b) stands for `f("a", r.a); f("b", r.b);`. Being generic,
// one list serves every record type that has those members (a file record and its command twin).
// The name is any text: `f("type", r.kind)` writes and reads the member `kind` under the key "type"
// (the naming applies to it as to a member's name).
//
// Options, in any order after the member (each at most once):
//   - how the field is read, a json::Presence: Presence::Defaulted marks a field that the positional
//     form may leave out at its end, Presence::KeyedOnly one that only the keyed form holds (a field
//     added after the positional form was fixed); absent, either keeps the member's value in a
//     default-constructed record (`bool compress = true` stays true);
//   - another key the keyed form may hold the field under, a json::Alias (an older spelling:
//     `f("dateCreated", r.dateCreated, json::Alias{"date_created"})`, the alias taken as written);
//     both keys in one object: "duplicate field `dateCreated`". A record with an alias has its
//     keyed form's missing fields reported after reading, in declared order, either key counting;
//   - how the field is written, a json::Write: Write::NullWhenNone writes an absent std::optional as
//     null instead of leaving it out; Write::UnlessDefault leaves out a member equal to its type's
//     default value (false, 0, "", []), as a flag sent only when set.
//
// Keys: Naming::Snake keeps the member name; Naming::Camel drops each '_' and writes the letter after
// it in upper case ("progression_id" -> "progressionId", "sous_titre" -> "sousTitre").
// Reading (json::Record's rules, see record.hpp): a std::optional member is optional (absent or null:
// none), any other member required. read_fields starts from a default-constructed record; its last
// argument, Forms::KeyedOnly, refuses the positional form.
// Writing: an absent std::optional member is left out (or null, see above); a member is written with
// its type's `to_ordered_json(v)` or `to_json(v)` returning the JSON when it has one (found by ADL:
// records, or an enum written as its text), an optional inside a list as null when absent, lists as
// arrays and maps as objects of such values, a `float` as json::f32 gives it (33.333336f as
// 33.333336), a float or double that is not finite as null, any other value as nlohmann converts it
// (`to_json(json&, const T&)` of the member's type).
#include <cmath>
#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/util/type_traits.hpp"

#define VZ_FIELDS(f, r, ...) VZ_FIELDS_EXPAND(VZ_FIELDS_EACH(f, r, __VA_ARGS__))
#define VZ_FIELDS_EACH(f, r, name, ...) \
  f(#name, r.name);                    \
  __VA_OPT__(VZ_FIELDS_AGAIN VZ_FIELDS_PARENS(f, r, __VA_ARGS__))
#define VZ_FIELDS_PARENS ()
#define VZ_FIELDS_AGAIN() VZ_FIELDS_EACH
// Rescans enough for 64 fields.
#define VZ_FIELDS_EXPAND(...) VZ_FIELDS_EXPAND3(VZ_FIELDS_EXPAND3(VZ_FIELDS_EXPAND3(VZ_FIELDS_EXPAND3(__VA_ARGS__))))
#define VZ_FIELDS_EXPAND3(...) VZ_FIELDS_EXPAND2(VZ_FIELDS_EXPAND2(VZ_FIELDS_EXPAND2(VZ_FIELDS_EXPAND2(__VA_ARGS__))))
#define VZ_FIELDS_EXPAND2(...) VZ_FIELDS_EXPAND1(VZ_FIELDS_EXPAND1(VZ_FIELDS_EXPAND1(VZ_FIELDS_EXPAND1(__VA_ARGS__))))
#define VZ_FIELDS_EXPAND1(...) __VA_ARGS__

namespace vz::json {

enum class Naming { Snake, Camel };

// Which forms of a record read_fields takes: the keyed and the positional, or the keyed only (a
// sequence is then refused: "invalid type: sequence, expected struct X").
enum class Forms { KeyedAndPositional, KeyedOnly };

// Another key of a field in the keyed form (see the top of this file).
struct Alias {
  std::string_view key;
};

// How a field is written (see the top of this file).
enum class Write {
  Always,         // written; an absent std::optional is left out
  NullWhenNone,   // an absent std::optional is written as null
  UnlessDefault,  // left out when equal to its type's default value
};

// The key of a member name under a naming.
inline std::string field_key(std::string_view name, Naming naming) {
  if (naming == Naming::Snake) return std::string(name);
  std::string key;
  key.reserve(name.size());
  bool upper = false;
  for (char c : name) {
    if (c == '_') {
      upper = true;
      continue;
    }
    key += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return key;
}

namespace detail {

// The option of type O among a field's options, else `fallback`.
template <class O, class... A>
constexpr O option(O fallback, A... given) {
  O found = fallback;
  [[maybe_unused]] auto take = [&found](auto g) {
    if constexpr (std::is_same_v<decltype(g), O>) found = g;
  };
  (take(given), ...);
  return found;
}

template <class T>
ordered_json field_value(const T& v) {
  if constexpr (requires { to_ordered_json(v); }) {
    return to_ordered_json(v);
  } else if constexpr (requires { { to_json(v) } -> std::convertible_to<ordered_json>; }) {
    return to_json(v);
  } else if constexpr (util::is_optional<T>::value) {
    return v ? field_value(*v) : ordered_json(nullptr);
  } else if constexpr (std::is_same_v<T, float>) {
    return std::isfinite(v) ? ordered_json(f32(v)) : ordered_json(nullptr);
  } else if constexpr (std::is_same_v<T, double>) {
    return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr);
  } else if constexpr (util::is_vector<T>::value) {
    ordered_json a = ordered_json::array();
    for (const auto& e : v) a.push_back(field_value(e));
    return a;
  } else if constexpr (util::is_text_map<T>::value) {
    ordered_json o = ordered_json::object();
    for (const auto& [k, e] : v) o[k] = field_value(e);
    return o;
  } else {
    return ordered_json(v);
  }
}

// The keyed form of a record with aliases: every key read when present, then each field checked in
// declared order (both keys: duplicate; a required field under neither: missing).
template <class R, class List>
Result read_aliased(const Node& in, R& out, Record& rec, List list, Naming naming) {
  struct Check {
    std::string key;
    std::string_view alias;
    bool required;
  };
  std::vector<Check> checks;
  list(out, [&rec, &checks, naming](std::string_view name, auto& member, auto... options) {
    using T = std::remove_cvref_t<decltype(member)>;
    Check c{field_key(name, naming), option(Alias{}, options...).key,
            option(Presence::Required, options...) == Presence::Required && !util::is_optional<T>::value};
    auto reader = [&member](const Node& n) { return read_value(n, member); };
    rec.custom(c.key, reader, Presence::Optional);
    if (!c.alias.empty()) rec.custom(c.alias, reader, Presence::Optional);
    checks.push_back(std::move(c));
  });
  if (auto r = rec.finish(); !r) return r;
  for (const Check& c : checks)
    if (!c.alias.empty() && rec.seen(c.key) && rec.seen(c.alias)) return std::unexpected(in.duplicate_field(c.key));
  for (const Check& c : checks)
    if (c.required && !rec.seen(c.key) && (c.alias.empty() || !rec.seen(c.alias)))
      return std::unexpected(in.missing_field(c.key));
  return {};
}

}  // namespace detail

template <class R, class List>
Result read_fields(const Node& in, R& out, std::string_view expecting, List list, Naming naming = Naming::Snake,
                   Forms forms = Forms::KeyedAndPositional) {
  out = R{};
  Record rec(in, expecting);
  if (forms == Forms::KeyedOnly) rec.keyed_only();
  bool aliased = false;
  list(out, [&aliased](std::string_view, auto&, auto... options) {
    aliased = aliased || !detail::option(Alias{}, options...).key.empty();
  });
  if (aliased && !in.value().is_array()) return detail::read_aliased(in, out, rec, list, naming);
  list(out, [&rec, naming](std::string_view name, auto& member, auto... options) {
    using T = std::remove_cvref_t<decltype(member)>;
    const std::string key = field_key(name, naming);
    const Presence presence = detail::option(Presence::Required, options...);
    if (presence == Presence::Defaulted || presence == Presence::KeyedOnly) {
      rec.custom(key, [&member](const Node& n) { return read_value(n, member); }, presence);
    } else if constexpr (util::is_optional<T>::value) {
      rec.optional(key, member);
    } else {
      rec.required(key, member);
    }
  });
  return rec.finish();
}

template <class R, class List>
ordered_json write_fields(const R& r, List list, Naming naming = Naming::Snake) {
  ordered_json o = ordered_json::object();
  list(r, [&o, naming](std::string_view name, const auto& member, auto... options) {
    using T = std::remove_cvref_t<decltype(member)>;
    const Write how = detail::option(Write::Always, options...);
    if constexpr (util::is_optional<T>::value) {
      if (member)
        o[field_key(name, naming)] = detail::field_value(*member);
      else if (how == Write::NullWhenNone)
        o[field_key(name, naming)] = nullptr;
    } else {
      // Compared only where the list gives a Write option (the member's type then needs ==).
      if constexpr ((std::is_same_v<decltype(options), Write> || ...))
        if (how == Write::UnlessDefault && member == T{}) return;
      o[field_key(name, naming)] = detail::field_value(member);
    }
  });
  return o;
}

}  // namespace vz::json
