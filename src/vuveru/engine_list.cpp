/*
 * Lists the engines a player can choose and turns an engine identifier back into a file path.
 * Engines gathers three groups in turn: the named files of ownEngines, the rest of the orvel
 * folder, then the builtin tree. They share one set of file texts, so a later copy of an earlier
 * file is left out. engineInfo decides whether a file counts as an engine and reads its name. Only
 * builtin names then pass through the display table and the two rounds that tell equal names
 * apart. SourcePath works apart from the list and checks the identifier itself.
 */
#include "vuveru/file_replace.h"
#include "vuveru/engine_list.h"

#include "vuveru/display_words.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "vuveru/script.h"

namespace vuveru {

namespace {

// Keys are whole identifiers with forward slashes. std::less<> lets find take a string_view
// without making a string.
const std::map<std::string, std::string, std::less<>>& displayNames() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"builtin:rvl-video-1/04_hayabusa.mr", "Peregrine 1300 Superbike Four"},
      {"builtin:rvl-video-1/05_honda_vtec.mr", "Kiyo 1.8 VT Twin-Cam Four"},
      {"builtin:rvl-video-1/07_audi_i5.mr", "Vier 2.3 Inline Five"},
      {"builtin:audi/i5.mr", "Vier 2.2 Inline Five"},
      {"builtin:rvl-video-2/01_subaru_ej25_eh.mr", "Pleiad 2.5 Boxer, equal headers"},
      {"builtin:rvl-video-2/02_subaru_ej25_uh.mr", "Pleiad 2.5 Boxer, unequal headers"},
      {"builtin:rvl-video-2/03_2jz.mr", "Kaito 3.0 Straight Six"},
      {"builtin:rvl-video-2/04_60_degree_v6.mr", "Vanguard 60-Degree V6"},
      {"builtin:rvl-video-2/05_odd_fire_v6.mr", "Regent Odd-Fire V6"},
      {"builtin:rvl-video-2/06_even_fire_v6.mr", "Vanguard Even-Fire V6"},
      {"builtin:rvl-video-2/07_gm_ls.mr", "Gen-Four LS Original"},
      {"builtin:rvl-video-2/08_ferrari_f136_v8.mr", "Cavallo 4.3 Flat-Crank V8"},
      {"builtin:rvl-video-2/10_lfa_v10.mr", "Kaito 4.8 V10"},
      {"builtin:rvl-video-2/12_ferrari_412_t2.mr", "Cavallo 3.0 Formula V12"},
      {"builtin:bmw/M52B28.mr", "Isar 2.8 Straight Six"},
      {"builtin:chevrolet/chev_truck_454.mr", "Thunderhead 454 Workhorse"},
  };
  return names;
}

// Separators in a row, or at either end, give no empty words: "rvl-video-2" gives "rvl", "video"
// and "2".
std::vector<std::string> splitWords(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '_' || c == '-' || c == '/' || c == '.') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a plain char can hold in text
  // outside ASCII; the cast prevents that.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

std::string lowerWords(std::string_view s) { return lower(join(splitWords(s))); }

// The name an engine call gives itself: "Big [V8]  x" reads "Big, V8 x".
std::string cleanEngineName(std::string_view quoted) {
  if (quoted.size() < 2) return {};
  std::string_view s = quoted.substr(1, quoted.size() - 2);
  // The first pass turns "Big [V8]  x" into "Big , V8 x": the bracket becomes a comma and a space,
  // and the double space becomes one.
  std::string once;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '[') {
      once += ", ";
    } else if (s[i] == ']') {
    } else if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') {
      once += ' ';
      ++i;
    } else {
      once += s[i];
    }
  }
  // The second pass drops the space left before the comma, giving "Big, V8 x". It has to follow
  // the first, which puts the commas in.
  std::string out;
  for (size_t i = 0; i < once.size(); ++i) {
    if (once[i] == ' ' && i + 1 < once.size() && once[i + 1] == ',') continue;
    out += once[i];
  }
  const size_t a = out.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return out.substr(a, out.find_last_not_of(' ') - a + 1);
}

std::string fileStem(const std::filesystem::path& path) {
  std::string base = path.filename().string();
  if (base.ends_with(".mr")) base.resize(base.size() - 3);
  return base;
}

// Whether the path stays inside the folder once links and "." are resolved.
bool staysUnder(const std::filesystem::path& dir, const std::filesystem::path& path) {
  // weakly_canonical accepts a path whose last parts do not exist, so a missing file is judged by
  // where it would be. If either path cannot be resolved, the answer is no.
  std::error_code ec;
  const auto root = std::filesystem::weakly_canonical(dir, ec);
  if (ec) return false;
  const auto full = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  // Compares whole path parts, not characters, so a folder "builtin2" does not pass for "builtin".
  // The folder itself fails too, since something must remain after it.
  auto r = root.begin(), f = full.begin();
  for (; r != root.end(); ++r, ++f) {
    if (r->empty()) continue;  // a trailing separator
    if (f == full.end() || *r != *f) return false;
  }
  return f != full.end();
}

}  // namespace

