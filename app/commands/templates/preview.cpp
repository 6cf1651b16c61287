// Template previews: the preview folder rule, the preview documents, one compilation, batches of
// compilations with progress, and the status of existing preview files.
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/commands/shared/image_folders.hpp"
#include "app/commands/shared/lualatex_setting.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/commands/templates/internal.hpp"
#include "app/commands/templates/templates.hpp"
#include "core/json/fields.hpp"
#include "core/json/reader.hpp"
#include "core/latex/assembly.hpp"
#include "core/latex/latex_file.hpp"
#include "core/latex/sandbox.hpp"
#include "core/latex/compile_result.hpp"
#include "core/latex/source_map.hpp"
#include "core/latex/substitution.hpp"
#include "core/template_creator/template_file.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/raw_names.hpp"
#include "core/util/child_output.hpp"
#include "core/util/levels.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::templates {

namespace tc = vz::template_creator;

namespace {

// Model looked up by this name in four folders when the request names none; see
// compile_template_preview.
constexpr std::string_view kPreviewModelName = "Modele_Preview_Template.tex";

// Exact, case-sensitive match. preview_folder uses it to find out whether a template sits one or
// two folders below a level.
bool is_level(std::string_view s) {
  return std::ranges::find(util::kPreviewLevels, s) != util::kPreviewLevels.end();
}

// The file name of a path as text (in its readable form when it is not UTF-8), nullopt when missing.
std::optional<std::string> name_of(const fs::path& p) {
  // A path that is empty or ends with a separator has no file name.
  if (!p.has_filename()) return std::nullopt;
  auto s = util::readable_name(p.filename().native());
  // "." and ".." would let the relative path built in preview_folder lead somewhere other than
  // below the output folder.
  if (s.empty() || s == "." || s == "..") return std::nullopt;
  return s;
}

// Compares whole path components from the end, so "/out/x6eme" does not end with "6eme". With base
// "/out/6eme/calcul/pgcd/" and rel "6eme/calcul/pgcd", the empty last component is dropped and the
// three last names match.
bool ends_with_components(const fs::path& base, const fs::path& rel) {
  std::vector<fs::path> b(base.begin(), base.end()), r(rel.begin(), rel.end());
  while (!b.empty() && b.back().empty()) b.pop_back();  // a trailing separator
  // std::equal walks the whole of r, so without this test a shorter b would be read past its
  // beginning.
  if (r.size() > b.size()) return false;
  return std::equal(r.rbegin(), r.rend(), b.rbegin());
}

// The cause of a failed read is dropped: callers see nullopt and go on without the text.
std::optional<std::string> read_text(const fs::path& p) {
  auto r = util::read_regular_file(p);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// The first candidate that exists (file or folder) is the only one read.
std::optional<std::string> first_existing(const std::vector<fs::path>& candidates) {
  for (const auto& c : candidates) {
    std::error_code ec;
    // An empty path stands for a candidate that does not apply, such as one below an unset
    // resource folder. An error while testing a path counts as "not there" and the search moves
    // on.
    if (c.empty() || !fs::exists(c, ec)) continue;
    return read_text(c);
  }
  return std::nullopt;
}

// A text written into a LaTeX comment line stays on that line.
std::string one_line(std::string_view s) {
  // A LaTeX comment ends with its line, so the rest of a theme holding a line break would be
  // typeset. "a\r\nb" becomes "a", two spaces, "b".
  std::string out(s);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

// The fallback keeps the output name complete: a path without a stem gives "preview_preview.tex".
std::string preview_stem(const fs::path& p) {
  auto s = detail::stem_text(p);
  return s.empty() ? std::string("preview") : s;
}

}  // namespace

// Works on the names in the paths alone, without touching the disk. compile_template_preview
// writes where this says and check_template_preview looks there, so a change of layout here moves
// both, and previews already on disk stay in the old place.
fs::path preview_folder(const fs::path& template_path, const fs::path& output_dir) {
  // A template kept among previews or generated files previews beside itself.
  for (const auto& part : template_path.parent_path()) {
    // Any ancestor folder with exactly one of these names is enough; the template's own file name
    // is not looked at.
    if (part == "previews" || part == "generated") {
      auto parent = template_path.parent_path();
      return parent.empty() ? output_dir : parent;
    }
  }
  const fs::path folder_path = template_path.parent_path();
  auto stem = detail::stem_text(template_path);
  auto folder = name_of(folder_path);
  auto upper = name_of(folder_path.parent_path());
  // Without a stem and two named parent folders there is no level to find, and the files go
  // straight into the output folder.
  if (stem.empty() || !folder || !upper) return output_dir;
  fs::path rel;
  if (is_level(*upper)) {
    // Level directly above the template's folder: if "6eme" is a level, "6eme/calcul/pgcd.sty"
    // gives "6eme/calcul/pgcd".
    rel = fs::path(*upper) / *folder / stem;
  } else {
    auto top = name_of(folder_path.parent_path().parent_path());
    if (!top || !is_level(*top)) return output_dir;
    // Level one folder higher: "6eme/calcul/entiers/pgcd.sty" gives "6eme/calcul/entiers/pgcd". A
    // template nested deeper than that uses the output folder itself.
    rel = fs::path(*top) / *upper / *folder / stem;
  }
  // The caller may already pass the template's own folder; adding rel again would nest
  // "6eme/calcul/pgcd" inside itself.
  if (ends_with_components(output_dir, rel)) return output_dir;
  return output_dir / rel;
}

// Rewrites \fpeval{gcd(a,b)} as \gcdcalc{a}{b}, trimming both arguments: "\fpeval{gcd( 12 , 18 )}"
// becomes "\gcdcalc{12}{18}". Each replacement takes one marker away, so the loop ends although it
// searches from the start every time.
std::string fold_gcd_calls(std::string_view input) {
  static constexpr std::string_view kMarker = "\\fpeval{gcd(";
  std::string text(input);
  for (;;) {
    auto at = text.find(kMarker);
    if (at == std::string::npos) break;
    auto args = at + kMarker.size();
    auto comma = text.find(',', args);
    if (comma == std::string::npos) break;
    auto close = text.find(')', comma);
    // The closing parenthesis must be followed at once by the brace. A call of another shape ends
    // the loop, since the next search would find the same marker again; it and the calls after it
    // stay as written.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != '}') break;
    auto a = util::trim_ws(std::string_view(text).substr(args, comma - args));
    auto b = util::trim_ws(std::string_view(text).substr(comma + 1, close - comma - 1));
    std::string repl = "\\gcdcalc{" + std::string(a) + "}{" + std::string(b) + "}";
    // The length runs from the backslash through ")}". For "\fpeval{gcd(12,18)}" at 0, args is 12,
    // comma 14 and close 17, so 19 characters are replaced.
    text.replace(at, close + 2 - at, repl);
  }
  return text;
}

// Fills the markers of question 1, in the given model or else the built-in document. Markers left
// over, such as %question2 or %metadata, start with the LaTeX comment sign and so typeset nothing.
std::string fill_single_question_preview(std::string_view theme, std::string_view question, std::string_view answer,
                                         std::string_view details, const std::optional<std::string>& model) {
  std::string doc = model ? *model : std::string(builtin_preview_document());
  doc = latex::replace_all(doc, "%theme%", theme);
  doc = latex::replace_all(doc, "%question1", question);
  doc = latex::replace_all(doc, "%reponse1", answer);
  doc = latex::replace_all(doc, "%details1", details);
  return fold_gcd_calls(doc);
}

std::string fill_multi_question_preview(std::string_view theme, const std::vector<PreviewQuestion>& questions,
                                        std::string_view model, const std::optional<std::string>& section_style) {
  std::string doc(model);
  // The section style goes in first, so that any marker it carries is filled by the steps below.
  // Without a style the marker stays behind as a LaTeX comment.
  if (section_style) doc = latex::replace_all(doc, "%stylesIci", *section_style);
  // The marker is replaced by a real comment line, which is why the theme must be flattened here
  // but not for %theme%.
  doc = latex::replace_all(doc, "%metadata", "% Theme: " + one_line(theme));
  doc = latex::replace_all(doc, "%theme%", theme);
  std::vector<models::SingleQuestion> list;
  for (const auto& q : questions) {
    models::SingleQuestion s;
    s.enonce = q.statement;
    s.reponse = q.answer;
    s.details = q.details;
    list.push_back(std::move(s));
  }
  return fold_gcd_calls(latex::fill_question_slots(doc, list));
}

std::optional<std::string> configured_lualatex_path() { return shared::configured_lualatex_path(shared::workspace_root()); }

// Checks the paths, prepares the folder, finds the model, draws versions of the template, fills
// the document, writes the .tex file and runs LuaLaTeX on it. A failure before the run comes back
// as the error text; from the run on, the outcome is in the CompileResult, LaTeX errors included.
// Drawing comes after the model is read because the number of slots in the model decides how many
// versions are needed.
std::expected<latex::CompileResult, std::string> compile_template_preview(const PreviewRequest& req,
                                                                          const fs::path& resource_dir) {
  const auto start = std::chrono::steady_clock::now();
  auto tpl_path = util::validate_path_string(req.path);
  if (!tpl_path) return std::unexpected(tpl_path.error());
  auto out_dir = util::validate_path_string(req.output_dir);
  if (!out_dir) return std::unexpected("Dossier de sortie invalide : " + out_dir.error());

  fs::path folder = preview_folder(*tpl_path, *out_dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("Impossible de créer le dossier " + folder.string() + ": " + ec.message());
  // canonical needs an existing folder, hence its place after the creation. When it fails, the
  // folder is kept as first named.
  if (auto c = fs::canonical(folder, ec); !ec) folder = c;

  const fs::path root = shared::workspace_root();
  std::optional<std::string> model;
  // A model named by the request replaces the search. If its path passes the check but the file
  // cannot be read, model stays empty and the built-in document is used.
  if (req.latex_template) {
    auto checked = util::validate_path_string(*req.latex_template);
    if (!checked) return std::unexpected("Chemin fichier invalide: " + checked.error());
    model = read_text(*checked);
  } else {
    fs::path cwd = fs::current_path(ec);
    // From the most local to the most general: the current folder's .zrgen, the workspace
    // resources, the application's resources, then the workspace's templates folder. The empty
    // path for an unset resource_dir keeps a relative "templates/..." from being looked up in the
    // current folder.
    model = first_existing({cwd / ".zrgen" / "resources" / "templates" / kPreviewModelName,
                            root / "resources" / "templates" / kPreviewModelName,
                            resource_dir.empty() ? fs::path() : resource_dir / "templates" / kPreviewModelName,
                            root / "templates" / kPreviewModelName});
  }
  // 0 stands for no model as well as for a model without slots; both take the single-question way
  // below.
  const std::size_t capacity = model ? latex::count_question_slots(*model) : 0;

  auto tpl = tc::read_sty_template(*tpl_path);
  if (!tpl) return std::unexpected("Erreur de parsing: " + tpl.error().text());
  // Raises the count in memory so that every slot can get its own version: 6 slots and a count of
  // 2 give 6, while a count of 10 stays 10. The 1 covers a template that declares 0.
  tpl->version_count = std::max<std::uint32_t>({tpl->version_count, static_cast<std::uint32_t>(capacity), 1u});
  auto versions = tc::make_versions(*tpl);
  if (!versions) return std::unexpected("Erreur de génération: " + versions.error());
  // The code below takes the first version without testing for it.
  if (versions->versions.empty()) return std::unexpected(std::string("Aucune version générée"));

  // The versions shown, as questions whose texts carry source tags: the log's errors are then
  // pointed at the question and field they come from.
  const std::size_t shown = capacity <= 1 ? 1 : std::min(capacity, versions->versions.size());
  // With 6 slots and 4 versions, 4 are shown; with 0 or 1 slot, one is, however many were drawn.
  // This set stays untagged and goes to compile_and_report; the document is filled from the tagged
  // copy.
  models::QuestionSet shown_set;
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& v = versions->versions[i];
    models::SingleQuestion q;
    q.enonce = v.statement_block;
    q.reponse = v.answer_line;
    q.details = v.details_block;
    shown_set.questions.push_back(std::move(q));
  }
  const models::QuestionSet tagged = latex::tag_question_fields(shown_set);
  std::string tagged_doc;
  // The other branch dereferences model freely: a capacity above 1 can come from a model alone.
  if (capacity <= 1) {
    const auto& q = tagged.questions.front();
    tagged_doc = fill_single_question_preview(tpl->theme, q.enonce, q.reponse, q.details, model);
  } else {
    std::vector<PreviewQuestion> qs;
    for (const auto& q : tagged.questions) qs.push_back({q.enonce, q.reponse, q.details});
    std::optional<std::string> style;
    // The style file is looked up just for models that have a place for it.
    if (model->find("%stylesIci") != std::string::npos) {
      fs::path cwd = fs::current_path(ec);
      style = first_existing({cwd / ".zrgen" / "resources" / "style-section.sty",
                              root / "resources" / "style-section.sty",
                              resource_dir.empty() ? fs::path() : resource_dir / "style-section.sty",
                              root / "styles" / "style-section.sty"});
    }
    tagged_doc = fill_multi_question_preview(tpl->theme, qs, *model, style);
  }
  // The template's header lines, as every other compile of its questions passes them.
  tagged_doc = latex::with_header_lines(std::move(tagged_doc), latex::join_header_lines({tpl->header}));
  // Has to follow the last change to the text: the map describes the document as written, and an
  // edit after this step would put the two out of step. The .tex file receives the stripped text.
  const latex::MappedDocument mapped = latex::strip_question_tags(tagged_doc);
  const std::string& doc = mapped.text;

  const std::string stem = preview_stem(*tpl_path);
  const fs::path tex = folder / ("preview_" + stem + ".tex");
  if (auto w = util::write_file_atomic(tex, doc); !w)
    return std::unexpected("Impossible d'écrire le fichier .tex: " + w.error());

  // The caller's program, else the one of the workspace settings, else lualatex on the path.
  auto program = req.lualatex_path && !util::is_blank(*req.lualatex_path) ? req.lualatex_path
                                                                          : configured_lualatex_path();
  auto config = latex::make_compiler_config(program, resource_dir, latex::kDefaultCompileTimeout);
  // The sandboxed run reads the template and the model (each with its folder when it is the teacher's
  // own, in the workspace or a folder of the settings) and the settings' image folders.
  shared::allow_compile_reads(config, {}, {req.latex_template},
                              {shared::template_path_as_named(req.path, fs::absolute(*tpl_path, ec))});

  bool two_pass = false;
  if (req.two_pass_environments) {
    // The template's source is searched as well as the finished document, which adds the
    // environments of the model. An unreadable source counts as empty, leaving the decision to the
    // document.
    const std::string source = read_text(*tpl_path).value_or(std::string());
    for (const auto& env : *req.two_pass_environments) {
      const std::string begin = "\\begin{" + env + "}";
      if (source.find(begin) != std::string::npos || doc.find(begin) != std::string::npos) {
        two_pass = true;
        break;
      }
    }
    if (two_pass)
      util::logger(detail::kPreviewTarget)
          ->info("Template {} necessite double passe (two-pass environment detecte)", stem);
  }

  return latex::compile_and_report({std::move(config), tex, folder, two_pass, mapped.map, shown_set}, start).result;
}

// ------------------------------------------------------------------------------------ batches

nlohmann::ordered_json to_ordered_json(const BatchPreviewItem& i) {
  // A new field of BatchPreviewItem reaches the JSON when it is added to this list too.
  return json::write_fields(
      i, [](auto& r, auto&& f) { VZ_FIELDS(f, r, path, name, success, error, pdf_path, page_images, duration_ms); },
      json::Naming::Camel);
}

nlohmann::ordered_json to_ordered_json(const BatchPreviewReport& r) {
  return json::write_fields(
      r, [](auto& m, auto&& f) { VZ_FIELDS(f, m, total, success, failed, results, duration_ms); }, json::Naming::Camel);
}

// Worker threads take indices from a shared counter and each writes its own slot of items, so no
// lock is needed and the results keep the order of req.paths whatever finishes first. The call
// returns after the last preview.
BatchPreviewReport batch_compile_template_previews(const BatchPreviewRequest& req, const fs::path& resource_dir,
                                                   const ProgressSink& progress) {
  const auto start = std::chrono::steady_clock::now();
  const std::size_t total = req.paths.size();
  std::size_t permits = req.concurrency ? std::max<std::uint64_t>(*req.concurrency, 1) : 3;
  // No more threads than paths: 8 asked for with 2 paths gives 2. The inner max keeps the bound at
  // 1 for an empty batch.
  permits = std::min(permits, std::max<std::size_t>(total, 1));

  // Sized once before the threads start; growing it later would move slots that others are
  // writing.
  std::vector<std::optional<BatchPreviewItem>> items(total);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};

  auto run_one = [&](std::size_t index) {
    const auto item_start = std::chrono::steady_clock::now();
    const std::string& path = req.paths[index];
    BatchPreviewItem item;
    item.path = path;
    item.name = detail::stem_text(fs::path(path));
    if (item.name.empty()) item.name = "unknown";
    // Filled by position in the order of PreviewRequest's fields; path and output_dir are both
    // strings, so swapping them would still compile.
    PreviewRequest one{path, req.output_dir, req.latex_template, req.two_pass_environments, req.lualatex_path};
    auto r = compile_template_preview(one, resource_dir);
    // A rank of completion, not the path's index: if the third path ends first, it is reported as
    // 1.
    const std::size_t current = ++finished;
    // A preview whose PDF came with LaTeX errors counts as failed (its PDF is still given).
    const bool with_errors = r && r->latex_errors && !r->latex_errors->empty();
    const bool ok = r && r->success && !with_errors;
    // The sink runs on the worker threads, possibly several at once, so it must bear concurrent
    // calls.
    if (progress) {
      try {
        progress(nlohmann::json{{"current", current}, {"status", item.name + (ok ? " (OK)" : " (erreur)")},
                                {"total", total}});
      } catch (...) {
        // a progress event that cannot be delivered is dropped
      }
    }
    if (!r) {
      item.success = false;
      item.error = r.error();
    } else {
      item.success = ok;
      if (!ok && !r->errors.empty()) item.error = r->errors.front();
      item.pdf_path = r->pdf_path;
      item.page_images = r->page_images;
    }
    item.duration_ms = detail::elapsed_ms(item_start);
    return item;
  };

  auto worker = [&] {
    for (;;) {
      // The atomic increment gives an index to one thread alone. Each thread stops at its first
      // index past the end: 5 paths and 3 threads leave next at 8.
      const std::size_t index = next++;
      if (index >= total) return;
      // An exception leaving a thread's function would end the program; here it becomes the failed
      // result of that one path.
      try {
        items[index] = run_one(index);
      } catch (const std::exception& e) {
        items[index] = BatchPreviewItem{"", "", false, "Task join error: " + std::string(e.what()), std::nullopt, {}, 0};
      } catch (...) {
        items[index] = BatchPreviewItem{"", "", false, std::string("Task join error: unknown failure"), std::nullopt, {}, 0};
      }
    }
  };

  // Each preview blocks its thread for its whole LuaLaTeX run: the batch uses threads of its own
  // rather than the shared runtime's workers.
  std::vector<std::thread> threads;
  if (total > 0) {
    for (std::size_t i = 0; i < permits; ++i) threads.emplace_back(worker);
    // items may be read once the threads are joined, which also makes their writes visible here.
    for (auto& t : threads) t.join();
  }

  BatchPreviewReport report;
  report.total = total;
  for (auto& i : items) {
    // An empty slot counts as a failure, so success and failed add up to total.
    BatchPreviewItem item = i ? std::move(*i) : BatchPreviewItem{"", "", false, "Task join error: not run", std::nullopt, {}, 0};
    (item.success ? report.success : report.failed) += 1;
    report.results.push_back(std::move(item));
  }
  report.duration_ms = detail::elapsed_ms(start);
  return report;
}

// ------------------------------------------------------------------------------------ status

nlohmann::ordered_json to_ordered_json(const TemplatePreviewStatus& s) {
  return json::write_fields(s, [](auto& r, auto&& f) { VZ_FIELDS(f, r, has_preview, images, pdf_path); }, json::Naming::Camel);
}

namespace {

// Case-sensitive: "page.PNG" is not taken for an image.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() > 3 && s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Looks at the folder's direct entries. It keeps the first PDF met, in whatever order the system
// lists them, and adds nothing when the folder cannot be opened.
void scan_preview_folder(const fs::path& folder, std::vector<std::string>& images, std::optional<std::string>& pdf) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = util::utf8_lossy(it->path().filename().string());
    if (ends_with(name, ".png")) images.push_back(util::path_display(it->path()));
    else if (ends_with(name, ".pdf") && !pdf) pdf = util::path_display(it->path());
  }
}

}  // namespace

