// The month files as the views use them, kept by path while the file's identity does not change.
#include "core/models/month_file_cache.hpp"

#include "core/models/class_sets.hpp"
#include "core/models/question_set.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/util/log_targets.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/models/month_file_reader.hpp"
#include "core/util/read_file.hpp"
#include "core/util/content_digest.hpp"
#include "core/util/utf8.hpp"

namespace vz::models {

namespace {

using Identity = util::FileIdentity;
inline std::optional<Identity> identity_of(const std::filesystem::path& file) { return util::file_identity(file); }

// A file younger than this may still change without its size or time showing it.
constexpr std::int64_t kSettledNs = 2'000'000'000;
// The memory of the records kept, at most (about; see records_bytes).
constexpr std::uint64_t kMaxRecordBytes = std::uint64_t{160} << 20;
// The memory of the summaries kept, at most: tens of thousands of month files.
constexpr std::uint64_t kMaxSummaryBytes = std::uint64_t{32} << 20;
// A file larger than this is never kept whole.
constexpr std::uint64_t kMaxKeptFileBytes = std::uint64_t{96} << 20;

std::uint64_t text_bytes(const std::string& s) { return sizeof(std::string) + (s.size() > 15 ? s.capacity() + 1 : 0); }
// A node of a std::map: three links and a colour beside the value.
constexpr std::uint64_t kMapNode = 32;

std::uint64_t summary_bytes(const MonthSummary& s) {
  std::uint64_t n = sizeof(MonthSummary);
  for (const auto& [theme, count] : s.themes) n += kMapNode + text_bytes(theme) + sizeof count;
  for (const auto& set : s.sets)
    n += sizeof set - sizeof(std::string) + text_bytes(set.id) + set.themes.capacity() * sizeof(set.themes[0]);
  return n;
}

// The indexes of the records, at most: by date, each identifier holds one date (two for the older
// form), a node and a list entry each; counted, an entry each.
std::uint64_t index_bytes(const MonthlyDatabase& db) {
  std::uint64_t n = 0;
  for (const auto& [id, set] : db)
    n += 2 * (kMapNode + sizeof(std::string) + sizeof(std::vector<IndexedMonth::Dated>) + sizeof(IndexedMonth::Dated) +
              text_bytes(id)) +
         sizeof(IndexedMonth::Counted) + text_bytes(set.classe) - sizeof(std::string);
  return n;
}

bool digits(std::string_view s, std::size_t at, std::size_t n) {
  for (std::size_t k = at; k < at + n; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}
// Whether the 10 characters at `at` have the form DD_MM_YYYY.
bool date_form_at(std::string_view s, std::size_t at) {
  return at + 10 <= s.size() && digits(s, at, 2) && s[at + 2] == '_' && digits(s, at + 3, 2) && s[at + 5] == '_' &&
         digits(s, at + 6, 4);
}

// What a file's bytes are known by: a file only re-dated (by a sync tool, a copy that keeps no
// times) or written again with the same bytes is not read as a month file again.
using Content = util::ContentDigest;

// Kept values of one kind by path, least recently used dropped first past `limit` bytes. Each is
// found again by the file's identity (when it was settled) or by its bytes' digest.
template <class V>
struct Kept {
  struct Entry {
    std::optional<Identity> id;  // none: the file was too young to be known by its identity
    Content content;
    std::shared_ptr<const V> value;
    std::uint64_t bytes;
    std::list<std::string>::iterator use;
  };
  struct Found {
    std::shared_ptr<const V> value;
    Content content{};
  };
  std::uint64_t limit;
  std::unordered_map<std::string, Entry> entries;
  std::list<std::string> uses;  // most recently used first
  std::uint64_t kept = 0;

  explicit Kept(std::uint64_t l) : limit(l) {}

  void drop(typename std::unordered_map<std::string, Entry>::iterator it) {
    kept -= it->second.bytes;
    uses.erase(it->second.use);
    entries.erase(it);
  }
  void forget(const std::string& key) {
    if (auto it = entries.find(key); it != entries.end()) drop(it);
  }
  // The value kept for `key` when the file still has identity `id` (marked as just used). An entry
  // of another identity stays: the file's bytes may still be the same.
  Found find(const std::string& key, const Identity& id) {
    auto it = entries.find(key);
    if (it == entries.end() || it->second.id != id) return {};
    uses.splice(uses.begin(), uses, it->second.use);
    return {it->second.value, it->second.content};
  }
  // The value kept for `key` when the file's bytes are still those it was made from; it is known
  // by `id` from now on (none: the file is too young to be known by it).
  std::shared_ptr<const V> find_content(const std::string& key, const Content& content, const std::optional<Identity>& id) {
    auto it = entries.find(key);
    if (it == entries.end() || it->second.content != content) return nullptr;
    it->second.id = id;
    uses.splice(uses.begin(), uses, it->second.use);
    return it->second.value;
  }
  void put(const std::string& key, const std::optional<Identity>& id, const Content& content,
           std::shared_ptr<const V> value, std::uint64_t bytes) {
    forget(key);
    if (bytes > limit) return;
    uses.push_front(key);
    entries.emplace(key, Entry{id, content, std::move(value), bytes, uses.begin()});
    kept += bytes;
    while (kept > limit && !uses.empty()) drop(entries.find(uses.back()));
  }
};

// A file that does not read as a month file: the identity and the bytes it was refused (and
// logged) with, and whether it may be refused again without reading it (it was settled).
struct Refused {
  Identity id;
  Content content{};
  bool settled = false;
};

struct Cache {
  std::mutex m;
  Kept<IndexedMonth> records{kMaxRecordBytes};
  Kept<MonthSummary> summaries{kMaxSummaryBytes};
  std::unordered_map<std::string, Refused> refused;
};

Cache& cache() {
  static Cache* c = new Cache;
  return *c;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string key_of(const std::filesystem::path& file) { return file.lexically_normal().native(); }

// A file that does not read as a month file: said once for each state of the file (its identity,
// or its bytes); its series count nowhere until it reads again.
void refuse(const std::string& key, const std::filesystem::path& file, const Identity& now, bool settled,
            const Content& content, const std::string& error) {
  Cache& c = cache();
  bool told = false;
  {
    std::lock_guard lock(c.m);
    auto [it, fresh] = c.refused.try_emplace(key, Refused{now, content, settled});
    told = !fresh && it->second.id == now;
    it->second = Refused{now, content, settled};
  }
  if (!told)
    util::logger(log_target::kQuestions)->warn("Fichier mensuel ignoré, ses séries ne comptent pas : {} : {}",
                                               util::path_display(file), error);
}

// The file reads as a month file again.
void accept(const std::string& key) {
  Cache& c = cache();
  std::lock_guard lock(c.m);
  c.refused.erase(key);
}

// A month file's bytes read now: the identity it may be known by from now on (none when it changed
// while it was read, or is too young or too large to be known by it) and their digest. No bytes:
// the file is gone, unreadable, or refused before (the same file, or the same bytes) and already
// logged.
struct Bytes {
  std::optional<std::string> text;
  std::optional<Identity> keep_as;
  Content content{};
  std::optional<Identity> after;  // the identity after the read (none: gone)
  bool settled = false;
};

Bytes read_bytes(const std::string& key, const std::filesystem::path& file, const Identity& before) {
  Cache& c = cache();
  {
    std::lock_guard lock(c.m);
    if (auto it = c.refused.find(key); it != c.refused.end() && it->second.settled && it->second.id == before) return {};
  }
  auto text = util::read_regular_file(file);
  auto after = identity_of(file);
  const bool settled = after && *after == before && after->mtime_ns <= now_ns() - kSettledNs;
  Bytes b;
  b.after = after;
  b.settled = settled;
  if (settled && after->size <= kMaxKeptFileBytes) b.keep_as = after;
  if (!text) {
    if (after) refuse(key, file, *after, settled, Content{}, text.error());
    return {};
  }
  b.content = util::content_digest(*text);
  if (after) {
    std::lock_guard lock(c.m);
    if (auto it = c.refused.find(key); it != c.refused.end() && it->second.content == b.content) {
      // The same bytes as those refused: refused again without parsing them, and not logged again.
      it->second = Refused{*after, b.content, settled};
      return {};
    }
  }
  b.text = std::move(*text);
  return b;
}

// The file's identity now; what was kept of a file gone (or no longer a regular file) is forgotten.
std::optional<Identity> present_identity(const std::filesystem::path& file) {
  auto id = identity_of(file);
  if (!id) forget_month_file(file);
  return id;
}

// The answer of `one` for each file: those kept and unchanged first, at once, then the others
// shared out between a few threads.
template <class V>
std::vector<std::shared_ptr<const V>> many(const std::vector<std::filesystem::path>& files, Kept<V> Cache::*kept,
                                           std::shared_ptr<const V> (*one)(const std::filesystem::path&)) {
  std::vector<std::shared_ptr<const V>> out(files.size());
  std::vector<std::size_t> to_read;
  {
    Cache& c = cache();
    for (std::size_t k = 0; k < files.size(); ++k) {
      // A file that is not there answers null at once: only files to read go to the threads.
      auto id = present_identity(files[k]);
      if (!id) continue;
      std::lock_guard lock(c.m);
      out[k] = (c.*kept).find(key_of(files[k]), *id).value;
      if (!out[k]) to_read.push_back(k);
    }
  }
  // Half the processors, at least four and at most eight: the other half stays for the page and
  // the other calls.
  static const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  static const std::size_t kThreads = std::clamp<std::size_t>(processors / 2, 4, 8);
  const std::size_t threads = std::min({kThreads, to_read.size(), processors});
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < to_read.size();) out[to_read[i]] = one(files[to_read[i]]);
  };
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  helpers.clear();  // joined
  return out;
}

}  // namespace

std::uint64_t records_bytes(const MonthlyDatabase& db) {
  std::uint64_t n = sizeof(MonthlyDatabase);
  for (const auto& [id, set] : db) {
    n += kMapNode + text_bytes(id) + sizeof(QuestionSetJson) - 2 * sizeof(std::string) + text_bytes(set.classe) +
         text_bytes(set.date);
    for (const auto& [key, q] : set.questions) {
      n += kMapNode + text_bytes(key) + sizeof(SingleQuestionDto) - 5 * sizeof(std::string) + text_bytes(q.theme) +
           text_bytes(q.enonce) + text_bytes(q.reponse) + text_bytes(q.details) + text_bytes(q.prompt);
      if (q.sty_source) n += text_bytes(*q.sty_source) - sizeof(std::string);
    }
  }
  return n;
}

MonthSummary summarize_month(const MonthlyDatabase& db) {
  MonthSummary s;
  s.series = static_cast<std::uint32_t>(db.size());
  for (const auto& [id, set] : db)
    for (const auto& [key, q] : set.questions)
      if (!util::is_blank(q.theme)) s.themes[q.theme] += 1;
  std::map<std::string_view, std::uint32_t> position;
  for (const auto& [theme, n] : s.themes) position.emplace(theme, static_cast<std::uint32_t>(position.size()));
  s.sets.reserve(db.size());
  std::vector<std::uint32_t> at;
  for (const auto& [id, set] : db) {
    at.clear();
    for (const auto& [key, q] : set.questions)
      if (!util::is_blank(q.theme)) at.push_back(position.at(q.theme));
    std::sort(at.begin(), at.end());
    auto& entry = s.sets.emplace_back(MonthSummary::Series{id, {}});
    for (std::uint32_t p : at)
      if (!entry.themes.empty() && entry.themes.back().first == p) ++entry.themes.back().second;
      else entry.themes.emplace_back(p, 1);
  }
  return s;
}

std::span<const IndexedMonth::Dated> IndexedMonth::dated(std::string_view date) const {
  std::call_once(indexed_, [this] {
    for (const auto& entry : records_) {
      const std::string_view id = entry.first;
      const bool filled = is_filled_series(entry.second);
      // Every DD_MM_YYYY the identifier holds, each once: asking for a date text is then asking
      // whether the identifier contains it.
      std::string_view last;
      for (std::size_t at = 0; at + 10 <= id.size(); ++at)
        if (date_form_at(id, at)) {
          const std::string_view text = id.substr(at, 10);
          if (text == last) continue;
          auto& list = by_date_[std::string(text)];
          if (list.empty() || list.back().series != &entry) list.push_back(Dated{&entry, filled, series_id_class(id)});
          last = text;
        }
    }
  });
  auto it = by_date_.find(date);
  if (it == by_date_.end()) return {};
  return it->second;
}

std::span<const IndexedMonth::Counted> IndexedMonth::counted() const {
  std::call_once(counted_once_, [this] {
    counted_.reserve(records_.size());
    for (const auto& entry : records_) counted_.push_back(Counted{&entry, count_filled_questions(entry.second), entry.second.classe});
  });
  return counted_;
}

std::shared_ptr<const IndexedMonth> indexed_month_file(const std::filesystem::path& file) {
  const std::string key = key_of(file);
  auto before = present_identity(file);
  if (!before) return nullptr;
  Cache& c = cache();
  {
    std::lock_guard lock(c.m);
    if (auto records = c.records.find(key, *before).value) return records;
  }
  Bytes b = read_bytes(key, file, *before);
  if (!b.text) return nullptr;
  {
    std::lock_guard lock(c.m);
    if (auto records = c.records.find_content(key, b.content, b.keep_as)) return records;
  }
  auto db = read_monthly_database(*b.text);
  if (!db) {
    if (b.after) refuse(key, file, *b.after, b.settled, b.content, db.error());
    return nullptr;
  }
  accept(key);
  auto records = std::make_shared<const IndexedMonth>(std::move(*db));
  if (b.text->size() <= kMaxKeptFileBytes) {
    const std::uint64_t bytes = records_bytes(records->records()) + index_bytes(records->records());
    std::lock_guard lock(c.m);
    c.records.put(key, b.keep_as, b.content, records, bytes);
  }
  return records;
}

std::vector<std::shared_ptr<const IndexedMonth>> indexed_month_files(const std::vector<std::filesystem::path>& files) {
  return many(files, &Cache::records, &indexed_month_file);
}

namespace {
std::shared_ptr<const MonthlyDatabase> records_of(std::shared_ptr<const IndexedMonth> month) {
  if (!month) return nullptr;
  const MonthlyDatabase* records = &month->records();
  return std::shared_ptr<const MonthlyDatabase>(std::move(month), records);
}
}  // namespace

std::shared_ptr<const MonthlyDatabase> month_file_records(const std::filesystem::path& file) {
  return records_of(indexed_month_file(file));
}

std::vector<std::shared_ptr<const MonthlyDatabase>> month_files_records(const std::vector<std::filesystem::path>& files) {
  auto months = indexed_month_files(files);
  std::vector<std::shared_ptr<const MonthlyDatabase>> out;
  out.reserve(months.size());
  for (auto& m : months) out.push_back(records_of(std::move(m)));
  return out;
}

std::expected<MonthSummary, std::string> summarize_month_text(std::string_view text) {
  if (auto plain = summarize_plain_month_file(text)) return std::move(*plain);
  auto db = read_monthly_database(text);
  if (!db) return std::unexpected(db.error());
  return summarize_month(*db);
}

std::shared_ptr<const MonthSummary> month_file_summary(const std::filesystem::path& file) {
  const std::string key = key_of(file);
  auto before = present_identity(file);
  if (!before) return nullptr;
  Cache& c = cache();
  auto keep = [&](std::shared_ptr<const MonthSummary> summary, const std::optional<Identity>& id, const Content& content) {
    const std::uint64_t bytes = summary_bytes(*summary) + key.size();
    std::lock_guard lock(c.m);
    c.summaries.put(key, id, content, summary, bytes);
    return summary;
  };
  // The records of a planning view, when kept, spare reading the file; otherwise only the counts
  // are read, and no records kept (a dashboard over many years would push every view's records out).
  decltype(c.records)::Found records;
  {
    std::lock_guard lock(c.m);
    if (auto s = c.summaries.find(key, *before).value) return s;
    records = c.records.find(key, *before);
  }
  if (records.value)
    return keep(std::make_shared<const MonthSummary>(summarize_month(records.value->records())), before, records.content);
  Bytes b = read_bytes(key, file, *before);
  if (!b.text) return nullptr;
  std::shared_ptr<const IndexedMonth> same_records;
  {
    std::lock_guard lock(c.m);
    if (auto s = c.summaries.find_content(key, b.content, b.keep_as)) return s;
    same_records = c.records.find_content(key, b.content, b.keep_as);
  }
  if (same_records)
    return keep(std::make_shared<const MonthSummary>(summarize_month(same_records->records())), b.keep_as, b.content);
  auto summary = summarize_month_text(*b.text);
  if (!summary) {
    if (b.after) refuse(key, file, *b.after, b.settled, b.content, summary.error());
    return nullptr;
  }
  accept(key);
  return keep(std::make_shared<const MonthSummary>(std::move(*summary)), b.keep_as, b.content);
}

std::vector<std::shared_ptr<const MonthSummary>> month_files_summaries(const std::vector<std::filesystem::path>& files) {
  return many(files, &Cache::summaries, &month_file_summary);
}

void forget_month_file(const std::filesystem::path& file) {
  Cache& c = cache();
  const std::string key = key_of(file);
  std::lock_guard lock(c.m);
  c.records.forget(key);
  c.summaries.forget(key);
  c.refused.erase(key);
}

}  // namespace vz::models
