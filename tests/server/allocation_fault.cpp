#include "allocation_fault.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> armedAt{0};

// Whether this allocation is the one to fail; disarms when it is.
bool failNow(std::size_t size) {
  std::size_t limit = armedAt.load();
  return limit != 0 && size >= limit && armedAt.compare_exchange_strong(limit, 0);
}

void* allocate(std::size_t size) {
  if (failNow(size)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept {
  if (failNow(size)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void failNextAllocation(std::size_t bytes) { armedAt = bytes; }

// Every form that pairs with another, so that nothing allocated by one allocator is freed by
// another (the sanitizers check that). The aligned forms stay the runtime's, as a pair.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
