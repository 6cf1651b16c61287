#pragma once
// Turning what an operation returns into the answer of its call (see the list in args.hpp).
#include "app/dispatch/call.hpp"
#include "core/util/type_traits.hpp"

#include <concepts>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vz::dispatch {

namespace detail {

using util::is_expected;
using util::is_optional;
using util::is_vector;

}  // namespace detail

// The JSON of one value; records through their `to_json` (ordered form preferred).
template <class T>
nlohmann::ordered_json to_answer_json(const T& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, nlohmann::ordered_json>) {
    return v;
  } else if constexpr (std::is_same_v<U, nlohmann::json>) {
    return nlohmann::ordered_json(v);
  } else if constexpr (std::is_same_v<U, std::nullopt_t> || std::is_same_v<U, std::nullptr_t>) {
    return nullptr;
  } else if constexpr (requires { { to_json(v) } -> std::convertible_to<nlohmann::ordered_json>; }) {
    // A record whose module writes it with `ordered_json to_json(const R&)` (found by ADL).
    return nlohmann::ordered_json(to_json(v));
  } else if constexpr (detail::is_optional<U>::value) {
    if (!v) return nullptr;
    return to_answer_json(*v);
  } else if constexpr (detail::is_vector<U>::value && !std::is_same_v<U, std::vector<std::uint8_t>>) {
    auto a = nlohmann::ordered_json::array();
    for (const auto& e : v) a.push_back(to_answer_json(e));
    return a;
  } else if constexpr (std::is_constructible_v<nlohmann::ordered_json, const U&>) {
    return nlohmann::ordered_json(v);
  } else {
    static_assert(std::is_constructible_v<nlohmann::json, const U&>,
                  "no to_json(nlohmann::ordered_json&, const T&) or to_json(nlohmann::json&, const T&) for this result");
    return nlohmann::ordered_json(nlohmann::json(v));
  }
}

// The answer of a successful value: its JSON, checked to be writable as text (a value that the
// JSON writer refuses, such as a text that is not UTF-8, answers the writer's error instead).
template <class T>
Answer value_answer(const T& v) {
  try {
    auto j = to_answer_json(v);
    (void)j.dump();
    return Answer::success(std::move(j));
  } catch (const std::exception& e) {
    return Answer::error(e.what());
  }
}

// The answer of an operation's result (of any form listed in args.hpp).
template <class R>
Answer result_answer(R&& r) {
  using U = std::remove_cvref_t<R>;
  if constexpr (detail::is_expected<U>::value) {
    if (!r) {
      if constexpr (std::is_convertible_v<const typename U::error_type&, std::string>)
        return Answer::error(std::string(r.error()));
      else
        return Answer::failure(to_answer_json(r.error()));
    }
    if constexpr (std::is_void_v<typename U::value_type>)
      return Answer::success(nullptr);
    else if constexpr (std::is_same_v<typename U::value_type, JsonText>)
      return Answer::success_text(std::move(r->text));
    else if constexpr (std::is_same_v<typename U::value_type, std::optional<JsonText>>)
      return *r ? Answer::success_text(std::move((*r)->text)) : Answer::success(nullptr);
    else
      return value_answer(*r);
  } else if constexpr (std::is_same_v<U, JsonText>) {
    return Answer::success_text(std::move(r.text));
  } else {
    return value_answer(r);
  }
}

}  // namespace vz::dispatch