// The order here is the order in the list. The names are given, not read from the files.
const std::vector<ownEngine>& ownEngines() {
  static const std::vector<ownEngine> own = {
      {"454_stock_cam.mr", "454 stock cam"},
      {"454_mild_cam.mr", "454 mild cam"},
      {"454_big_cam.mr", "454 big cam"},
      {"454_race_cam.mr", "454 race cam"},
      {"454_race_headers.mr", "454 race cam open headers"},
  };
  return own;
}

// Engines applies this to the builtin folder only. SourcePath does not look here, so a car that
// names one of these still gets its path.
const std::set<std::string, std::less<>>& engineExclusions() {
  static const std::set<std::string, std::less<>> excluded = {
      "builtin:rvl-video-1/01_honda_trx520.mr",
      "builtin:rvl-video-1/02_kohler_ch750.mr",
      "builtin:kohler/kohler_ch750.mr",
      "builtin:rvl-video-1/03_harley_davidson_shovelhead.mr",
      "builtin:rvl-video-1/08_radial_5.mr",
      "builtin:rvl-video-2/09_radial_9.mr",
      "builtin:rvl-video-2/11_merlin_v12.mr",
      "builtin:rvl-video-1/06_subaru_ej25.mr",
      "builtin:chevrolet/engine_03_for_e1.mr",
  };
  return excluded;
}

// The view points into a table that lives as long as the program, so it may be kept. An empty view
// means the engine has no name of its own here.
std::string_view engineDisplayName(std::string_view id) {
  const auto& names = displayNames();
  auto it = names.find(id);
  return it == names.end() ? std::string_view{} : std::string_view(it->second);
}

// Splits at the first colon: "builtin:audi/i5.mr" is the source "builtin" and the path
// "audi/i5.mr". The text is checked before any path is built, and ".." is refused even inside a
// name such as "a..b.mr". Success does not mean that the file exists.
Result<std::string> SourcePath(const std::filesystem::path& enginesDir, std::string_view id) {
  const size_t colon = id.find(':');
  if (colon == std::string_view::npos) return fail(fmt::format("unknown engine {}", quote(id)));
  const std::string_view source = id.substr(0, colon);
  const std::string_view rest = id.substr(colon + 1);
  // The identifier comes from car files, which anyone can edit: it may only name a
  // file inside its own source folder.
  const bool escapes = rest.empty() || rest.find("..") != std::string_view::npos || rest.front() == '/' ||
                       rest.front() == '\\' || rest.find('\0') != std::string_view::npos;
  if (escapes) return fail(fmt::format("bad engine {}", quote(id)));
  if (source != "builtin" && source != "orvel") return fail(fmt::format("unknown engine {}", quote(id)));
  const std::filesystem::path sourceDir = enginesDir / std::string(source);
  const std::filesystem::path path = sourceDir / std::string(rest);
  // The text checks cannot see links. This one follows them, on both sides, so a source folder
  // that is itself a link still works.
  if (!staysUnder(sourceDir, path)) return fail(fmt::format("bad engine {}", quote(id)));
  return path.string();
}

// Gives false for a file that cannot be read or parsed, repeats an earlier text or has no engine
// to offer, and then leaves out as it was.
bool engineInfo(const std::filesystem::path& path, std::string_view id, std::set<std::string>& seen,
                EngineInfo& out) {
  auto text = ReadWholeFile(path);
  if (!text) return false;
  // Recorded before parsing, so a second copy of a file that does not parse is not parsed again.
  if (!seen.insert(*text).second) return false;
  auto parsed = ParseScript(*text);
  if (!parsed) return false;
  const Script& sc = **parsed;
  // One public node with an engine is enough, but "main" does not count as one.
  const bool hasEngine = std::any_of(sc.NodeList.begin(), sc.NodeList.end(), [](const NodeDef& n) {
    return n.Public && n.HasEngine && n.Name != "main";
  });
  if (!hasEngine) return false;

  std::string name;
  for (const Call& c : sc.Calls) {
    if (c.Callee != "engine") continue;
    auto arg = std::find_if(c.Args.begin(), c.Args.end(), [](const Arg& a) { return a.Name == "name"; });
    // An engine call without a plain text name is passed over, and the next one is tried. If none
    // serves, the file's stem gives the name.
    if (arg == c.Args.end() || arg->End - arg->Start != 1 || sc.tok(arg->Start).kind != tokText) continue;
    name = cleanEngineName(sc.tok(arg->Start).s);
    break;
  }
  if (name.empty()) name = friendly(fileStem(path));
  out = EngineInfo{std::string(id), name, path.string()};
  return true;
}

