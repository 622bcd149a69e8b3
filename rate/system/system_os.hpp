#pragma once
#include <string>
#include <vector>

// What the rate run asks of the machine it runs on: which CPUs it may use,
// where programs are, what the terminal and the network call it. One half per
// system (system_posix.cpp, system_win32.cpp).

// The CPUs of this process's affinity mask, ascending.
std::vector<int> os_usable_cpus();

// The directory holding this executable, without a trailing separator; empty
// when the system cannot tell.
std::string os_self_dir();

// The benchmark's file name on this system ("relaxbench", "relaxbench.exe").
std::string os_program_file_name();

// Whether path names a regular file this process may execute.
bool os_is_executable(const std::string& path);

// The first directory of PATH holding an executable file of this name, joined
// with it; empty when there is none.
std::string os_find_on_path(const std::string& name);

// Whether standard error is a terminal (the progress line goes there only).
bool os_stderr_is_terminal();

// This machine's name as the network knows it (a cluster node's name); empty
// when the system cannot tell.
std::string os_host_name();
