// The read and write roots of the LuaLaTeX and Ghostscript children.
#include "core/latex/sandbox.hpp"

#include "core/util/locale.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/latex/compiler.hpp"
#include "core/util/process.hpp"

namespace vz::latex {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> home_folder() {
  const char* h = std::getenv("HOME");
  if (!h || !*h) return std::nullopt;
  return fs::path(h).lexically_normal();
}

// `a` equals `b` or is one of its ancestors, compared component by component.
bool leads(const fs::path& a, const fs::path& b) {
  auto ai = a.begin(), bi = b.begin();
  for (; ai != a.end(); ++ai, ++bi) {
    if (ai->empty()) continue;  // a trailing separator
    if (bi == b.end() || *ai != *bi) return false;
  }
  return true;
}

fs::path normal(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (n.has_filename() || n == n.root_path()) return n;
  return n.parent_path();  // "a/b/" -> "a/b"
}

// The entries of a kpathsea path value: "!!" and "//" marks dropped, relative and unexpanded ones left out.
std::vector<fs::path> path_entries(std::string_view value) {
  std::vector<fs::path> out;
  while (!value.empty()) {
    auto k = value.find(':');
    std::string_view e = value.substr(0, k);
    value = k == std::string_view::npos ? std::string_view() : value.substr(k + 1);
    while (e.starts_with("!!")) e.remove_prefix(2);
    while (e.size() > 1 && e.back() == '/') e.remove_suffix(1);
    if (e.empty() || e.front() != '/' || e.find_first_of("{}$") != std::string_view::npos) continue;
    out.push_back(normal(fs::path(std::string(e))));
  }
  return out;
}

std::string first_line(const std::string& text) {
  std::string s = text.substr(0, text.find('\n'));
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// `kpsewhich` beside a LuaLaTeX given by path, else through PATH.
std::string kpsewhich_for(const std::optional<fs::path>& program) {
  if (program && program->has_parent_path()) {
    fs::path beside = program->parent_path() / "kpsewhich";
    if (util::find_program(beside.string())) return beside.string();
  }
  return "kpsewhich";
}

std::optional<std::string> kpse(const std::string& kpsewhich, std::vector<std::string> args) {
  util::ProcessSpec spec;
  spec.program = kpsewhich;
  spec.args = std::move(args);
  spec.env = tex_cache_environment();  // the trees the child sees
  limit_child(spec);
  spec.poll_interval = std::chrono::milliseconds(2);
  spec.timeout = std::chrono::milliseconds(20'000);
  spec.max_output = 1 << 16;
  auto r = util::run_process(spec);
  if (!r || !r->success()) return std::nullopt;
  return r->stdout_text;
}

// Folder of a TeX installation holding `program`: ".../bin/<platform>/lualatex" -> "...".
std::optional<fs::path> installation_of(const fs::path& program) {
  std::error_code ec;
  fs::path real = fs::canonical(program, ec);
  if (ec || !real.has_parent_path()) return std::nullopt;
  fs::path dir = real.parent_path();
  if (dir.has_parent_path() && dir.parent_path().filename() == "bin") return dir.parent_path().parent_path();
  if (dir.filename() == "bin" && dir.has_parent_path()) return dir.parent_path();
  return dir;
}

TexTrees compute_tex_trees(const std::optional<fs::path>& program) {
  TexTrees t;
  const std::string kpsewhich = kpsewhich_for(program);
  auto add_read = [&](const fs::path& p) {
    if (acceptable_found_root(p)) t.read.push_back(p);
  };
  if (auto all = kpse(kpsewhich, {"--var-brace-value=TEXMF"}))
    for (const auto& p : path_entries(first_line(*all))) add_read(p);
  // One expansion for the single trees, separated by '|'.
  const std::vector<std::string> names = {"TEXMFVAR", "TEXMFCONFIG", "TEXMFHOME", "TEXMFSYSVAR", "TEXMFSYSCONFIG",
                                          "TEXMFLOCAL", "TEXMFDIST", "TEXMFROOT", "OSFONTDIR", "TEXMFCACHE"};
  std::string expr;
  for (const auto& n : names) expr += (expr.empty() ? "$" : "|$") + n;
  std::map<std::string, std::string> values;
  if (auto out = kpse(kpsewhich, {"-expand-var=" + expr})) {
    std::string line = first_line(*out);
    for (const auto& n : names) {
      auto k = line.find('|');
      values[n] = line.substr(0, k);
      line = k == std::string::npos ? std::string() : line.substr(k + 1);
    }
  }
  for (const auto& [name, value] : values)
    for (const auto& p : path_entries(value)) add_read(p);
  // TeX's cache is the program's own (the child's TEXMFVAR and TEXMFCACHE): only our warm-up document
  // writes its luatex-cache folder, where luaotfload keeps its font names and font caches; children
  // read it behind their own writable cache (core/latex/run_folder). The rest of that tree and the
  // user's own TEXMFVAR, which kpathsea searches before the system tree, stay read-only.
  std::error_code ec;
  fs::path cache = tex_cache_folder() / "luatex-cache";
  fs::create_directories(cache, ec);
  if (fs::is_directory(cache, ec)) t.write.push_back(cache);
  if (program && program->is_absolute())
    if (auto inst = installation_of(*program); inst && acceptable_found_root(*inst)) t.read.push_back(*inst);
  return t;
}

void append(std::vector<fs::path>& to, const std::vector<fs::path>& from) { to.insert(to.end(), from.begin(), from.end()); }

// The remote control's token folder (".zrgen/remote") is never read by a child, even when a read
// root holds it (a workspace that is ~/.zrgen, a program started from the workspace): such a root
// is replaced by its entries, all but the one leading to the token folder, level by level.
void leave_out(std::vector<fs::path>& roots, const fs::path& hidden) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& root : roots) {
    fs::path r = normal(root);
    if (r.empty() || !leads(r, hidden)) {
      out.push_back(root);
      continue;
    }
    fs::path at = r;
    for (auto it = std::next(hidden.begin(), std::distance(r.begin(), r.end())); it != hidden.end(); ++it) {
      const fs::path next = at / *it;
      for (fs::directory_iterator d(at, ec), end; !ec && d != end; d.increment(ec))
        if (d->path().filename() != *it) out.push_back(d->path());
      at = next;
    }
  }
  roots = std::move(out);
}

void leave_out_token_folders(std::vector<fs::path>& roots, std::vector<fs::path>& files) {
  std::vector<fs::path> hidden;
  std::error_code ec;
  auto add = [&](const fs::path& p) {
    fs::path n = normal(p);
    if (fs::is_directory(n, ec) && std::find(hidden.begin(), hidden.end(), n) == hidden.end()) hidden.push_back(n);
  };
  auto around = [&](const fs::path& at) {
    fs::path n = normal(fs::absolute(at, ec));
    if (n.filename() == ".zrgen") add(n / "remote");
    add(n / ".zrgen" / "remote");
  };
  for (const auto& r : roots) around(r);
  // A file named alone (a picture) inside a token folder is not read either.
  for (const auto& f : files)
    for (fs::path a = normal(f).parent_path(); !a.empty() && a != a.root_path(); a = a.parent_path()) around(a);
  fs::path cwd = fs::current_path(ec);
  if (!ec) {
    add(cwd / ".zrgen" / "remote");
    if (cwd.has_parent_path()) add(cwd.parent_path() / ".zrgen" / "remote");
  }
  for (const auto& h : hidden) leave_out(roots, h);
  std::erase_if(files, [&](const fs::path& f) {
    return std::any_of(hidden.begin(), hidden.end(), [&](const fs::path& h) { return leads(h, normal(f)); });
  });
}

}  // namespace

