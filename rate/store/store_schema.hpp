#pragma once
#include <optional>
#include <span>
#include <string>

struct sqlite3;

// The steps that bring a store's schema up to date, one per version:
// store_migrations()[v] takes a store of version v to v + 1, version 0 being
// an empty database. Each runs inside the caller's transaction and returns
// SQLite's message when it fails. A new version of the schema is one more
// function in this list (and store_version one higher), and one more case in
// the migration test.
using store_migration = std::optional<std::string> (*)(sqlite3* db);
std::span<const store_migration> store_migrations();
