#pragma once
#include "command_line/options.hpp"
#include "command_line/plan.hpp"
#include "run/mode_steps.hpp"

// Runs the plan's steps in order, each o.repeat times, printing each step's
// row as it ends (the repeat of median sum, all the sums beside it) and its
// failed copies' messages on standard error; keeps the counted copies'
// reports, writes the JSON and the chart as the options ask. Status 0, or 1
// when a step failed, or 2 when an output file could not be written, or
// 128 + the signal when interrupted (the interrupt is said on standard
// error and the steps that finished are saved, marked as interrupted). With
// "--json -" standard output carries the JSON alone and the table goes to
// standard error.
int run_rate(const plan& p, const options& o, const rate_io& io);
