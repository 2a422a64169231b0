#include "online/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/safe_files.h"

namespace online {

namespace {

std::unexpected<Error> fail(std::string_view msg) { return std::unexpected(Error{std::string(msg)}); }

la_ssize_t appendTo(struct archive*, void* user, const void* buf, size_t n) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
  return la_ssize_t(n);
}

using archivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// Every entry as the reader finds it; links and the like are reported, not passed over.
struct rawEntry {
  std::string name;
  bool regular = false;
  bool folder = false;
  std::string data;
};

std::expected<void, Error> readAll(std::string_view bytes, const std::function<std::expected<void, Error>(rawEntry&)>& fn,
                                   bool bounded) {
  archivePtr a(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return fail(damaged);
  // Only gzip counts: an uncompressed tar is not a backup.
  if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP) return fail(damaged);
  uint64_t total = 0;
  size_t count = 0;
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) return {};
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return fail(damaged);
    if (bounded && ++count > entryCountLimit) return fail(damaged);
    rawEntry r;
    const char* path = archive_entry_pathname(e);
    r.name = path ? path : "";
    const auto type = archive_entry_filetype(e);
    r.regular = type == AE_IFREG && !archive_entry_hardlink(e);
    r.folder = type == AE_IFDIR;
    if (r.regular) {
      const la_int64_t declared = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
      if (bounded && (declared < 0 || uint64_t(declared) > entryLimit)) return fail(damaged);
      if (declared > 0) r.data.reserve(size_t(std::min<la_int64_t>(declared, la_int64_t(entryLimit))));
      char buf[65536];
      for (;;) {
        la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
        if (n < 0) return fail(damaged);
        if (n == 0) break;
        size_t room = entryLimit - r.data.size();
        // An entry that says less than it holds is refused when bounded, cut otherwise.
        if (size_t(n) > room) {
          if (bounded) return fail(damaged);
          r.data.append(buf, room);
          break;
        }
        r.data.append(buf, size_t(n));
      }
      total += r.data.size();
      if (bounded && total > totalLimit) return fail(damaged);
    }
    if (auto err = fn(r); !err) return err;
  }
}

// Checked parts of a stored name under the folder, or the refusal.
std::expected<std::vector<std::string>, Error> targetParts(const std::string& stored) {
  const auto strange = fail(fmt::format("the backup has a strange file name: {}", stored));
  if (stored.empty() || stored.front() == '/' || stored.find(':') != std::string::npos) return strange;
  std::vector<std::string> parts;
  std::stringstream ss(stored);
  for (std::string p; std::getline(ss, p, '/');) {
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      if (parts.empty()) return strange;
      parts.pop_back();
      continue;
    }
    parts.push_back(p);
  }
  if (parts.empty()) return strange;
  return parts;
}

bool lowerEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::expected<std::string, Error> Pack(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  std::string out;
  archivePtr a(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(a.get());
  // ustar, with extended records only for a name that doesn't fit it.
  archive_write_set_format_pax_restricted(a.get());
  archive_write_set_bytes_in_last_block(a.get(), 1);
  if (archive_write_open(a.get(), &out, nullptr, appendTo, nullptr) != ARCHIVE_OK)
    return fail(archive_error_string(a.get()) ? archive_error_string(a.get()) : "can't start the archive");
  const std::time_t now = std::time(nullptr);
  for (const auto& name : names) {
    std::ifstream in(folder / std::filesystem::path(name), std::ios::binary);
    if (!in) continue;
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) continue;
    const std::string data = ss.str();
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    // The bytes as they are: names are UTF-8 already, whatever the locale.
    archive_entry_copy_pathname(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_uid(e.get(), 0);
    archive_entry_set_gid(e.get(), 0);
    archive_entry_set_size(e.get(), la_int64_t(data.size()));
    archive_entry_set_mtime(e.get(), now, 0);
    // A warning is only that the locale can't name the bytes; they are written as they are.
    if (int rc = archive_write_header(a.get(), e.get()); rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return fail(archive_error_string(a.get()) ? archive_error_string(a.get()) : "can't write the archive");
    if (!data.empty() && archive_write_data(a.get(), data.data(), data.size()) < 0)
      return fail(archive_error_string(a.get()) ? archive_error_string(a.get()) : "can't write the archive");
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK)
    return fail(archive_error_string(a.get()) ? archive_error_string(a.get()) : "can't finish the archive");
  a.reset();
  return out;
}

std::expected<void, Error> walk(std::string_view archive, const entryFn& fn) {
  return readAll(
      archive,
      [&](rawEntry& r) -> std::expected<void, Error> {
        if (!r.regular) return {};
        return fn(r.name, r.data);
      },
      false);
}

std::expected<std::vector<std::string>, Error> Files(std::string_view archive) {
  std::vector<std::string> names;
  auto r = walk(archive, [&](const std::string& name, const std::string&) -> std::expected<void, Error> {
    names.push_back(name);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return names;
}

std::expected<void, Error> Unpack(std::string_view archive, const std::filesystem::path& folder) {
  struct planned {
    std::vector<std::string> parts;
    std::string data;
  };
  std::vector<planned> plan;
  // The whole archive is read and judged first: a refusal leaves the folder as it was.
  auto read = readAll(
      archive,
      [&](rawEntry& r) -> std::expected<void, Error> {
        if (r.folder) return {};
        // The game never packs a link or a device: such an entry is not of a backup of ours.
        if (!r.regular) return fail(damaged);
        auto parts = targetParts(r.name);
        if (!parts) return std::unexpected(parts.error());
        // Only the career's own folders come back; a backup brings no settings or programs.
        const std::string& top = parts->front();
        if (parts->size() < 2 || (top != "career" && top != "tunes" && top != "ghosts"))
          return fail(fmt::format("the backup has a strange file name: {}", r.name));
        // The registration stays this computer's own.
        const std::string& leaf = parts->back();
        if (lowerEquals(leaf, "online.json") || lowerEquals(leaf, "restore code.txt")) return {};
        plan.push_back({std::move(*parts), std::move(r.data)});
        return {};
      },
      true);
  if (!read) return read;
  for (const auto& p : plan) {
    auto w = platform::WriteUnder(folder, p.parts, p.data);
    if (!w) return fail(w.error().message);
  }
  return {};
}

}  // namespace online
