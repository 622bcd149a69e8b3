#pragma once
#include <CLI/CLI.hpp>

#include "command_line/options.hpp"

// What --collect decides of its nodes and writes for a site to act on
// (--expect, --drain) and the metrics of a run or a collect (--prom),
// declared after every other option, whose rules they refer to by name.
void declare_verdict_options(CLI::App& app, options& o);
