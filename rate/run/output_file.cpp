#include "run/output_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <system_error>

#include "collect/collect_file.hpp"
#include "run/output_os.hpp"

namespace fs = std::filesystem;

namespace {

// A name beside path that no other writer uses: hidden, and marked as a
// part of a file should it ever be left behind.
std::string part_name(const std::string& path) {
  // Seeded once per process; each call draws a fresh tag, so the trial file and the later real one
  // do not share a name.
  static std::mt19937_64 tags{std::random_device{}()};
  const fs::path p(path);
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(tags()));
  std::string name = ".";
  name += p.filename().string();
  name += '.';
  name += tag;
  name += ".part";
  // Kept in the target's own directory because a rename cannot cross file systems: out/a.json
  // gives out/.a.json. followed by 16 hex digits and .part.
  return (p.parent_path() / name).string();
}

std::optional<std::string> kind_fault(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(path), ec);
  // A missing path is no fault, since the write will create it; a status error is left for the
  // write to report.
  if (ec || !fs::exists(st)) return std::nullopt;
  if (fs::is_directory(st)) return "is a directory";
  if (fs::is_fifo(st)) return "is a FIFO, not a regular file";
  if (fs::is_character_file(st) || fs::is_block_file(st)) return "is a device, not a regular file";
  if (!fs::is_regular_file(st)) return "is not a regular file";
  return std::nullopt;
}

}  // namespace

std::string written_path(const std::string& path) {
  fs::path p(path);
  // As the system follows them, a loop ending where it gives up.
  for (int links = 0; links < 40; ++links) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) break;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p.string();
}

std::optional<std::string> write_whole(const std::string& path, const std::string& bytes) {
  if (auto e = kind_fault(path)) return path + ": " + *e;
  // A link's target is written, in its own directory, and the link kept.
  const std::string target = written_path(path);
  const std::string part = part_name(target);
  std::optional<std::string> e = os_write_new_file(part, bytes, target);
  if (!e) e = os_replace_file(part, target);
  if (!e) return std::nullopt;
  std::error_code ec;
  fs::remove(fs::path(part), ec);
  return path + ": cannot be written: " + *e;
}

std::optional<std::string> output_fault(const std::string& option, const std::string& path) {
  if (path.empty()) return option + ": the path is empty";
  if (auto e = kind_fault(path)) return option + " " + path + ": " + *e;
  const fs::path dir = fs::path(written_path(path)).parent_path();
  std::error_code ec;
  if (!dir.empty() && !fs::is_directory(dir, ec))
    return option + " " + path + ": no directory " + dir.string();
  // As the write will be done: a new file beside it, left empty and removed.
  const std::string part = part_name(written_path(path));
  const std::optional<std::string> e = os_write_new_file(part, {});
  fs::remove(fs::path(part), ec);
  // The reason is the new file's: say where it could not be made.
  if (e)
    return option + " " + path + ": cannot be written: no new file can be made in " +
           (dir.empty() ? std::string(".") : dir.string()) + " (" + *e + ")";
  return std::nullopt;
}

namespace {

// Which file a name is: by identity when it exists (however named: a link,
// a hard link, another spelling), else by its absolute path with . and ..
// and links resolved, as the write will make it.
// Built by appending to a string made of one character: GCC 12 at -O3 warns
// falsely (-Wrestrict) of a literal added to or assigned to a string here.
std::string file_key(const std::string& path) {
  if (const auto id = identity_of(path)) {
    std::string key(1, '#');
    key += std::to_string(id->volume);
    key += ':';
    key += std::to_string(id->index);
    return key;
  }
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(fs::path(written_path(path)), ec), ec);
  std::string key(1, '/');
  key += (ec ? fs::path(path).lexically_normal() : p).string();
  return key;
}

std::string clash(const named_file& first, const named_file& then) {
  if (first.written && then.written)
    return first.option + " and " + then.option + " name the same file, " + then.path;
  if (first.option == then.option)
    return first.option + ": " + then.path + " is the same file as " + first.path;
  const named_file& out = first.written ? first : then;
  const named_file& in = first.written ? then : first;
  return out.option + " " + out.path + " and " + in.option + " " + in.path + " name the same file" +
         (out.written ? std::string(": the output would replace what is read") : std::string());
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) { return file_key(a) == file_key(b); }

std::optional<std::string> shared_file_fault(const std::vector<named_file>& files) {
  std::map<std::string, std::size_t> seen;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const named_file& f = files[k];
    if (f.path.empty()) continue;
    // An input that does not exist is no file yet: its mode says so.
    if (!f.written && !f.made && !identity_of(f.path)) continue;
    const auto [at, added] = seen.emplace(file_key(f.path), k);
    if (!added) return clash(files[at->second], f);
  }
  return std::nullopt;
}

std::optional<std::string> write_stream(std::FILE* f, const std::string& bytes,
                                        const std::string& name) {
  // Cleared so that a stale error from an earlier call is not given as the reason.
  errno = 0;
  const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
  const bool flushed = std::fflush(f) == 0;
  if (n == bytes.size() && flushed && !std::ferror(f)) return std::nullopt;
  const int why = errno;
  std::clearerr(f);
  return name + ": cannot be written: " + (why ? std::strerror(why) : "write failed");
}
