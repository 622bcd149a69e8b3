// The store itself: a run kept once, a host's history, the stores it
// refuses, writes that fail midway (a full disk, a crash) and the schema's
// migrations.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "compare/statistics.hpp"
#include "scratch_dir.hpp"
#include "store/store.hpp"
#include "store/store_read.hpp"
#include "store/store_run.hpp"
#include "store/store_schema.hpp"
#include "store/store_write.hpp"
#include "store_fixture.hpp"

namespace {

// A VFS over the default one whose writes fail (a full disk) or end the
// process (a crash) once a number of them have gone through, or that opens
// the database read-only (as the system would a file it may not write).
namespace fault {
enum class kind { none, full, crash, read_only };
// This state is global: connections opened through the VFS share it, and write looks at it at each
// call, so a change takes effect on files already open. It outlives a test, which is why tests set
// it back to none once they are done with a fault.
kind how = kind::none;
int writes_left = 0;
sqlite3_vfs* real = nullptr;
sqlite3_vfs vfs;
sqlite3_io_methods methods;

// SQLite allocates szOsFile bytes for a file and hands over their address as a sqlite3_file. base
// must therefore stay the first member, and the default VFS's own file object lies directly behind
// this struct, where inner() finds it.
struct file {
  sqlite3_file base;
  sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
sqlite3_file* inner(sqlite3_file* f) { return reinterpret_cast<file*>(f)->inner(); }

// The count is of calls, not bytes, and runs over the database and its journal together. With
// writes_left 2, two writes pass and the third fails. The count then stays at 0, so later writes
// fail as well, among them those a rollback would need.
int write(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
  if (how == kind::full || how == kind::crash) {
    if (writes_left == 0) {
      // _exit runs no destructors and no exit handlers, so SQLite can neither roll back nor close
      // its files, as in a real crash. The parent process checks for the status 9.
      if (how == kind::crash) _exit(9);
      return SQLITE_FULL;
    }
    --writes_left;
  }
  return inner(f)->pMethods->xWrite(inner(f), data, n, at);
}

int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
  // Just the main database loses its write flags; a journal is opened with the flags SQLite asked
  // for. The create flag goes too, since SQLite does not allow it together with read-only.
  if (how == kind::read_only && (flags & SQLITE_OPEN_MAIN_DB))
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  // SQLite calls xClose on a file whose pMethods is set, even if its open failed. It must stay
  // null until the file underneath is open.
  f->pMethods = nullptr;
  const int rc = real->xOpen(real, name, inner(f), flags, out);
  if (rc != SQLITE_OK || !inner(f)->pMethods) return rc;
  // The methods of the files underneath, all but the write passed on.
  static bool made = false;
  // One table serves all files of this VFS, so it is filled at the first successful open. Its
  // entries look up the inner file's methods at each call and do not depend on which file came
  // first.
  if (!made) {
    const sqlite3_io_methods* m = inner(f)->pMethods;
    methods = {};
    // Version 1 tells SQLite that the shared-memory and memory-mapping methods are absent, so the
    // later fields of the table may stay null.
    methods.iVersion = 1;
    methods.xClose = [](sqlite3_file* g) { return inner(g)->pMethods->xClose(inner(g)); };
    methods.xRead = [](sqlite3_file* g, void* d, int n, sqlite3_int64 at) {
      return inner(g)->pMethods->xRead(inner(g), d, n, at);
    };
    methods.xWrite = write;
    methods.xTruncate = [](sqlite3_file* g, sqlite3_int64 n) {
      return inner(g)->pMethods->xTruncate(inner(g), n);
    };
    methods.xSync = [](sqlite3_file* g, int fl) { return inner(g)->pMethods->xSync(inner(g), fl); };
    methods.xFileSize = [](sqlite3_file* g, sqlite3_int64* n) {
      return inner(g)->pMethods->xFileSize(inner(g), n);
    };
    methods.xLock = [](sqlite3_file* g, int l) { return inner(g)->pMethods->xLock(inner(g), l); };
    methods.xUnlock = [](sqlite3_file* g, int l) {
      return inner(g)->pMethods->xUnlock(inner(g), l);
    };
    methods.xCheckReservedLock = [](sqlite3_file* g, int* r) {
      return inner(g)->pMethods->xCheckReservedLock(inner(g), r);
    };
    methods.xFileControl = [](sqlite3_file* g, int op, void* a) {
      return inner(g)->pMethods->xFileControl(inner(g), op, a);
    };
    methods.xSectorSize = [](sqlite3_file* g) { return inner(g)->pMethods->xSectorSize(inner(g)); };
    methods.xDeviceCharacteristics = [](sqlite3_file* g) {
      return inner(g)->pMethods->xDeviceCharacteristics(inner(g));
    };
    (void)m;
    made = true;
  }
  f->pMethods = &methods;
  return rc;
}

// real doubles as the mark that the VFS is registered, so further calls do nothing. The copy keeps
// the default VFS's other functions, such as deleting a file, and those are not counted as writes.
void install() {
  if (real) return;
  real = sqlite3_vfs_find(nullptr);
  vfs = *real;
  vfs.zName = "fault";
  // Room for both objects: this wrapper and, behind it, the file object of the default VFS. With
  // less, the inner open would write past the memory SQLite allocated.
  vfs.szOsFile = static_cast<int>(sizeof(file)) + real->szOsFile;
  vfs.xOpen = open;
  // The 0 keeps it from becoming the default VFS: a store opened without naming "fault" meets no
  // fault, whatever how says.
  sqlite3_vfs_register(&vfs, 0);
}

// Sets the shared fault as well as returning the settings, so it is called right where the store
// is opened. Writes made earlier in the test do not use up the count.
store_settings settings(kind k, int writes = 0) {
  install();
  how = k;
  writes_left = writes;
  return {.wait_ms = 50, .vfs = std::string("fault")};
}
}  // namespace fault

// A refusal is recorded as a test failure, but the test goes on and gets a null pointer, so
// callers that use the store should check it first.
std::unique_ptr<store> open_ok(const std::string& path, store_access a = store_access::write,
                               const store_settings& s = {}) {
  auto o = open_store(path, a, s);
  if (auto* e = std::get_if<std::string>(&o)) ADD_FAILURE() << *e;
  return o.index() == 0 ? std::move(std::get<0>(o)) : nullptr;
}

// The input keeps the address of the run, so r must outlive the add_runs call. Callers hold their
// runs in named variables or in a vector; a temporary would leave the pointer dangling.
store_input input(const rate_results& r, const std::string& host) {
  store_input in;
  in.run = &r;
  in.host = host;
  in.source = host + ".json";
  in.warnings = {{"a warning of " + host}};
  return in;
}

// Flattens the runs of the hosts into one list, in the order for_each_host gives them. A run from
// timed_run has a single step and comes out as one entry, which lets the tests compare the size
// with a number of runs.
std::vector<history_entry> history_of(const store& s, const std::optional<std::string>& host) {
  std::vector<history_entry> out;
  auto e = for_each_host(s, host, [&](const std::vector<stored_run>& runs) {
    for (const stored_run& r : runs)
      for (const history_entry& h : history_entries(r)) out.push_back(h);
  });
  if (e) ADD_FAILURE() << *e;
  return out;
}

// Opens the store afresh with the default VFS, so it shows what is in the file and not what an
// open writer still holds. If the open fails, the list is empty and the failure is already
// recorded.
std::vector<history_entry> history(const std::string& path,
                                   const std::optional<std::string>& host = std::nullopt) {
  auto s = open_ok(path, store_access::read);
  if (!s) return {};
  return history_of(*s, host);
}

// A store of one host's two runs, as the refusal and fault tests start from.
std::string two_runs(const scratch& s) {
  const std::string path = s.path("store.db");
  // This connection closes when the function returns, so callers get a file that no one has open
  // and can take its bytes.
  auto db = open_ok(path);
  const rate_results a = timed_run("n1", "2027-01-01T10:00:00Z", {100, 110, 105});
  const rate_results b = timed_run("n1", "2027-01-02T10:00:00Z", {101, 111, 106});
  EXPECT_EQ(std::get<store_added>(add_runs(*db, {input(a, "n1"), input(b, "n1")})).count(), 2u);
  return path;
}

TEST(Store, ARunIsStoredOnceByItsContent) {
  scratch s;
  const std::string path = s.path("store.db");
  auto db = open_ok(path);
  ASSERT_TRUE(db);
  const rate_results a = timed_run("n1", "2027-01-01T10:00:00Z", {100, 110, 105});
  rate_results same = a;
  // One repeat's sum other: its copies' rates with it, as a run makes them.
  const rate_results other_figure = timed_run("n1", "2027-01-01T10:00:00Z", {100, 110, 106});
  // The same figures at another start: the time of a run is part of what tells it from others.
  rate_results other_time = a;
  other_time.provenance->started = "2027-01-01T11:00:00Z";
  auto first = add_runs(*db, {input(a, "n1")});
  ASSERT_EQ(first.index(), 0u) << std::get<1>(first);
  EXPECT_EQ(std::get<store_added>(first).added, std::vector<bool>{true});
  // Again, within one write and in a later one: the copy adds nothing.
  auto again = add_runs(*db, {input(same, "n1"), input(other_figure, "n1"),
                              input(other_figure, "n1"), input(other_time, "n1"), input(a, "n2")});
  ASSERT_EQ(again.index(), 0u);
  // In order: same equals the stored a; other_figure is new; its second copy is found within the
  // same write; other_time is new; and a is new again under the host n2. Three are added to the
  // one before, hence the 4 entries below.
  EXPECT_EQ(std::get<store_added>(again).added,
            (std::vector<bool>{false, true, false, true, true}));
  db.reset();
  EXPECT_EQ(history(path).size(), 4u);
}

TEST(Store, HistoryIsEachHostsRunsOldestFirstWithTheirFigures) {
  scratch s;
  const std::string path = s.path("store.db");
  auto db = open_ok(path);
  ASSERT_TRUE(db);
  const rate_results late = timed_run("n1", "2027-01-03T00:00:00Z", {90, 100, 95, 80});
  const rate_results early = timed_run("n1", "2027-01-01T00:00:00Z", {100, 100, 100});
  const rate_results undated = timed_run("n1", std::nullopt, {70});
  const rate_results other = timed_run("n0", "2027-01-02T00:00:00Z", {50, 60});
  ASSERT_EQ(add_runs(*db, {input(late, "n1"), input(early, "n1"), input(undated, "n1"),
                           input(other, "n0")})
                .index(),
            0u);
  db.reset();
  const std::vector<history_entry> all = history(path);
  ASSERT_EQ(all.size(), 4u);
  // n0 was added last but is listed first: the order goes by host before it goes by start.
  EXPECT_EQ(all[0].host, "n0");
  EXPECT_EQ(all[1].started, "");  // from before provenance: first
  EXPECT_EQ(all[2].started, "2027-01-01T00:00:00Z");
  EXPECT_EQ(all[3].started, "2027-01-03T00:00:00Z");
  const history_entry& e = all[3];
  EXPECT_EQ(e.host, "n1");
  EXPECT_EQ(e.sweep_form, "exact/avx2");
  EXPECT_EQ(e.copies, 2);
  EXPECT_EQ(e.fill, true);
  EXPECT_EQ(e.repeats, 4u);
  EXPECT_EQ(e.median, median({90, 100, 95, 80}));
  // The sums were given as 90, 100, 95, 80, so low and high must be found among them and cannot be
  // the first and the last.
  EXPECT_EQ(e.low, 80);
  EXPECT_EQ(e.high, 100);
  ASSERT_TRUE(e.spread);
  EXPECT_DOUBLE_EQ(*e.spread, robust_spread({90, 100, 95, 80}));
  EXPECT_EQ(e.warnings, std::vector<std::string>{"a warning of n1"});
  EXPECT_FALSE(all[1].sweep_form);
  EXPECT_FALSE(all[1].spread);  // one sum
  EXPECT_EQ(all[1].median, 70);
  EXPECT_EQ(history(path, "n0").size(), 1u);
  EXPECT_TRUE(history(path, "nobody").empty());
}

// The file's bytes, and that it still opens and reads as it did.
struct snapshot {
  // A directory has no bytes to read, so a fixed text stands for it. Two snapshots of one path are
  // equal if it is still a directory or still has the same bytes.
  std::optional<std::string> bytes;
  explicit snapshot(const std::string& path)
      : bytes(std::filesystem::is_directory(path) ? std::optional<std::string>("a directory")
                                                  : read_file(path)) {}
};

TEST(Store, StoresItCannotUseAreRefusedAndLeftUnchanged) {
  struct refusal {
    const char* name;
    std::function<void(const std::string& path)> make;  // from a store of two runs
    store_access access;
    std::string said;
  };
  // Goes to SQLite directly, past the store's own code, to make states that code would not write.
  // The ASSERT inside leaves just this lambda, not the test.
  const auto sql = [](const std::string& path, const std::string& text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  const std::vector<refusal> cases = {
      {"text", [](const std::string& p) { ASSERT_FALSE(write_file(p, std::string(4096, 'x'))); },
       store_access::write, "is not an SQLite database"},
      {"other database",
       [&](const std::string& p) {
         // The store is removed first so that the new database carries none of its marks.
         std::filesystem::remove(p);
         sql(p, "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
       },
       store_access::write, "is an SQLite database but not a relaxbench-rate store"},
      {"newer",
       [&](const std::string& p) {
         sql(p, "PRAGMA user_version = " + std::to_string(store_version + 1));
       },
       store_access::write,
       "is not a store of a version this program knows (version " +
           std::to_string(store_version + 1) + "; "},
      {"newer, read", [&](const std::string& p) { sql(p, "PRAGMA user_version = 9"); },
       store_access::read, "(version 9;"},
      // What no migration writes: the write must not index its steps by it.
      {"negative", [&](const std::string& p) { sql(p, "PRAGMA user_version = -1"); },
       store_access::write, "is not a store of a version this program knows (version -1;"},
      {"least, read", [&](const std::string& p) { sql(p, "PRAGMA user_version = -2147483648"); },
       store_access::read, "is not a store of a version this program knows (version -2147483648;"},
      {"zero", [&](const std::string& p) { sql(p, "PRAGMA user_version = 0"); },
       store_access::write, "is not a store of a version this program knows (version 0;"},
      {"damaged",
       [](const std::string& p) {
         // The pages after the header (the schema's and the tables'):
         // garbage.
         std::string bytes = *read_file(p);
         // The first 100 bytes are SQLite's header, which also holds the application id and the
         // user version. Left whole, they let the file pass as a store, so that the damage itself
         // is what gets reported. Byte 100 becomes the low byte of 700, which is 188.
         for (std::size_t k = 100; k < bytes.size() && k < 100 + 3000; ++k)
           bytes[k] = static_cast<char>(k * 7);
         ASSERT_FALSE(write_file(p, bytes));
       },
       store_access::write, "damaged"},
      {"directory",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       store_access::write, "is a directory"},
      {"missing, read", [](const std::string& p) { std::filesystem::remove(p); },
       store_access::read, "does not exist"},
  };
  for (const refusal& c : cases) {
    // Each case gets its own directory and store, so what one case does to its file cannot reach
    // the next.
    scratch s;
    const std::string path = two_runs(s);
    c.make(path);
    // Taken after make, since it is the unusable file, not the good store before it, that the
    // refused open must leave alone.
    const snapshot before(path);
    auto o = open_store(path, c.access, {.wait_ms = 50, .vfs = std::nullopt});
    ASSERT_EQ(o.index(), 1u) << c.name;
    EXPECT_NE(std::get<1>(o).find(c.said), std::string::npos) << c.name << ": " << std::get<1>(o);
    EXPECT_EQ(snapshot(path).bytes, before.bytes) << c.name;
  }
}

TEST(Store, AReadOnlyStoreIsReadButNotWritten) {
  scratch s;
  const std::string path = two_runs(s);
  const snapshot before(path);
  // The refusal is expected from the open itself, before a run is offered; a reader under the same
  // fault must still get in.
  auto o = open_store(path, store_access::write, fault::settings(fault::kind::read_only));
  ASSERT_EQ(o.index(), 1u);
  EXPECT_NE(std::get<1>(o).find("cannot be written: it is read-only"), std::string::npos)
      << std::get<1>(o);
  auto r = open_store(path, store_access::read, fault::settings(fault::kind::read_only));
  ASSERT_EQ(r.index(), 0u);
  EXPECT_EQ(history_of(*std::get<0>(r), std::nullopt).size(), 2u);
  fault::how = fault::kind::none;
  EXPECT_EQ(snapshot(path).bytes, before.bytes);
}

TEST(Store, ASecondWriterIsRefusedWhileTheFirstHoldsTheStore) {
  scratch s;
  const std::string path = two_runs(s);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, without a change to write. Readers are still let
  // in, so the open below succeeds and the refusal comes from add_runs.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The other connection does not let go during the call, so the writer waits its time out in
  // full; 50 ms keeps the test short.
  auto db = open_ok(path, store_access::write, {.wait_ms = 50, .vfs = std::nullopt});
  ASSERT_TRUE(db);
  const rate_results c = timed_run("n1", "2027-01-05T10:00:00Z", {1, 2, 3});
  auto added = add_runs(*db, {input(c, "n1")});
  ASSERT_EQ(added.index(), 1u);
  EXPECT_NE(std::get<1>(added).find("is locked by another writer"), std::string::npos)
      << std::get<1>(added);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  db.reset();
  EXPECT_EQ(history(path).size(), 2u);
}

// Three runs more, each of many rows: enough writes to fail in the middle.
std::vector<rate_results> more_runs() {
  std::vector<rate_results> runs;
  // Gives n0, n1 and n2 a run each, started on 3, 4 and 5 January. These starts are later than
  // those in two_runs, so none counts as stored already.
  for (int k = 0; k < 3; ++k)
    runs.push_back(timed_run("n" + std::to_string(k),
                             "2027-01-0" + std::to_string(k + 3) + "T00:00:00Z",
                             std::vector<double>(40, 100.0 + k)));
  return runs;
}

std::vector<store_input> inputs_of(const std::vector<rate_results>& runs) {
  std::vector<store_input> in;
  for (const rate_results& r : runs) in.push_back(input(r, *r.host));
  return in;
}

// The store reopened as any later program would open it (which finishes
// what a crash left), and read back whole.
void expect_as_before(const std::string& path, const snapshot& before, const std::string& what) {
  fault::how = fault::kind::none;
  // A reader first: it plays back what a crashed writer left.
  EXPECT_EQ(history(path).size(), 2u) << what;
  auto db = open_ok(path);
  ASSERT_TRUE(db) << what;
  db.reset();
  EXPECT_EQ(history(path).size(), 2u) << what;
  // The bytes are compared last: until an opener has played the journal back, the file may hold
  // pages of the unfinished write.
  EXPECT_EQ(snapshot(path).bytes, before.bytes) << what;
}

TEST(Store, AWriteThatFailsMidwayLeavesTheStoreAsItWas) {
  const std::vector<rate_results> runs = more_runs();
  bool went_through = false;
  int failed = 0;
  // Each round starts from a new store and lets three writes more through than the last: 0, 3, 6
  // and so on, up to the first round in which the whole write succeeds.
  for (int writes = 0; writes < 400 && !went_through; writes += 3) {
    scratch s;
    const std::string path = two_runs(s);
    const snapshot before(path);
    auto db = open_ok(path, store_access::write, fault::settings(fault::kind::full, writes));
    // Must hold with 0 writes left too: opening a store that is up to date writes nothing, so the
    // fault falls in add_runs.
    ASSERT_TRUE(db);
    auto added = add_runs(*db, inputs_of(runs));
    // Closed while the fault still holds, so whatever the failed write could not undo is left for
    // the next opener.
    db.reset();
    if (added.index() == 0) {
      went_through = true;
      fault::how = fault::kind::none;
      EXPECT_EQ(history(s.path("store.db")).size(), 2u + runs.size());
      continue;
    }
    ++failed;
    EXPECT_NE(std::get<1>(added).find("the disk is full"), std::string::npos) << std::get<1>(added);
    expect_as_before(path, before, "full after " + std::to_string(writes) + " writes");
  }
  EXPECT_TRUE(went_through) << "the write never got through: the fault came too early";
  // At least four rounds must fail, so the fault has struck after 0, 3, 6 and 9 writes and not
  // just at the very start.
  EXPECT_GT(failed, 3) << "the write went through before a fault met it";
}

TEST(Store, ACrashMidwayLeavesTheStoreAsItWas) {
  const std::vector<rate_results> runs = more_runs();
  for (int writes : {0, 1, 2, 5, 9, 20}) {
    scratch s;
    const std::string path = two_runs(s);
    const snapshot before(path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The fault is set in the child, after the fork, so the parent's copy of the shared state is
      // not touched.
      auto o = open_store(path, store_access::write, fault::settings(fault::kind::crash, writes));
      if (o.index() == 0) add_runs(*std::get<0>(o), inputs_of(runs));
      // Reached if no write hit the fault; the parent then sees 0 in place of 9. Returning instead
      // would let the child run on through the tests and remove the scratch directory the parent
      // still needs.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9) << "no crash after " << writes << " writes";
    expect_as_before(path, before, "crash after " + std::to_string(writes) + " writes");
  }
}

// A writer that crashed left a journal a reader cannot play back where it
// may not write: the store is not refused as "read-only" but for the
// journal, which any writer plays back.
TEST(Store, AJournalLeftOnAReadOnlyStoreIsNamed) {
  const std::vector<rate_results> runs = more_runs();
  int named = 0;
  // A crash after more and more writes: at first the journal is not hot yet
  // (the store's pages untouched) and the store reads as before.
  for (int writes = 0; writes < 200 && named < 3; writes += 4) {
    scratch s;
    const std::string path = two_runs(s);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto o = open_store(path, store_access::write, fault::settings(fault::kind::crash, writes));
      if (o.index() == 0) add_runs(*std::get<0>(o), inputs_of(runs));
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WEXITSTATUS(status) != 9) break;  // the write went through
    auto r = open_store(path, store_access::read, fault::settings(fault::kind::read_only));
    // The journal may be met when the store is opened or not until its first read, so an error
    // from either is taken as the reader's answer.
    std::optional<std::string> said = r.index() == 1 ? std::optional(std::get<1>(r)) : std::nullopt;
    std::size_t read = 0;
    if (!said)
      said = for_each_host(*std::get<0>(r), std::nullopt,
                           [&](const std::vector<stored_run>& h) { read += h.size(); });
    fault::how = fault::kind::none;
    // No error means the crash came before the store's pages were touched: both runs must be
    // there, and the next round allows four writes more.
    if (!said) {
      EXPECT_EQ(read, 2u) << writes;
      continue;
    }
    ++named;
    EXPECT_NE(said->find("an interrupted write left a journal that a writer must play back first"),
              std::string::npos)
        << *said;
    EXPECT_EQ(history(path).size(), 2u) << writes;  // a reader that may write plays it back
  }
  EXPECT_GT(named, 0) << "no crash left a journal the read-only reader met";
}

// A store of each earlier version, as its migrations made it, is brought to
// this version when opened for a write. Version 0 is the empty database;
// there is no released version before 1. A later version's case: a store
// of version 1 with a run, the run still there afterwards.
TEST(Store, EachEarlierVersionIsBroughtUpToDate) {
  for (int version = 0; version < store_version; ++version) {
    scratch s;
    const std::string path = s.path("old.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Migration v takes a store from version v to v + 1, so running the first ones builds a store
    // as that version left it. For version 0 none runs.
    for (int v = 0; v < version; ++v)
      ASSERT_FALSE(store_migrations()[static_cast<std::size_t>(v)](db));
    // The migrations are run here without the store's own code, so the application id and version
    // must be set by hand. Without them the file would be taken for some other database.
    if (version > 0) {
      const std::string marks = "PRAGMA application_id = " + std::to_string(store_application_id) +
                                "; PRAGMA user_version = " + std::to_string(version);
      ASSERT_EQ(sqlite3_exec(db, marks.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(db);
    auto opened = open_ok(path);
    ASSERT_TRUE(opened);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(opened->db(), "PRAGMA user_version", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(q, 0), store_version) << "from version " << version;
    sqlite3_finalize(q);
    // The version number alone does not show that the tables fit, so a run is written to the
    // migrated store as well.
    const rate_results r = timed_run("n1", "2027-01-01T00:00:00Z", {1, 2, 3});
    EXPECT_EQ(add_runs(*opened, {input(r, "n1")}).index(), 0u);
  }
  // One migration for each version: raising store_version without adding its step, or the reverse,
  // fails here.
  EXPECT_EQ(store_migrations().size(), static_cast<std::size_t>(store_version));
}

}  // namespace
