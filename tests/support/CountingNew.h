#pragma once
// Counts every operator new of the program while counting is on. A test program that links
// CountingNew.cpp replaces the global allocation functions with counting ones.
#include <atomic>

namespace orv::test {
extern std::atomic<bool> counting;
extern std::atomic<long> allocations;
}  // namespace orv::test
