#pragma once
#include <cstddef>

// Memory straight from the system, never reused by the allocator: a grid
// placed there is first touched by the thread that fills it, on every run.

// size bytes at a page boundary, not yet touched; null if the system has no
// such memory to give.
void* map_pages(std::size_t size);

// Gives back what map_pages gave.
void unmap_pages(void* p, std::size_t size);
