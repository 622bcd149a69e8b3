#pragma once
#include <string>

#include "results/verdicts.hpp"

// The prefix of every reason a drain line gives, so that a later resume can
// touch only the nodes drained this way.
constexpr const char* drain_prefix = "relaxbench: ";

// A drain line's fixed parts, which the health check reads back: the
// command before the node's name, the fields between it and the reason.
constexpr const char* drain_command = "scontrol update NodeName=";
constexpr const char* drain_fields = " State=DRAIN Reason=\"";

// A drain list: one "scontrol update NodeName=N State=DRAIN Reason=\"...\""
// line per node a verdict acts on (slow, slow against its reference, failed,
// missing), for an administrator to read or pipe to a shell; nothing else is
// a command. A name a shell could take for more than a word is quoted; one
// holding a control character cannot be written on one line and is left as
// a comment, as is a collect with nothing to drain.
std::string drain_text(const collect_verdicts& v);
