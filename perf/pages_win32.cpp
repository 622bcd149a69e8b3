/*
 * Gets pages from VirtualAlloc; MEM_RELEASE requires size 0, so unmap_pages ignores its size.
 */
#include <windows.h>

#include "pages.hpp"

void* map_pages(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_pages(void* p, std::size_t) {
  if (p) VirtualFree(p, 0, MEM_RELEASE);
}
