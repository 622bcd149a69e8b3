/*
 * Gets zero-filled pages from mmap and turns MAP_FAILED, its failure value, into null.
 */
#include <sys/mman.h>

#include "pages.hpp"

void* map_pages(std::size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void unmap_pages(void* p, std::size_t size) {
  if (p) ::munmap(p, size);
}
