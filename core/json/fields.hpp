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
// A field list is a callable `(record, visit)` that calls `visit(name, member)` for every field in
// declared order; VZ_FIELDS(f, r, a, b) stands for `f("a", r.a); f("b", r.b);`. Being generic, one list
// serves every record type that has those members (a file record and its command twin).
// `visit(name, member, Presence::Defaulted)` marks a field that the positional form may leave out at
// its end (absent: a default-constructed value); `Presence::KeyedOnly` one that only the keyed form
// holds (a field added after the positional form was fixed; absent: a default-constructed value).
//
// Keys: Naming::Snake keeps the member name; Naming::Camel drops each '_' and writes the letter after
// it in upper case ("progression_id" -> "progressionId", "sous_titre" -> "sousTitre").
// Reading (json::Record's rules, see record.hpp): a std::optional member is optional (absent or null:
// none), any other member required.
// Writing: an absent std::optional member is left out; a member is written with the record's
// `to_ordered_json` when its type has one, lists as arrays and maps as objects of such values, any
// other value as nlohmann converts it (`to_json` of the member's type).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"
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

template <class T>
ordered_json field_value(const T& v) {
  if constexpr (requires { to_ordered_json(v); }) {
    return to_ordered_json(v);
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

}  // namespace detail

template <class R, class List>
Result read_fields(const Node& in, R& out, std::string_view expecting, List list, Naming naming = Naming::Snake) {
  Record rec(in, expecting);
  list(out, [&rec, naming](std::string_view name, auto& member, Presence presence = Presence::Required) {
    using T = std::remove_cvref_t<decltype(member)>;
    const std::string key = field_key(name, naming);
    if (presence == Presence::Defaulted) {
      rec.defaulted(key, member, T{});
    } else if (presence == Presence::KeyedOnly) {
      member = T{};
      rec.custom(key, [&member](const Node& n) { return read_value(n, member); }, Presence::KeyedOnly);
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
  list(r, [&o, naming](std::string_view name, const auto& member, Presence = Presence::Required) {
    using T = std::remove_cvref_t<decltype(member)>;
    if constexpr (util::is_optional<T>::value) {
      if (member) o[field_key(name, naming)] = detail::field_value(*member);
    } else {
      o[field_key(name, naming)] = detail::field_value(member);
    }
  });
  return o;
}

}  // namespace vz::json
