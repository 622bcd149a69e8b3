/*
 * Registers --store and the options that depend on it, binds their values to the caller's options
 * object, and ties them to other options by pairwise rules plus one callback run after parsing.
 * The rules look options up by name, and CLI11's get_option throws for a name not yet declared, so
 * whatever they name must be declared first. The bound object must outlive the parse, which writes
 * into it.
 */
#include "command_line/store_options.hpp"

namespace {

// The options that run copies or write a run's outputs: the store's own
// modes run none and write only the store.
constexpr const char* run_outputs[] = {"--copies",  "--cpus",   "--program", "--json",
                                       "--svg",     "--keep",   "--no-fill", "--repeat",
                                       "--collect", "--compare"};

// Given with none of the modes it belongs to.
void needs_one_of(const CLI::App& app, const char* name, std::initializer_list<const char*> modes) {
  if (!app.get_option(name)->count()) return;
  std::string list;
  for (const char* m : modes) {
    if (app.get_option(m)->count()) return;
    list += list.empty() ? m : std::string(" or ") + m;
  }
  // Reached only when no listed mode was given: for --alpha alone, list has become "--compare or
  // --regressions", and the error names both.
  throw CLI::RequiresError(name, list);
}

}  // namespace

void declare_store(CLI::App& app, options& o) {
  CLI::Option* store_opt = app.add_option(
      "--store", o.store,
      "Keep results in the SQLite database FILE (made when missing): a run's, or what "
      "--collect and --compare read; with --add, --history or --regressions, read it");
  CLI::Option* add_opt =
      app.add_option("--add", o.add,
                     "--store: import rate runs' --json files of either schema, checked as "
                     "--collect checks them; a run stored already is not added again")
          ->type_name("FILE...");
  CLI::Option* history_opt = app.add_flag(
      "--history", o.history, "--store: each host's runs over time, one line each, oldest first");
  CLI::Option* regressions_opt = app.add_flag(
      "--regressions", o.regressions,
      "--store: each host's latest run against its previous runs of the same processor, "
      "CPU count and sweep form (or --baseline), by --compare's test; lists only "
      "what changed; with --fail-below, a gate");
  app.add_option("--host", o.host, "--history, --regressions: of this host alone")
      ->type_name("HOST");
  CLI::Option* baseline_opt =
      app.add_option("--baseline", o.baseline,
                     "--regressions: set every host's latest run against this stored run, "
                     "named HOST@STARTED as --history shows it, or by a beginning of the start "
                     "that names one run (HOST@2027-01-02)")
          ->type_name("RUN");
  store_opt->type_name("FILE");
  // needs is one-way: --store may stand without a mode, but a mode without --store is refused.
  // excludes binds both ways, so the order on the command line does not matter.
  for (CLI::Option* mode : {add_opt, history_opt, regressions_opt}) {
    mode->needs(store_opt);
    for (const char* name : run_outputs) mode->excludes(app.get_option(name));
  }
  add_opt->excludes(history_opt)->excludes(regressions_opt);
  // --history and --regressions have a page; --add writes only the store.
  add_opt->excludes(app.get_option("--html"));
  history_opt->excludes(regressions_opt);
  // This brings in --store as well, since --regressions itself needs it.
  baseline_opt->needs(regressions_opt);
  // needs demands every option it is given, so "at least one of these" cannot be stated with it
  // and is checked here, once the counts are known.
  app.callback([&app] {
    needs_one_of(app, "--host", {"--history", "--regressions"});
    needs_one_of(app, "--alpha", {"--compare", "--regressions"});
    needs_one_of(app, "--fail-below", {"--compare", "--regressions", "--collect"});
  });
}
