#include "command_line/store_options.hpp"

#include <string_view>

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
  CLI::Option* accept_opt =
      app.add_option("--accept", o.accept,
                     "--store: make each run its host's reference, which --regressions judges "
                     "its later runs against until it is moved: a rate run's --json FILE "
                     "(stored as --add stores it) or a stored run named HOST@STARTED as "
                     "--history shows it")
          ->type_name("FILE|RUN...");
  CLI::Option* history_opt = app.add_flag(
      "--history", o.history, "--store: each host's runs over time, one line each, oldest first");
  CLI::Option* regressions_opt =
      app.add_flag("--regressions", o.regressions,
                   "--store: each host's latest run against its reference (--accept), else its "
                   "previous runs of the same processor, CPU count and sweep form, or "
                   "--baseline, by --compare's test; lists only what changed; with "
                   "--fail-below, a gate; --json FILE: the verdicts for scripts");
  app.add_option("--host", o.host,
                 "--history, --regressions: of this host alone; --health: the node to judge "
                 "(default: this host's short name)")
      ->type_name("HOST");
  CLI::Option* health_opt =
      app.add_option("--health", o.health,
                     "A node's health check: judge this node (or --host) by the drain list FILE "
                     "that --drain wrote; prints nothing, exit 0 when it is not named, else "
                     "prints ERROR: relaxbench: REASON, exit 1. Runs no copy")
          ->type_name("FILE");
  CLI::Option* baseline_opt =
      app.add_option("--baseline", o.baseline,
                     "--regressions: set every host's latest run against this stored run, "
                     "named HOST@STARTED as --history shows it, or by a beginning of the start "
                     "that names one run (HOST@2027-01-02)")
          ->type_name("RUN");
  store_opt->type_name("FILE");
  for (CLI::Option* mode : {add_opt, history_opt, regressions_opt, accept_opt}) {
    mode->needs(store_opt);
    for (const char* name : run_outputs)
      // The regressions' verdicts go to scripts as JSON.
      if (mode != regressions_opt || std::string_view(name) != "--json")
        mode->excludes(app.get_option(name));
  }
  accept_opt->excludes(add_opt)->excludes(history_opt)->excludes(regressions_opt);
  accept_opt->excludes(app.get_option("--html"));
  add_opt->excludes(history_opt)->excludes(regressions_opt);
  // --history and --regressions have a page; --add writes only the store.
  add_opt->excludes(app.get_option("--html"));
  history_opt->excludes(regressions_opt);
  baseline_opt->needs(regressions_opt);
  // The health check reads its one file and nothing else.
  for (const char* name : run_outputs) health_opt->excludes(app.get_option(name));
  for (CLI::Option* other :
       {store_opt, add_opt, history_opt, regressions_opt, app.get_option("--html")})
    health_opt->excludes(other);
  app.callback([&app] {
    needs_one_of(app, "--host", {"--history", "--regressions", "--health"});
    needs_one_of(app, "--alpha", {"--compare", "--regressions"});
    needs_one_of(app, "--fail-below", {"--compare", "--regressions", "--collect"});
  });
}