fs::path tex_cache_folder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  fs::path base;
  if (xdg && *xdg == '/') base = fs::path(xdg);
  else if (auto home = home_folder()) base = *home / ".cache";
  else base = fs::temp_directory_path();
  return (base / "vi-zaravu" / "texmf-var").lexically_normal();
}

std::vector<std::pair<std::string, std::string>> tex_cache_environment() {
  // luaotfload tests a cache tree by creating a file at its top: TEXMFCACHE is the writable folder
  // itself, and its caches land in <cache>/luatex-cache/luatex-cache.
  const fs::path cache = tex_cache_folder();
  return {{"TEXMFVAR", cache.string()}, {"TEXMFCACHE", (cache / "luatex-cache").string()}};
}

bool acceptable_found_root(const fs::path& root) {
  fs::path r = normal(root);
  if (r.empty() || !r.is_absolute() || r == r.root_path()) return false;
  if (auto home = home_folder(); home && leads(r, *home)) return false;
  return true;
}

std::vector<fs::path> system_read_roots() {
  return {"/usr",  "/etc",  "/opt",  "/bin",           "/sbin",           "/lib",
          "/lib32", "/lib64", "/libx32", "/var/lib/texmf", "/var/cache/fonts", "/var/lib/ghostscript"};
}

TexTrees tex_trees(const std::optional<fs::path>& program) {
  static std::mutex m;
  static std::map<std::string, TexTrees> cache;
  // The trees follow HOME and the kpathsea variables of the environment: one entry per program and environment,
  // so that a changed HOME never reuses the cache folders of another one.
  std::string key = program ? program->string() : std::string();
  for (const char* var : {"HOME", "TEXMFVAR", "TEXMFCACHE", "TEXMFHOME", "TEXMFCONFIG", "TEXMFSYSVAR", "TEXMFCNF",
                          "TEXMFLOCAL", "TEXMFDIST", "TEXMF", "OSFONTDIR", "XDG_CACHE_HOME"}) {
    const char* v = std::getenv(var);
    key += '\0';
    key += v ? v : "\x01";
  }
  {
    std::lock_guard lk(m);
    // A cache folder removed since (a cleared TEXMFVAR) is looked for and created again.
    if (auto it = cache.find(key); it != cache.end()) {
      std::error_code ec;
      bool present = std::all_of(it->second.write.begin(), it->second.write.end(),
                                 [&](const fs::path& p) { return fs::is_directory(p, ec); });
      if (present) return it->second;
      cache.erase(it);
    }
  }
  TexTrees t = compute_tex_trees(program);
  std::lock_guard lk(m);
  return cache.emplace(key, std::move(t)).first->second;
}

