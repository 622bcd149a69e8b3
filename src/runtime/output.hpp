#pragma once
#include <cstddef>

// Prepares standard output for raw writes: a write to a closed pipe must fail
// quietly instead of ending the process, and line ends must pass untranslated.
void init_output();

// Hands the bytes to standard output in one write (continued after a short
// write or an interruption). A failed write is ignored: the report has no
// error path.
void write_raw(const char* data, std::size_t size);

// The same for standard error, which only a run that is not normal writes.
void write_error(const char* data, std::size_t size);
