// The question-set operations: page commands and remote methods, each declared once.
#include <algorithm>

#include "app/commands/questions/questions.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"

namespace {

using namespace vz;

// Readers for the arguments that are whole records; p.req takes them as callables, where plain
// texts go through p.text.
auto read_set = [](const nlohmann::json& v) { return models::read_question_set_argument(v); };
auto read_question = [](const nlohmann::json& v) { return models::read_single_question_dto(v); };

// Results as records in declared order (the remote control then sorts their keys).
template <class T>
std::expected<nlohmann::ordered_json, std::string> ordered(std::expected<T, std::string> r) {
  // The error must leave before *r is read below, since an expected without a value may not be
  // dereferenced. Its text goes on unchanged.
  if (!r) return std::unexpected(std::move(r.error()));
  using models::to_ordered_json;
  using questions::to_ordered_json;
  // Called without a namespace so that the argument's type picks the overload: a QuestionSetDto is
  // written by the models one, a LoadedSeries by the questions one.
  return to_ordered_json(*r);
}

// Counterpart of ordered for calls that cannot fail and return a plain value, such as
// new_question_set or recent_series.
template <class T>
nlohmann::ordered_json ordered_value(const T& v) {
  using models::to_ordered_json;
  using questions::to_ordered_json;
  return to_ordered_json(v);
}

// The history goes to the page as its text, written once; to the remote control as that text's value.
std::expected<dispatch::JsonText, std::string> history_answer(dispatch::Params<dispatch::Args>&,
                                                               std::expected<questions::ClassHistory, std::string> h) {
  if (!h) return std::unexpected(std::move(h.error()));
  return dispatch::JsonText{questions::to_json_text(*h)};
}
// The type of p selects this overload at compile time; p itself is not used. Parsing the same text
// the page receives keeps one writer for both answers, so a field added in to_json_text shows up
// in both.
dispatch::Outcome history_answer(dispatch::Params<dispatch::MethodCall>&,
                                 std::expected<questions::ClassHistory, std::string> h) {
  if (!h) return std::unexpected(std::move(h.error()));
  return nlohmann::json::parse(questions::to_json_text(*h));
}

}  // namespace

