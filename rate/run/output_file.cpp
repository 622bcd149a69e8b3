#include "run/output_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "run/output_os.hpp"

namespace fs = std::filesystem;

namespace {

// A name beside path that no other writer uses: hidden, and marked as a
// part of a file should it ever be left behind.
std::string part_name(const std::string& path) {
  static std::mt19937_64 tags{std::random_device{}()};
  const fs::path p(path);
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(tags()));
  std::string name = ".";
  name += p.filename().string();
  name += '.';
  name += tag;
  name += ".part";
  return (p.parent_path() / name).string();
}

std::optional<std::string> kind_fault(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(path), ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  if (fs::is_directory(st)) return "is a directory";
  if (fs::is_fifo(st)) return "is a FIFO, not a regular file";
  if (fs::is_character_file(st) || fs::is_block_file(st)) return "is a device, not a regular file";
  if (!fs::is_regular_file(st)) return "is not a regular file";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_whole(const std::string& path, const std::string& bytes) {
  if (auto e = kind_fault(path)) return path + ": " + *e;
  const std::string part = part_name(path);
  std::optional<std::string> e = os_write_new_file(part, bytes);
  if (!e) e = os_replace_file(part, path);
  if (!e) return std::nullopt;
  std::error_code ec;
  fs::remove(fs::path(part), ec);
  return path + ": cannot be written: " + *e;
}

std::optional<std::string> output_fault(const std::string& option, const std::string& path) {
  if (path.empty()) return option + ": the path is empty";
  if (auto e = kind_fault(path)) return option + " " + path + ": " + *e;
  const fs::path dir = fs::path(path).parent_path();
  std::error_code ec;
  if (!dir.empty() && !fs::is_directory(dir, ec))
    return option + " " + path + ": no directory " + dir.string();
  // As the write will be done: a new file beside it, left empty and removed.
  const std::string part = part_name(path);
  const std::optional<std::string> e = os_write_new_file(part, {});
  fs::remove(fs::path(part), ec);
  // The reason is the new file's: say where it could not be made.
  if (e)
    return option + " " + path + ": cannot be written: no new file can be made in " +
           (dir.empty() ? std::string(".") : dir.string()) + " (" + *e + ")";
  return std::nullopt;
}

std::optional<std::string> shared_output_fault(
    const std::vector<std::pair<std::string, std::string>>& outputs) {
  // The same file by any name: absolute, with . and .. and links resolved
  // as far as the path exists.
  const auto key = [](const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(fs::path(path), ec), ec);
    return ec ? fs::path(path).lexically_normal() : p;
  };
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      const auto& [a, pa] = outputs[i];
      const auto& [b, pb] = outputs[j];
      if (pa == "-" || pb == "-" || pa.empty() || pb.empty()) continue;
      if (key(pa) == key(pb)) return a + " and " + b + " name the same file, " + pb;
    }
  return std::nullopt;
}

std::optional<std::string> write_stream(std::FILE* f, const std::string& bytes,
                                        const std::string& name) {
  errno = 0;
  const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
  const bool flushed = std::fflush(f) == 0;
  if (n == bytes.size() && flushed && !std::ferror(f)) return std::nullopt;
  const int why = errno;
  std::clearerr(f);
  return name + ": cannot be written: " + (why ? std::strerror(why) : "write failed");
}
