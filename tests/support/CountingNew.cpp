/*
 * Backs the global new and delete with malloc and free, tallying requests, even ones that then
 * fail, while the flag is set.
 */
#include "CountingNew.h"

#include <cstdlib>
#include <new>

namespace orv::test {
// Constant-initialized, so allocations made by other files' static constructors already find valid
// values.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace orv::test

namespace {
void* Allocate(std::size_t size) {
    if (orv::test::counting) ++orv::test::allocations;
    // malloc(0) may return null, which would throw here, so zero bytes become one.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* AllocateNoThrow(std::size_t size) noexcept {
    if (orv::test::counting) ++orv::test::allocations;
    return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
// Must stay free, since each new above hands out malloc memory.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