std::vector<EngineInfo> Engines(const std::filesystem::path& enginesDir) {
  std::vector<EngineInfo> own, orvel, builtin;
  std::set<std::string> seen;
  const std::filesystem::path orvelDir = enginesDir / "orvel";
  std::error_code ec;

  for (const ownEngine& e : ownEngines()) {
    const auto path = orvelDir / e.file;
    auto text = ReadWholeFile(path);
    if (!text) continue;
    // Recorded so that the walk of the same folder below does not list these files again under the
    // names they give themselves.
    seen.insert(*text);
    own.push_back(EngineInfo{"orvel:" + std::string(e.file), std::string(e.name), path.string()});
  }

  std::vector<std::filesystem::path> orvelFiles;
  // With an error code the walk does not throw: a missing folder gives no files.
  for (std::filesystem::directory_iterator it(orvelDir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().ends_with(".mr")) orvelFiles.push_back(it->path());
  // Directory order is not fixed. Sorting keeps the list the same from run to run, and also
  // settles which of two equal files is kept.
  std::sort(orvelFiles.begin(), orvelFiles.end());
  for (const auto& path : orvelFiles) {
    EngineInfo info;
    if (engineInfo(path, "orvel:" + path.filename().string(), seen, info)) orvel.push_back(std::move(info));
  }

  // The stock folder may be a link to the simulator's own copy.
  const std::filesystem::path builtinDir = enginesDir / "builtin";
  std::filesystem::path walked = builtinDir;
  if (std::filesystem::is_symlink(builtinDir, ec)) {
    auto resolved = std::filesystem::canonical(builtinDir, ec);
    if (!ec) walked = resolved;
  }
  std::vector<std::string> relPaths;
  ec.clear();
  for (std::filesystem::recursive_directory_iterator
           it(walked, std::filesystem::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    // A separate error code, so that trouble with one entry does not end the whole walk through
    // ec.
    std::error_code dirEc;
    if (it->is_directory(dirEc)) continue;
    if (!it->path().filename().string().ends_with(".mr")) continue;
    relPaths.push_back(std::filesystem::relative(it->path(), walked, dirEc).generic_string());
  }
  std::sort(relPaths.begin(), relPaths.end());
  for (const auto& rel : relPaths) {
    std::string id = "builtin:" + rel;
    std::replace(id.begin(), id.end(), '\\', '/');
    // Skipped before engineInfo, so an excluded file's text is not recorded and cannot hide an
    // equal file elsewhere.
    if (engineExclusions().contains(id)) continue;
    EngineInfo info;
    if (!engineInfo(walked / rel, id, seen, info)) continue;
    if (auto shown = engineDisplayName(id); !shown.empty()) info.Name = std::string(shown);
    // The path goes through the builtin folder, not the resolved link, as SourcePath builds it.
    info.Path = (builtinDir / rel).string();
    builtin.push_back(std::move(info));
  }

  // Engines that call themselves the same get their folder, then their file, named.
  const auto repeated = [&] {
    std::map<std::string, int> count;
    for (const auto& e : builtin) count[e.Name]++;
    return count;
  };
  // The counts are taken before the loop and not updated in it, so every engine of a shared name
  // gets its folder, not just the later ones.
  auto count = repeated();
  for (auto& e : builtin) {
    if (count[e.Name] < 2) continue;
    const std::string_view rel = std::string_view(e.ID).substr(std::string_view("builtin:").size());
    const size_t slash = rel.rfind('/');
    if (slash != std::string_view::npos) e.Name += " from " + lowerWords(rel.substr(0, slash));
  }
  // Counted again, since the folders may have settled some names. Those still equal, such as two
  // from one folder, get their file.
  count = repeated();
  for (auto& e : builtin) {
    if (count[e.Name] < 2) continue;
    std::string file = fileStem(e.ID);
    // Leading digits and underscores only number the files: "07_big_v8" adds ", big v8" to the
    // name.
    const size_t keep = file.find_first_not_of("0123456789_");
    file = keep == std::string::npos ? std::string{} : file.substr(keep);
    e.Name += ", " + lowerWords(file);
  }

  // Each group keeps its own order; the list as a whole is not sorted by name.
  std::vector<EngineInfo> out = std::move(own);
  out.insert(out.end(), orvel.begin(), orvel.end());
  out.insert(out.end(), builtin.begin(), builtin.end());
  return out;
}

}  // namespace vuveru