// Looks first in the template's own preview folder, then, if that gave neither image nor PDF,
// among the files lying directly in previews_dir.
std::expected<TemplatePreviewStatus, std::string> check_template_preview(std::string_view template_stem,
                                                                         std::string_view previews_dir,
                                                                         const std::optional<std::string>& template_path) {
  auto dir = util::validate_path_string(previews_dir);
  if (!dir) return std::unexpected(dir.error());
  TemplatePreviewStatus status;
  std::error_code ec;
  // A folder that does not exist yet is no error: the answer is "no preview".
  if (!fs::is_directory(*dir, ec)) return status;
  if (template_path) {
    fs::path folder = preview_folder(fs::path(*template_path), *dir);
    if (fs::is_directory(folder, ec)) scan_preview_folder(folder, status.images, status.pdf_path);
  }
  if (status.images.empty() && !status.pdf_path) {
    const std::string stem = detail::lower(template_stem);
    fs::directory_iterator it(*dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = util::utf8_lossy(it->path().filename().string());
      // Prefix test without regard to case: the stem "pgcd" accepts "PGCD-1.png" but not
      // "mon_pgcd.png".
      if (detail::lower(name).rfind(stem, 0) != 0) continue;
      if (ends_with(name, ".png")) status.images.push_back(util::path_display(it->path()));
      else if (ends_with(name, ".pdf")) status.pdf_path = util::path_display(it->path());
    }
  }
  // Directory order is unspecified. The sort is by text, so "p-10.png" comes before "p-2.png".
  std::sort(status.images.begin(), status.images.end());
  status.has_preview = !status.images.empty() || status.pdf_path.has_value();
  return status;
}

}  // namespace vz::templates
