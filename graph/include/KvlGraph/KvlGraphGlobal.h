#pragma once

// Export macro and version of the KvlGraph library. The library is built with hidden default
// visibility: only what carries KVLGRAPH_EXPORT is part of its binary interface.

#define KVLGRAPH_VERSION_MAJOR 1
#define KVLGRAPH_VERSION_MINOR 0
#define KVLGRAPH_VERSION_PATCH 0
// 0xMMNNPP, comparable with KVLGRAPH_VERSION_CHECK(1, 0, 0)
#define KVLGRAPH_VERSION_CHECK(major, minor, patch) (((major) << 16) | ((minor) << 8) | (patch))
#define KVLGRAPH_VERSION KVLGRAPH_VERSION_CHECK(KVLGRAPH_VERSION_MAJOR, KVLGRAPH_VERSION_MINOR, KVLGRAPH_VERSION_PATCH)
#define KVLGRAPH_VERSION_STR "1.0.0"

// The same attribute serves building and using the library (ELF has no import decoration).
#define KVLGRAPH_EXPORT __attribute__((visibility("default")))

// The version the loaded library was built as (KVLGRAPH_VERSION_STR of the library, which may
// differ from the header a host was compiled against).
extern "C" KVLGRAPH_EXPORT const char* KvlGraphVersion();