util::Sandbox lualatex_sandbox(const LatexCompilerConfig& config, const fs::path& source, const fs::path& run_dir,
                               bool shared_cache_writable) {
  util::Sandbox box;
  box.read_roots = system_read_roots();
  TexTrees trees = tex_trees(config.program);
  append(box.read_roots, trees.read);
  // The user's own fonts, which luaotfload finds through fontconfig's folders.
  if (auto home = home_folder()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    box.read_roots.push_back((xdg && *xdg == '/') ? fs::path(xdg) / "fonts" : *home / ".local" / "share" / "fonts");
    box.read_roots.push_back(*home / ".fonts");
  }
  // The user's TEXINPUTS trees come before ours.
  if (const char* v = std::getenv("TEXINPUTS"))
    for (const auto& p : path_entries(v))
      if (acceptable_found_root(p)) box.read_roots.push_back(p);
  if (config.texmf_dir) box.read_roots.push_back(fs::absolute(*config.texmf_dir));
  append(box.read_roots, config.read_roots);
  box.read_files = config.read_files;
  std::error_code ec;
  fs::path src = fs::absolute(source, ec);
  if (!ec && src.has_parent_path()) box.read_roots.push_back(src.parent_path());
  leave_out_token_folders(box.read_roots, box.read_files);
  if (shared_cache_writable) box.write_roots = trees.write;
  box.write_roots.push_back(fs::absolute(run_dir, ec));
  return box;
}

util::Sandbox ghostscript_sandbox(const fs::path& source, const fs::path& destination_dir, const fs::path& temp_dir) {
  util::Sandbox box;
  box.read_roots = system_read_roots();
  std::error_code ec;
  fs::path src = fs::absolute(source, ec);
  if (!ec && src.has_parent_path()) box.read_roots.push_back(src.parent_path());
  fs::path dest = destination_dir.empty() ? fs::current_path(ec) : fs::absolute(destination_dir, ec);
  box.write_roots = {dest, temp_dir};
  return box;
}

