#pragma once
#include <vector>

// Binding the benchmark's threads to CPUs, where the system allows it.

// The CPUs this process may run on, lowest first; empty where the system
// does not say.
std::vector<int> usable_cpus();

// Binds the calling thread to one CPU of usable_cpus(); false where that is
// not possible.
bool pin_thread(int cpu);

// Lets the calling thread run on every CPU of cpus again.
void unpin_thread(const std::vector<int>& cpus);
