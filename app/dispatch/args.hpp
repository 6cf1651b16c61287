#pragma once
// Argument readers of the front-end commands, and the pieces of them that the WebSocket router
// reuses for its own keys and texts.
//
// Writing a command module (copy this):
//
//   #include "app/dispatch/registry.hpp"
//
//   void vz_register_mymodule(vz::dispatch::Registry& r) {
//     using namespace vz::dispatch;
//     // Synchronous: runs on the serial worker. Read the arguments in the operation's order.
//     r.sync("cache_get", [](Args& a) { return cache_get(a.state<AppCache>(), a.text("key")); });
//     // Records: a record with `read_value(const vz::json::Node&, T&)` (core/json) reads as
//     // `a.req<T>(key)`; or give any reader `std::expected<T, std::string>(const json&)`.
//     r.sync("save_categories_config",
//            [](Args& a) { return save_categories_config(a.req<CategoriesConfig>("config")); });
//     //   (or, with a reader function: a.req("config", categories_from_json))
//     // Asynchronous: runs on the runtime; the arguments are read inside the task.
//     r.async("compile_question_set", [](Args& a) { return compile(a.app(), a.req("questionSet", read_qs)); });
//   }
//
// What the lambda returns becomes the answer:
//   void                                   -> success null
//   std::expected<T, std::string>          -> success T, or failure with the error text as a JSON string
//   std::expected<void, std::string>       -> success null, or failure
//   nlohmann::json                         -> as is (object keys in ascending byte order)
//   nlohmann::ordered_json                 -> as is (keys in insertion order: records in declared order)
//   std::string / bool / numbers           -> a JSON string / boolean / number
//   std::optional<T>                       -> null or T;   std::vector<T> -> an array of T
//   any record with `nlohmann::ordered_json to_json(const R&)` or
//   `void to_json(nlohmann::ordered_json&, const R&)` (found by ADL; keys in the order written),
//   or with `void to_json(nlohmann::json&, const R&)` (keys then sorted).
// A failing argument answers its failure text and the operation is not called; an exception
// leaving the lambda is answered as a failure carrying its text.
//
// The building blocks (`find_member`, `read_value`, `read_required`, `read_optional`, `ArgProblem`)
// carry no wording of their own; the one reader (ArgReader, below: Args for the page, MethodCall
// for the remote control, app/dispatch/router.hpp) words a failure in its form:
// `command_arg_failure` gives the command texts, `router_arg_failure` the WebSocket router's and
// `shell_arg_failure` the shell calls'.
#include "app/dispatch/call.hpp"
#include "app/base/app_handle.hpp"
#include "core/json/record.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"

#include <charconv>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vz::dispatch {

using json = nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Describing a JSON value that does not fit.

// What a value is, for a mismatch reason: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const json& v);
// "invalid type: <what the value is>, expected <expected>".
std::string invalid_type(const json& v, std::string_view expected);
// "invalid value: <what the value is>, expected <expected>" (right type, out of range).
std::string invalid_value(const json& v, std::string_view expected);

// ---------------------------------------------------------------------------------------------
// Reading one JSON value into a type. The error is the mismatch reason.
// Specialise ValueReader<T> for a record to make `req<T>` / `opt<T>` work with it, or pass the
// record's reader function to `req(key, reader)` / `opt(key, reader)`.

// Records: by default through the record's `read_value(const vz::json::Node&, T&)` (core/json),
// so `a.req<QuestionSet>("questionSet")` works for every record that the JSON library reads.
template <class T>
struct ValueReader {
  static std::expected<T, std::string> read(const json& v) { return vz::json::read_json_as<T>(v); }
};

template <>
struct ValueReader<std::string> {
  static std::expected<std::string, std::string> read(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::unexpected(invalid_type(v, "a string"));
  }
};

// An argument that names a folder the command writes into (a configuration folder, a generated base,
// a bank folder): a text that the reader itself checks with util::check_write_folder (not empty, no
// "..", no NUL, absolute), so that no command writes into the folder the program was started from or
// beside the workspace. Declared as such (`a.write_folder(key)`, `p.write_folder(name)`), every command
// gets the rule; the failure is the check's French text, e.g. "invalid args `configRoot` for command
// `save_sharing_settings`: Chemin invalide : un chemin absolu est attendu".
struct WriteFolder {
  std::string text;
};

template <>
struct ValueReader<WriteFolder> {
  static std::expected<WriteFolder, std::string> read(const json& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    std::string text = v.get<std::string>();
    if (auto ok = util::check_write_folder(text); !ok) {
      // A relative path that names something that exists is the folder it names, in its canonical
      // (absolute) form, as the path check gives it; one that names nothing is still refused.
      if (ok.error() == util::kRelativePathError)
        if (auto found = util::validate_path_string(text); found && found->is_absolute())
          return WriteFolder{found->string()};
      return std::unexpected(ok.error());
    }
    return WriteFolder{std::move(text)};
  }
};