const std::vector<std::string>& child_environment_allowlist() {
  // Each name one by one: a pattern would pass whatever happens to share a prefix or a suffix
  // (TEXT_API_TOKEN, LC_SECRET_TOKEN, SECRET_INPUTS). The locale is not inherited: see util::child_locale_environment().
  static const std::vector<std::string> list = {
      // the system
      "PATH", "HOME", "USER", "LOGNAME", "TZ", "TMPDIR", "SOURCE_DATE_EPOCH", "FORCE_SOURCE_DATE",
      // kpathsea's trees and its configuration
      "TEXMF", "TEXMFCNF", "TEXMFHOME", "TEXMFLOCAL", "TEXMFDIST", "TEXMFMAIN", "TEXMFSYSVAR", "TEXMFSYSCONFIG",
      "TEXMFCONFIG", "TEXMFDOTDIR", "TEXMFAUXTREES", "TEXMFOUTPUT", "TEXMFSCRIPTS",
      // kpathsea's search paths of the file kinds LuaLaTeX reads
      "TEXINPUTS", "LUAINPUTS", "CLUAINPUTS", "TEXFORMATS", "TEXPOOL", "TEXFONTMAPS", "TEXFONTS", "TFMFONTS",
      "VFFONTS", "OPENTYPEFONTS", "TTFONTS", "T1FONTS", "AFMFONTS", "ENCFONTS", "MISCFONTS", "TEXPSHEADERS",
      "BIBINPUTS", "BSTINPUTS", "MFINPUTS", "MPINPUTS", "OSFONTDIR",
      // TeX's line lengths of the log
      "max_print_line", "error_line", "half_error_line",
      // fonts found through fontconfig
      "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "XDG_DATA_HOME", "XDG_DATA_DIRS",
      "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CACHE_HOME",
      // Ghostscript's resources
      "GS_LIB", "GS_FONTPATH"};
  return list;
}

void limit_child(util::ProcessSpec& spec) {
  spec.env_allow = child_environment_allowlist();
  for (auto& kv : util::child_locale_environment()) spec.env.push_back(std::move(kv));
  spec.memory_limit = kChildMemoryLimit;
  spec.file_size_limit = kChildFileSizeLimit;
}

std::string file_size_message() {
  return "Fichier trop gros : le document a écrit un fichier de plus de " +
         std::to_string(kChildFileSizeLimit >> 20) + " Mo, la compilation a été arrêtée";
}

namespace {

// An absolute text as a path with its links resolved (as far as it exists); none for an empty or
// relative text.
std::optional<fs::path> resolved(const fs::path& p) {
  if (p.empty() || !p.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return normal(ec ? p : r);
}

// `inner` lies beneath `outer` (`or_equal`: or is it).
bool beneath(const fs::path& inner, const fs::path& outer, bool or_equal) {
  if (inner == outer) return or_equal;
  return leads(outer, inner);
}

}  // namespace

CompileReads compile_read_roots(const CompileReadRequest& request) {
  CompileReads out;
  auto add = [](std::vector<fs::path>& to, fs::path p) {
    if (std::find(to.begin(), to.end(), p) == to.end()) to.push_back(std::move(p));
  };
  for (const auto& f : request.pictures)
    if (f)
      if (auto p = resolved(fs::path(*f))) add(out.files, *p);
  // The workspace and the settings' folders, each as named and with its links resolved.
  std::vector<fs::path> workspace;
  if (request.workspace)
    if (auto w = resolved(*request.workspace); w && acceptable_found_root(*w)) {
      workspace.push_back(*w);
      if (request.workspace->is_absolute()) workspace.push_back(normal(*request.workspace));
    }
  std::vector<fs::path> named;
  for (const auto& d : request.named_folders)
    if (auto n = resolved(d); n && acceptable_found_root(*n)) {
      named.push_back(*n);
      named.push_back(normal(d));
    }
  auto in_place = [&](const fs::path& folder) {
    return std::any_of(workspace.begin(), workspace.end(), [&](const fs::path& w) { return beneath(folder, w, false); }) ||
           std::any_of(named.begin(), named.end(), [&](const fs::path& n) { return beneath(folder, n, true); });
  };
  // A template named beneath the workspace or a settings' folder without "..": where it lies, also
  // when a link the teacher put there (a templates subfolder linked to a synchronised folder) leads
  // elsewhere.
  auto named_in_place = [&](const fs::path& given) {
    if (!given.is_absolute()) return false;
    for (const auto& part : given)
      if (part == "..") return false;
    return in_place(normal(given).parent_path());
  };
  // A model's folder wherever it lies (but "/" and the home folder or what holds it); a template's
  // in place only.
  auto own = [&](const std::optional<std::string>& f, bool model) {
    if (!f) return;
    auto file = resolved(fs::path(*f));
    if (!file) return;
    add(out.files, *file);
    const fs::path folder = file->parent_path();
    if (!acceptable_found_root(folder)) return;
    if (!model && !in_place(folder) && !named_in_place(fs::path(*f))) return;
    add(out.folders, folder);
    add(out.search, folder);
  };
  for (const auto& f : request.own_files) own(f, true);
  for (const auto& f : request.template_files) own(f, false);
  for (const auto& d : request.image_folders)
    if (auto p = resolved(d); p && acceptable_found_root(*p)) add(out.folders, *p);
  return out;
}

}  // namespace vz::latex
