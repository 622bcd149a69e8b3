#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "store/sqlite_statement.hpp"
#include "store/store.hpp"
#include "store/store_schema.hpp"

namespace {

// The kind of the path before SQLite opens it: SQLite would wait on a FIFO
// or take a directory's failure for something else.
std::optional<std::string> path_refused(const std::string& path, store_access access) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (st.type() == std::filesystem::file_type::not_found) {
    if (access == store_access::read) return std::string("does not exist: no run is stored there");
    return std::nullopt;
  }
  if (ec) return "cannot be opened (" + ec.message() + ")";
  if (st.type() == std::filesystem::file_type::directory) return std::string("is a directory");
  if (st.type() != std::filesystem::file_type::regular) return std::string("is not a regular file");
  return std::nullopt;
}

// A write needs the store's directory as well as its file: a new store is
// made there, and SQLite keeps a write's journal beside it. Tried by making
// (and removing) a file of its own, which is what any user, root included,
// on any file system (read-only, immutable) is let do or not.
std::optional<std::string> directory_refused(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(path).parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  const auto st = fs::status(dir, ec);
  const std::string named = "its directory " + dir.string();
  if (st.type() == fs::file_type::not_found)
    return "cannot be made or written: " + named + " does not exist";
  if (st.type() != fs::file_type::directory)
    return "cannot be made or written: " + named + " is not a directory";
  char name[64];
  std::snprintf(name, sizeof name, ".relaxbench-rate-%08x.probe", std::random_device{}());
  const fs::path probe = dir / name;
  std::FILE* f = std::fopen(probe.string().c_str(), "wbx");
  if (!f) {
    const int e = errno;
    return "cannot be made or written: " + named + " cannot be written (" + std::strerror(e) + ")";
  }
  std::fclose(f);
  fs::remove(probe, ec);
  return std::nullopt;
}

// What the file holds: its mark, its version and whether it has tables.
struct found_schema {
  std::int64_t application_id = 0;
  std::int64_t version = 0;
  std::int64_t tables = 0;
};

std::variant<found_schema, std::string> schema_of(sqlite3* db, int wait_ms) {
  found_schema f;
  for (auto [sql, into] : {std::pair{"PRAGMA application_id", &f.application_id},
                           std::pair{"PRAGMA user_version", &f.version},
                           std::pair{"SELECT count(*) FROM sqlite_schema", &f.tables}}) {
    auto v = single(db, sql, wait_ms);
    if (auto* e = std::get_if<std::string>(&v)) return *e;
    *into = std::get<std::int64_t>(v);
  }
  return f;
}

// Why the file, as found, is not a store this program can use; none when it
// is one (of this or an older version) or an empty database.
std::optional<std::string> schema_refused(const found_schema& f, store_access access) {
  const bool empty = f.application_id == 0 && f.version == 0 && f.tables == 0;
  if (empty) {
    if (access == store_access::read) return std::string("holds no store: no run is stored there");
    return std::nullopt;
  }
  if (f.application_id != store_application_id)
    return std::string(
        "is an SQLite database but not a relaxbench-rate store; refused, left as it is");
  // A version is one a migration made: 1 up to this program's. Another was
  // written by a newer program, or by hand, and is read by no step here.
  if (f.version < 1 || f.version > store_version)
    return "is not a store of a version this program knows (version " + std::to_string(f.version) +
           "; this relaxbench-rate knows 1" +
           (store_version > 1 ? " to " + std::to_string(store_version) : std::string()) +
           (f.version > store_version ? "; a newer relaxbench-rate may" : "") +
           "); refused, left as it is";
  if (f.version < store_version && access == store_access::read)
    return "is a store of version " + std::to_string(f.version) + ", older than this program's " +
           std::to_string(store_version) + ": add a run to it (--add) to bring it up to date";
  return std::nullopt;
}

// A damaged store is refused before anything is written to it: SQLite
// finds damage only in the pages it touches.
std::optional<std::string> damage(sqlite3* db, int wait_ms) {
  statement s(db, "PRAGMA quick_check(1)");
  if (s.prepared() != SQLITE_OK) return failure(db, s.prepared(), wait_ms);
  const int rc = s.step();
  if (rc != SQLITE_ROW) return failure(db, rc, wait_ms);
  const std::string said = s.text("quick_check");
  if (said == "ok") return std::nullopt;
  return "is damaged (" + said + "); refused, left as it is";
}

// Brings the schema from the version found to this program's, all of it in
// one transaction; a second writer may have done it meanwhile.
std::optional<std::string> migrate(sqlite3* db, int wait_ms) {
  transaction t(db, wait_ms);
  if (!t.began()) return t.error();
  auto now = schema_of(db, wait_ms);
  if (auto* e = std::get_if<std::string>(&now)) return *e;
  const found_schema f = std::get<found_schema>(now);
  if (auto e = schema_refused(f, store_access::write)) return e;
  const auto steps = store_migrations();
  for (std::int64_t v = f.version; v < store_version; ++v)
    if (auto e = steps[static_cast<std::size_t>(v)](db))
      return "cannot be brought to version " + std::to_string(v + 1) + " (" + *e + ")";
  const std::string marks = "PRAGMA application_id = " + std::to_string(store_application_id) +
                            "; PRAGMA user_version = " + std::to_string(store_version);
  if (auto e = exec(db, marks.c_str(), wait_ms)) return e;
  return t.commit();
}

}  // namespace

store::~store() { sqlite3_close_v2(db_); }

std::variant<std::unique_ptr<store>, std::string> open_store(const std::string& path,
                                                             store_access access,
                                                             const store_settings& settings) {
  if (auto e = path_refused(path, access)) return *e;
  const bool writes = access != store_access::read;
  if (writes)
    if (auto e = directory_refused(path)) return *e;
  // A check makes nothing: a store that is not there yet is made by the
  // write that follows, not left behind empty by a mode refused meanwhile.
  std::error_code ec;
  if (access == store_access::check && !std::filesystem::exists(path, ec))
    return std::unique_ptr<store>();
  sqlite3* db = nullptr;
  // A read opens the file for writing where it may, and never makes it: a
  // writer that crashed left a journal, which the first reader plays back.
  const int flags = (access == store_access::write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                   : SQLITE_OPEN_READWRITE) |
                    SQLITE_OPEN_NOMUTEX;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, flags, settings.vfs ? settings.vfs->c_str() : nullptr);
  std::unique_ptr<store> s(new store(db, path, settings.wait_ms));
  if (rc != SQLITE_OK) return failure(db, rc, settings.wait_ms);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, settings.wait_ms);
  if (writes && sqlite3_db_readonly(db, "main") == 1)
    return std::string(
        "cannot be written: it is read-only (its permissions, or a read-only file system)");
  auto found = schema_of(db, settings.wait_ms);
  if (auto* e = std::get_if<std::string>(&found)) return *e;
  if (auto e = schema_refused(std::get<found_schema>(found), access)) return *e;
  if (access == store_access::read) return s;
  if (auto e = damage(db, settings.wait_ms)) return *e;
  if (access == store_access::write && std::get<found_schema>(found).version < store_version)
    if (auto e = migrate(db, settings.wait_ms)) return *e;
  return s;
}