// Each handler is a generic lambda, compiled for the kind of caller p stands for. Arguments are
// read into locals, one statement each, so they are read in the written order; inside a single
// call C++ leaves that order open.
void vz_register_questions(vz::dispatch::Registry& r) {
  using dispatch::Offered;
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);
  // The remote control never imposes an identifier: a remote save always stores a new series.
  ops.add({"save_question_set", Run::Serial, Offered::Both}, [](auto& p) {
    auto set = p.req("question_set", read_set);
    auto base = p.write_folder("base_path");
    std::optional<std::string> override_id;
    if (!p.remote()) override_id = p.opt_text("override_zr_id");
    // Stands before the save because the save's result is returned directly, so it runs before the
    // outcome is known.
    p.event("question_saved", nlohmann::json::object());
    return questions::save_question_set(set, base, override_id);
  });
  ops.add({"load_question_set_from_database", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto classe = p.text("classe");
    auto date = p.text("date");
    auto id = p.opt_text("zr_id");
    // Calls load_class_series and not the function that shares the command's name, so a date
    // filled by a reuse rule answers with the source's series and says where it came from.
    return ordered(questions::load_class_series(base, classe, date, id));
  });
  ops.add({"get_series_save_notice", Run::Serial, ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto classe = p.text("classe");
    auto date = p.text("date");
    auto notice = questions::series_save_notice(base, classe, date);
    // Both returns spell out the full expected type: a lambda's return type is deduced, and a bare
    // std::unexpected here would not match the object returned below.
    if (!notice) return std::expected<nlohmann::ordered_json, std::string>(std::unexpected(notice.error()));
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    // Two layers are opened: the expected, checked above, then the optional. No notice is a normal
    // answer, written as null so that "message" is present either way.
    if (*notice) o["message"] = **notice;
    else o["message"] = nullptr;
    return std::expected<nlohmann::ordered_json, std::string>(std::move(o));
  });
  ops.add({"delete_series", Run::Serial}, [](auto& p) {
    auto base = p.text("generated_base");
    auto classe = p.text("classe");
    auto date = p.text("date");
    // The identifier is required here, unlike in the load command, where it may be left out: a
    // removal has to name its series.
    auto id = p.text("zr_id");
    p.event("database-changed", nlohmann::json::object());
    return questions::delete_series(base, classe, date, id);
  });
  ops.add({"new_question_set", Run::Serial, Offered::Both}, [](auto& p) {
    auto class_id = p.text("class_id");
    auto date = p.text("date");
    return ordered_value(questions::new_question_set(class_id, date));
  });
  ops.add({"get_question", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto set = p.req("question_set", read_set);
    auto index = p.u64("index");
    return ordered_value(questions::get_question(set, index));
  });
  ops.add({"update_question", Run::Serial, Offered::Both}, [](auto& p) {
    auto set = p.req("question_set", read_set);
    auto index = p.u64("index");
    auto q = p.req("question", read_question);
    p.event("question_updated", nlohmann::json::object());
    // The set arrives whole, is moved in and comes back changed. Nothing is stored here, so the
    // caller has to keep the answer and send it to a save command.
    return ordered_value(questions::update_question(std::move(set), index, std::move(q)));
  });
  ops.add({"load_question_set", Run::Serial, Offered::Both, ChangesNothing},
          [](auto& p) { return ordered(questions::load_question_set(p.text("file_path"))); });
  ops.add({"save_question_set_legacy"}, [](auto& p) {
    auto set = p.req("question_set", read_set);
    auto base = p.write_folder("base_path");
    return questions::save_question_set_legacy(set, base);
  });
  ops.add({"list_question_sets", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto classe = p.text("classe");
    auto base = p.text("base_path");
    return ordered(questions::list_question_sets(classe, base));
  });
  ops.add({"get_default_paths", Run::Serial, Offered::Both, ChangesNothing},
          [](auto& p) { return ordered_value(questions::get_default_paths(p.opt_flag("use_local").value_or(false))); });
  ops.add({"list_available_dates", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto classe = p.text("classe");
    // A missing year or month is passed on as an empty optional and is no error; the answer's
    // resultType tells which level the items belong to.
    auto year = p.opt_text("year");
    auto month = p.opt_text("month");
    return ordered(questions::list_available_dates(base, classe, year, month));
  });
  // The generator's and the sharing screen's history of a class, in one call.
  ops.add({"list_class_history", ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto classe = p.text("classe");
    return history_answer(p, questions::list_class_history(base, classe));
  });
  ops.add({"get_recent_series", ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto count = p.opt_u64("count");
    auto ids = p.opt_texts("class_ids");
    // The cap is applied in 64 bits, before narrowing: 4294967297 becomes 1000, where a direct
    // cast would wrap to 1. A missing count means 5, and 0 stays 0.
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count.value_or(5), 1000));
    return ordered_value(questions::recent_series(base, n, ids.value_or(std::vector<std::string>{})));
  });
  ops.add({"check_pdf_exists", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto classe = p.text("classe");
    auto date = p.text("date");
    auto base = p.text("generated_base");
    // This function and the output look-ups below take class, date, base, while load_class_series
    // and delete_series start with the base. All are strings, so a swapped order would still
    // compile.
    return ordered(questions::check_pdf_exists(classe, date, base));
  });
  ops.add({"list_generated_files", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto classe = p.text("classe");
    auto date = p.text("date");
    auto base = p.text("generated_base");
    return ordered(questions::list_generated_files(classe, date, base));
  });
  // All four are optional at this level. With file_path the other three are ignored; without it
  // open_generated_folder requires class, date and base, and names the first one missing. The
  // answer is the folder's path as text.
  ops.add({"open_generated_folder"}, [](auto& p) {
    auto file = p.opt_text("file_path");
    auto classe = p.opt_text("classe");
    auto date = p.opt_text("date");
    auto base = p.opt_text("generated_base");
    return questions::open_generated_folder(file, classe, date, base);
  });
  ops.add({"check_destination_paths", ChangesNothing}, [](auto& p) {
    auto classe = p.text("classe");
    auto date = p.text("date");
    auto base = p.text("generated_base");
    // For class "A1" and date "05_03_25" the stem is "ZR_05_03_25_A1": the PDF, LaTeX and HTML
    // files are looked up under it, and so is the entry in the month file. One hit sets
    // hasCollision.
    return ordered(questions::check_destination_paths(classe, date, base));
  });
  // Two command names share one handler and give the same full record, PDF fields included. The
  // names are views of string literals, which live as long as the program, so they stay valid
  // after the loop.
  for (std::string_view name : {"get_question_preview_images", "get_series_preview"}) {
    ops.add({name, ChangesNothing}, [](auto& p) {
      auto classe = p.text("classe");
      auto date = p.text("date");
      auto base = p.text("generated_base");
      // Without previews_base, page images are looked for only beside the series' PDF in its month
      // folder.
      auto previews = p.opt_text("previews_base");
      return ordered(questions::get_series_preview(classe, date, base, previews));
    });
  }
  ops.add({"ensure_directory", Run::Serial, Offered::Both},
          [](auto& p) { return questions::ensure_directory(p.write_folder("path")); });
  // Like ensure_directory and rename_file, this returns an expected without a value: success
  // carries no data, and a failure carries its text.
  ops.add({"copy_file"}, [](auto& p) {
    auto from = p.text("from");
    auto to = p.text("to");
    return questions::copy_file(from, to);
  });
  ops.add({"rename_file"}, [](auto& p) {
    auto from = p.text("from");
    auto to = p.text("to");
    return questions::rename_file(from, to);
  });
  ops.add({"sync_to_binding"}, [](auto& p) {
    auto source = p.text("source_path");
    auto base = p.text("generated_base");
    // No binding folder: the command says it is not configured.
    auto binding = p.write_folder_or_none("binding_base");
    return questions::sync_to_binding(source, base, binding);
  });
}
