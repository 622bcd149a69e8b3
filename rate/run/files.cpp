#include "run/files.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

std::optional<std::string> write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (f) f.close();
  if (!f) return path + ": cannot be written";
  return std::nullopt;
}

std::optional<std::string> unwritable(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(fs::path(path), ec)) return path + " is a directory";
  const fs::path dir = fs::path(path).parent_path();
  if (!dir.empty() && !fs::is_directory(dir, ec)) return path + ": no directory " + dir.string();
  return std::nullopt;
}

std::optional<std::string> make_dir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(fs::path(dir), ec);
  if (!fs::is_directory(fs::path(dir), ec)) return dir + ": cannot be made a directory";
  return std::nullopt;
}
