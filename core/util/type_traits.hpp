#pragma once
// Which standard wrapper a type is, for code that writes or answers values of any type:
//
//   if constexpr (vz::util::is_optional<T>::value) { ... }   // std::optional<U>
//   if constexpr (vz::util::is_vector<T>::value) { ... }     // std::vector<U>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vz::util {

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
// A map keyed by text.
template <class T>
struct is_text_map : std::false_type {};
template <class T, class C, class A>
struct is_text_map<std::map<std::string, T, C, A>> : std::true_type {};

}  // namespace vz::util