// A reader's failure that is the command's own answer, on both transports, not wrapped in the
// adapter's "invalid args" / "Invalid value for field" texts (whose wording goes to the log).
struct OwnAnswer {
  std::string text;
};

// The generated base folder that a planning, batch or class-test command writes into: the checks
// of WriteFolder, its refusal being the command's own answer "Chemin invalide '<text>' : <reason>"
// (an empty text: "Chemin invalide '' : Chemin vide").
struct GeneratedBase {
  std::string text;
};

// "Chemin invalide '" + text + "' : " + reason (the planning commands' form, models::generated_base_refusal).
std::string generated_base_refusal_text(std::string_view text, std::string_view reason);

template <>
struct ValueReader<GeneratedBase> {
  static std::expected<GeneratedBase, OwnAnswer> read(const json& v) {
    if (!v.is_string()) return std::unexpected(OwnAnswer{invalid_type(v, "a string")});
    auto folder = ValueReader<WriteFolder>::read(v);
    if (!folder) return std::unexpected(OwnAnswer{generated_base_refusal_text(v.get_ref<const std::string&>(), folder.error())});
    return GeneratedBase{std::move(folder->text)};
  }
};

// A folder to write where the command has its own meaning for "no folder" (its default folder, or
// its "not configured" text): an empty or blank text is read as "" and passed on as such; any other
// text is checked as a WriteFolder. Declared as `a.write_folder_or_none(key)` /
// `p.write_folder_or_none(name)` (and their `opt_` forms).
struct WriteFolderOrNone {
  std::string text;
};

template <>
struct ValueReader<WriteFolderOrNone> {
  static std::expected<WriteFolderOrNone, std::string> read(const json& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    const auto& text = v.get_ref<const std::string&>();
    if (util::is_blank(text)) return WriteFolderOrNone{};
    auto folder = ValueReader<WriteFolder>::read(v);
    if (!folder) return std::unexpected(folder.error());
    return WriteFolderOrNone{std::move(folder->text)};
  }
};

template <>
struct ValueReader<bool> {
  static std::expected<bool, std::string> read(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected(invalid_type(v, "a boolean"));
  }
};

template <>
struct ValueReader<json> {
  static std::expected<json, std::string> read(const json& v) { return v; }
};

template <>
struct ValueReader<nlohmann::ordered_json> {
  static std::expected<nlohmann::ordered_json, std::string> read(const json& v) { return nlohmann::ordered_json(v); }
};

namespace detail {
template <class T>
constexpr std::string_view number_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, float>) return "f32";
  else return "f64";
}
}  // namespace detail

// Whole numbers: a JSON number written as an integer (5.0 and 1e3 are not), within T's range.
template <class T>
  requires(std::integral<T> && !std::is_same_v<T, bool>)
struct ValueReader<T> {
  static std::expected<T, std::string> read(const json& v) {
    constexpr auto name = detail::number_name<T>();
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
      return std::unexpected(invalid_value(v, name));
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max()) return static_cast<T>(n);
      } else {
        if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
      }
      return std::unexpected(invalid_value(v, name));
    }
    return std::unexpected(invalid_type(v, name));
  }
};

// Numbers with a fraction: any JSON number.
template <std::floating_point T>
struct ValueReader<T> {
  static std::expected<T, std::string> read(const json& v) {
    if (v.is_number()) return v.get<T>();
    return std::unexpected(invalid_type(v, detail::number_name<T>()));
  }
};

// Lists: a JSON array whose every element reads as T (the first bad element gives the reason).
template <class T>
struct ValueReader<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const json& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto r = ValueReader<T>::read(e);
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }
};

template <class T>
std::expected<T, std::string> read_value(const json& v) {
  return ValueReader<T>::read(v);
}

// ---------------------------------------------------------------------------------------------
// Looking a key up and reading it.

// Why an argument could not be read. `reason` is set for Invalid only (the mismatch text).
struct ArgProblem {
  enum Kind { Bytes, Missing, Invalid, Own } kind;  // Own: the reason is the command's own answer
  std::string reason;
};

// The problem a reader's error makes: its mismatch reason, or the command's own answer.
template <class E>
ArgProblem reader_problem(E&& error) {
  if constexpr (std::is_same_v<std::remove_cvref_t<E>, OwnAnswer>) return {ArgProblem::Own, std::move(error.text)};
  else return {ArgProblem::Invalid, std::string(error)};
}

