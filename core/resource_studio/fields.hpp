#pragma once
// One field list per record, read and written from it: a list is a callable `(record, visit)` that
// calls `visit(key, member)` for every field in declared order.
//
//   constexpr auto item_fields = [](auto& r, auto&& f) { f("num", r.num); f("theme", r.theme); };
//   json::Result read_value(const json::Node& in, Item& out) { return read_fields(in, out, "struct Item", item_fields); }
//   void to_json(nlohmann::ordered_json& j, const Item& r) { write_fields(j, r, item_fields); }
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/record.hpp"

namespace vz::resource_studio {

// Every field required; the keyed and positional forms of json::Record.
template <class R, class List>
json::Result read_fields(const json::Node& in, R& out, std::string_view expecting, List list) {
  json::Record rec(in, expecting);
  list(out, [&rec](std::string_view key, auto& member) { rec.required(key, member); });
  return rec.finish();
}

// Every field written, in the list's order.
template <class R, class List>
void write_fields(nlohmann::ordered_json& j, const R& r, List list) {
  j = nlohmann::ordered_json::object();
  list(r, [&j](std::string_view key, const auto& member) { j[std::string(key)] = member; });
}

}  // namespace vz::resource_studio
