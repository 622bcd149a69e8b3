#pragma once
#include <CLI/CLI.hpp>

#include "command_line/options.hpp"

// The store's options (--store and the modes that read it), declared after
// every other option, whose rules they refer to by name.
void declare_store(CLI::App& app, options& o);
