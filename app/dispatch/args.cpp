/*
 * Builds the texts for arguments that could not be read. A reader describes the mismatch with
 * invalid_type or invalid_value, the reason travels in an ArgProblem, and arg_failure_text hands
 * it to the wording of the page, the remote control or the shell. A problem of kind Own skips that
 * wording and goes out as it stands. The shell's French texts are found by matching the end of the
 * English reasons, so the two sets of phrases must change together.
 */
#include "app/dispatch/args.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <cmath>

#include "core/models/planning_sessions.hpp"
#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"

namespace vz::dispatch {

namespace {

// A text quoted with its special characters escaped, as a debug form.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  // Reading bytes as unsigned keeps those from 0x80 up out of the control-character branch, so
  // UTF-8 sequences are copied unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xF];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Uses to_chars, so the text does not depend on the locale and a float gets its shortest form that
// reads back to the same value. A failed conversion would give an empty text.
template <class N>
std::string number_text(N n) {
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n);
  std::string s(buf.data(), ec == std::errc() ? end : buf.data());
  if constexpr (std::is_floating_point_v<N>) {
    // A whole float keeps a decimal point ("5.0"), so it reads as a float.
    if (std::isfinite(n) && s.find_first_of(".eE") == std::string::npos) s += ".0";
  }
  return s;
}

}  // namespace

std::string describe_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // Signed and unsigned integers are read separately because a value above the int64 maximum
    // fits only the unsigned type.
    case json::value_t::number_unsigned: return "integer `" + number_text(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer: return "integer `" + number_text(v.get<std::int64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + number_text(v.get<double>()) + "`";
    case json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: break;
  }
  return "value";
}

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe_value(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& v, std::string_view expected) {
  return "invalid value: " + describe_value(v) + ", expected " + std::string(expected);
}

// Bytes, Missing and Invalid share one outer sentence. A missing `path` of `validate_path` gives:
// invalid args `path` for command `validate_path`: command validate_path missing required key
// path. Own returns from inside the switch, before that sentence is added.
std::string command_arg_failure(std::string_view command, std::string_view key, const ArgProblem& p) {
  std::string reason;
  switch (p.kind) {
    case ArgProblem::Bytes:
      reason = "command " + std::string(command) + " expected a value for key " + std::string(key) +
               " but the IPC call used a bytes payload";
      break;
    case ArgProblem::Missing:
      reason = "command " + std::string(command) + " missing required key " + std::string(key);
      break;
    case ArgProblem::Invalid: reason = p.reason; break;
    case ArgProblem::Own:
      // The caller reads the command's own answer; the adapter's wording stays in the log.
      util::logger(log_target::kShell)->info("invalid args `{}` for command `{}`: {}", key, command, p.reason);
      return p.reason;
  }
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason;
}

std::string generated_base_refusal_text(std::string_view text, std::string_view reason) {
  return models::generated_base_refusal(text, reason);
}

std::string state_not_managed_text(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) +
         "`. The object must be registered as managed state before this command is used.";
}

// Bytes has no wording of its own here and falls through to the last line with Missing. For Own,
// the field name appears only in the log.
std::string router_arg_failure(std::string_view key, const ArgProblem& p) {
  if (p.kind == ArgProblem::Own) {
    util::logger(log_target::kWsHandler)->info("Invalid value for field '{}': {}", key, p.reason);
    return p.reason;
  }
  if (p.kind == ArgProblem::Invalid) return "Invalid value for field '" + std::string(key) + "': " + p.reason;
  return "Missing required field: " + std::string(key);
}

namespace {
// What the shell's wording says was expected, from a reader's mismatch reason.
std::string expected_in_french(const std::string& reason) {
  // Each key is the tail that invalid_type produces for a ValueReader, comma included, so
  // rewording "a string" in a reader would silently send the English reason to the shell.
  static constexpr std::pair<std::string_view, std::string_view> kExpected[] = {
      {", expected a string", "texte attendu"},
      {", expected a boolean", "booléen attendu"},
      {", expected a map", "objet attendu"},
      {", expected a sequence", "liste attendue"},
  };
  for (auto [suffix, french] : kExpected)
    if (std::string_view(reason).ends_with(suffix)) return std::string(french);
  // Reasons with no entry pass unchanged, such as a number mismatch ending in "expected u32" or a
  // reason already written in French.
  return reason;
}
}  // namespace

// A null required argument arrives here as Missing, because ArgReader::req turns it into that for
// the shell form before calling the reader.
std::string shell_arg_failure(std::string_view key, const ArgProblem& p) {
  if (p.kind == ArgProblem::Own) return p.reason;
  if (p.kind == ArgProblem::Invalid) return "Argument `" + std::string(key) + "` : " + expected_in_french(p.reason);
  return "Argument `" + std::string(key) + "` manquant";
}

std::string arg_failure_text(ArgForm form, std::string_view command, std::string_view key, const ArgProblem& p) {
  switch (form) {
    case ArgForm::Page: return command_arg_failure(command, key, p);
    case ArgForm::Remote: return router_arg_failure(key, p);
    case ArgForm::Shell: return shell_arg_failure(key, p);
  }
  // Reached only if form holds a value outside the enum; the page wording then serves as the
  // fallback.
  return command_arg_failure(command, key, p);
}

}  // namespace vz::dispatch
