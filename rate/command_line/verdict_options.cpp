/*
 * Adds the options for node verdicts and metrics and limits where they may be used: two work only
 * with --collect, the third is barred from four modes. The rules find those modes by name, so
 * declare_store has to run first on the same app, or get_option throws.
 */
#include "command_line/verdict_options.hpp"

void declare_verdict_options(CLI::App& app, options& o) {
  CLI::Option* collect_opt = app.get_option("--collect");
  CLI::Option* expect_opt =
      app.add_option("--expect", o.expect,
                     "--collect of nodes: the nodes that should have a file, as Slurm writes them "
                     "(node[01-50,60]), or a file of such names (a LIST holding a /, as Slurm "
                     "takes one); each with no file is named missing")
          ->type_name("LIST");
  CLI::Option* drain_opt =
      app.add_option("--drain", o.drain,
                     "--collect of nodes: write FILE, one 'scontrol update NodeName=N State=DRAIN "
                     "Reason=\"relaxbench: ...\"' line per node slow, failed or missing; never run "
                     "by relaxbench-rate")
          ->type_name("FILE");
  CLI::Option* prom_opt =
      app.add_option("--prom", o.prom,
                     "A run or --collect: write FILE of metrics for Prometheus's textfile "
                     "collector (each node's sum, copies, fill, last run time, verdict)")
          ->type_name("FILE");
  // Since --add, --history and --regressions exclude --collect, this also keeps --expect and
  // --drain out of those modes without further rules.
  expect_opt->needs(collect_opt);
  drain_opt->needs(collect_opt);
  // The store's modes and --compare judge no node of their own.
  for (const char* mode : {"--compare", "--add", "--history", "--regressions"})
    prom_opt->excludes(app.get_option(mode));
}