// The member `key` of `args`; nullptr when `args` is not an object or has no such member.
inline const json* find_member(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

// The value type a reader function yields: F is callable as F(const json&) -> std::expected<T, E>.
template <class F>
using reader_value_t = typename std::invoke_result_t<F&, const json&>::value_type;

// A required argument: absent -> Missing; present (null included) and not readable -> Invalid.
template <class F>
std::expected<reader_value_t<F>, ArgProblem> read_required(const json& args, std::string_view key, F&& reader) {
  const json* m = find_member(args, key);
  if (!m) return std::unexpected(ArgProblem{ArgProblem::Missing, {}});
  auto r = reader(*m);
  if (!r) return std::unexpected(reader_problem(std::move(r.error())));
  return std::move(*r);
}

// An optional argument: absent or null -> nullopt; present and not readable -> Invalid.
// (The router treats Invalid of an optional argument as absent.)
template <class F>
std::expected<std::optional<reader_value_t<F>>, ArgProblem> read_optional(const json& args, std::string_view key,
                                                                           F&& reader) {
  const json* m = find_member(args, key);
  if (!m || m->is_null()) return std::optional<reader_value_t<F>>{};
  auto r = reader(*m);
  if (!r) return std::unexpected(reader_problem(std::move(r.error())));
  return std::optional<reader_value_t<F>>(std::move(*r));
}

template <class T>
auto value_reader() {
  return [](const json& v) { return ValueReader<T>::read(v); };
}

// A member read by the remote control's rule for an optional argument: its value when it is there
// and reads as T, else `fallback` (the native dialogs' options, which all have a default).
template <class T>
T value_or(const json& args, std::string_view key, T fallback) {
  auto r = read_optional(args, key, value_reader<T>());
  return r && *r ? std::move(**r) : std::move(fallback);
}

// The same two over a command's payload, where a raw byte body fails every JSON argument.
template <class F>
std::expected<reader_value_t<F>, ArgProblem> read_required(const Payload& p, std::string_view key, F&& reader) {
  if (p.is_bytes()) return std::unexpected(ArgProblem{ArgProblem::Bytes, {}});
  return read_required(*p.json(), key, std::forward<F>(reader));
}
template <class F>
std::expected<std::optional<reader_value_t<F>>, ArgProblem> read_optional(const Payload& p, std::string_view key,
                                                                           F&& reader) {
  if (p.is_bytes()) return std::unexpected(ArgProblem{ArgProblem::Bytes, {}});
  return read_optional(*p.json(), key, std::forward<F>(reader));
}

// ---------------------------------------------------------------------------------------------
// Failure texts.

// Whose wording a failing argument is answered in: the page's commands, the remote control's
// methods, or the shell's own calls ("plugin:...").
enum class ArgForm { Page, Remote, Shell };

// Front-end commands: "invalid args `K` for command `C`: <reason>", the reason being
// "command C missing required key K", "command C expected a value for key K but the IPC call used
// a bytes payload", or the mismatch text.
std::string command_arg_failure(std::string_view command, std::string_view key, const ArgProblem& p);
// "state not managed for field `state` on command `C`. ..." (the object was never registered).
std::string state_not_managed_text(std::string_view command);
// WebSocket router: "Missing required field: K" (absent, or a byte body) or
// "Invalid value for field 'K': <reason>".
std::string router_arg_failure(std::string_view key, const ArgProblem& p);
// The shell's calls: "Argument `K` manquant" (absent or null) or "Argument `K` : <what was
// expected>" ("texte attendu", "booléen attendu", "objet attendu", "liste attendue", or the
// reader's own French reason).
std::string shell_arg_failure(std::string_view key, const ArgProblem& p);
// The text of a failing argument in the given form.
std::string arg_failure_text(ArgForm form, std::string_view command, std::string_view key, const ArgProblem& p);

// ---------------------------------------------------------------------------------------------
// The one reader of a call's arguments, for both transports and the shell's calls. Every
// required reader throws ArgFailure (caught by the adapter, which answers its text) on the first
// argument that fails, worded in the reader's form. An optional argument that is absent or null
// is nullopt; one of the wrong kind fails, except for the remote control, where it counts as
// absent (a reader's own answer, OwnAnswer, fails there too). In the shell's form a required
// argument that is null is missing.

struct ArgFailure {
  std::string text;
};

class ArgReader {
 public:
  ArgReader(const Payload& payload, std::string_view name, base::AppHandle& app, ArgForm form)
      : payload_(payload), name_(name), app_(app), form_(form) {}

  // The command or method name.
  std::string_view command() const { return name_; }
  const Payload& payload() const { return payload_; }
  base::AppHandle& app() { return app_; }
  ArgForm form() const { return form_; }
  // The arguments as sent (null for a byte body).
  const json& all() const {
    static const json none;
    return payload_.json() ? *payload_.json() : none;
  }
  // The member `key`, null included; nullptr when absent (or the arguments are no object).
  const json* present(std::string_view key) const { return find_member(all(), key); }

  // Required / optional argument of a type that has a ValueReader.
  template <class T>
  T req(std::string_view key) {
    return req(key, value_reader<T>());
  }
  template <class T>
  std::optional<T> opt(std::string_view key) {
    return opt(key, value_reader<T>());
  }
  // Required / optional record, read by `reader(const json&) -> std::expected<T, E>`.
  template <class F>
    requires std::invocable<F&, const json&>
  reader_value_t<F> req(std::string_view key, F&& reader) {
    if (form_ == ArgForm::Shell)
      if (const json* m = present(key); m && m->is_null()) fail(key, ArgProblem{ArgProblem::Missing, {}});
    auto r = read_required(payload_, key, std::forward<F>(reader));
    if (!r) fail(key, r.error());
    return std::move(*r);
  }
  template <class F>
    requires std::invocable<F&, const json&>
  std::optional<reader_value_t<F>> opt(std::string_view key, F&& reader) {
    auto r = read_optional(payload_, key, std::forward<F>(reader));
    if (!r) {
      if (form_ == ArgForm::Remote && r.error().kind == ArgProblem::Invalid) return std::nullopt;
      fail(key, r.error());
    }
    return std::move(*r);
  }

  // Shorthands for the common kinds.
  std::string text(std::string_view key) { return req<std::string>(key); }
  std::optional<std::string> opt_text(std::string_view key) { return opt<std::string>(key); }
  std::string text_or(std::string_view key, std::string fallback) {
    auto v = opt_text(key);
    return v ? std::move(*v) : std::move(fallback);
  }
  std::vector<std::string> texts(std::string_view key) { return req<std::vector<std::string>>(key); }
  std::optional<std::vector<std::string>> opt_texts(std::string_view key) {
    return opt<std::vector<std::string>>(key);
  }
  // A folder the command writes into, checked by the reader (WriteFolder).
  std::string write_folder(std::string_view key) { return req<WriteFolder>(key).text; }
  std::string generated_base(std::string_view key) { return req<GeneratedBase>(key).text; }
  std::optional<std::string> opt_write_folder(std::string_view key) {
    auto f = opt<WriteFolder>(key);
    return f ? std::optional<std::string>(std::move(f->text)) : std::nullopt;
  }
  std::string write_folder_or_none(std::string_view key) { return req<WriteFolderOrNone>(key).text; }
  std::optional<std::string> opt_write_folder_or_none(std::string_view key) {
    auto f = opt<WriteFolderOrNone>(key);
    return f ? std::optional<std::string>(std::move(f->text)) : std::nullopt;
  }
  bool flag(std::string_view key) { return req<bool>(key); }
  std::optional<bool> opt_flag(std::string_view key) { return opt<bool>(key); }
  std::size_t index(std::string_view key) { return req<std::size_t>(key); }
  std::optional<std::size_t> opt_index(std::string_view key) { return opt<std::size_t>(key); }
  std::uint32_t u32(std::string_view key) { return req<std::uint32_t>(key); }
  std::uint64_t u64(std::string_view key) { return req<std::uint64_t>(key); }
  std::optional<std::uint32_t> opt_u32(std::string_view key) { return opt<std::uint32_t>(key); }
  // Any JSON value, null included, kept as parsed (required: the member must be present).
  json value(std::string_view key) { return req<json>(key); }

  // The application's managed object of type T. The reference stays valid for the whole call
  // (the object is held by this reader).
  template <class T>
  T& state() {
    auto p = app_.state().get<T>();
    if (!p) throw ArgFailure{state_not_managed_text(name_)};
    T& ref = *p;
    held_.push_back(std::move(p));
    return ref;
  }

 private:
  [[noreturn]] void fail(std::string_view key, const ArgProblem& p) const {
    throw ArgFailure{arg_failure_text(form_, name_, key, p)};
  }
  const Payload& payload_;
  std::string name_;
  base::AppHandle& app_;
  ArgForm form_;
  std::vector<std::shared_ptr<void>> held_;
};

// The arguments of one page command (or, in the shell's form, one shell call), as its adapter sees them.
class Args : public ArgReader {
 public:
  Args(const Payload& payload, std::string_view command, base::AppHandle& app, ArgForm form = ArgForm::Page)
      : ArgReader(payload, command, app, form) {}
};

}  // namespace vz::dispatch
