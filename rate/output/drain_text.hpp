#pragma once
#include <string>

#include "results/verdicts.hpp"

// The prefix of every reason a drain line gives, so that a later resume can
// touch only the nodes drained this way.
constexpr const char* drain_prefix = "relaxbench: ";

// A drain list: one "scontrol update NodeName=N State=DRAIN Reason=\"...\""
// line per node a verdict acts on (slow, slow against its reference, failed,
// missing), for an administrator to read or pipe to a shell; nothing else is
// a command. A name a shell could take for more than a word is quoted; one
// holding a control character cannot be written on one line and is left as
// a comment, as is a collect with nothing to drain.
std::string drain_text(const collect_verdicts& v);
