#pragma once
// Strict JSON text reader.
//
//   auto doc = vz::json::parse_document(text);          // keeps order, repeated keys and positions
//   if (!doc) return std::unexpected(doc.error());       // "expected value at line 1 column 1"
//   auto generic = vz::json::parse_value(text);          // nlohmann::json, keys sorted, later key wins
//   auto ordered = vz::json::parse_ordered(text);        // ordered_json, document order, later key wins
// Records are read from a Document (or from a plain value) with core/json/record.hpp.
//
// Rules: exactly one JSON value, only space, tab, line feed and carriage return around it
// ("trailing characters at line L column C" otherwise); a UTF-8 byte-order mark is refused unless
// ReadOptions::allow_bom; nesting deeper than ReadOptions::max_depth is refused ("recursion limit
// exceeded"); strings must be valid UTF-8 (escapes checked, lone surrogates refused); numbers are read
// without the locale (integers as signed/unsigned 64-bit, others as double). Every error ends with
// " at line L column C" (1-based line, column of the last byte read on that line).
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace vz::json {

using nlohmann::json;
using nlohmann::ordered_json;

struct ReadOptions {
  bool allow_bom = false;        // skip one leading UTF-8 byte-order mark instead of refusing it
  std::size_t max_depth = 128;   // arrays/objects nested this deep or deeper are refused
};

struct Position {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based; 0 when the error is at the start of a line
};

// " at line L column C"
std::string position_suffix(Position p);

// A parsed text: an ordered_json tree that keeps document order AND repeated keys (objects may hold
// the same key twice; record readers refuse that, map readers keep the later value), plus the text
// position of every value. Positions are only needed to report an error, so they are found when first
// asked for, by reading the text again (the document keeps the text, or borrows it: see
// parse_document_borrowed). The tree must only be read, never changed (positions are keyed by node
// address). Movable, not copyable.
class Document {
 public:
  Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  const ordered_json& root() const { return *root_; }
  // Position of the last byte of a value of this tree (nullopt for a node of another tree).
  std::optional<Position> position_of(const ordered_json& node) const;
  // Position of the end of the text (where "missing field" errors of the root are placed).
  Position end_position() const { return end_; }

 private:
  friend class Parser;
  struct Positions;
  const Positions& positions() const;
  std::unique_ptr<ordered_json> root_;
  std::unique_ptr<Positions> positions_;  // the text, and the positions once found
  Position end_{};

 public:
  // Position of the first byte of a value (its opening bracket for objects and arrays).
  std::optional<Position> start_of(const ordered_json& node) const;
};

// Parses text strictly (see the rules above). The error is the reader's English text with its position.
std::expected<Document, std::string> parse_document(std::string_view text, ReadOptions opts = {});
// Same, without a copy of the text: `text` must outlive the document (a text read and dropped in one call).
std::expected<Document, std::string> parse_document_borrowed(std::string_view text, ReadOptions opts = {});

// Generic value: keys in ascending byte order; a repeated key keeps the later value.
std::expected<json, std::string> parse_value(std::string_view text, ReadOptions opts = {});

// Value in document order; a repeated key keeps the later value at the place of the first.
std::expected<ordered_json, std::string> parse_ordered(std::string_view text, ReadOptions opts = {});

// Conversions between the two nlohmann flavours (objects of a json come out in byte order).
ordered_json to_ordered(const json& v);
json to_generic(const ordered_json& v);  // repeated keys: the later value wins

}  // namespace vz::json
