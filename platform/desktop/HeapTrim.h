#pragma once
// What decides whether TrimWorkingSet (Forms.h) gives the heap back: its
// cost is one madvise per free run of pages in every arena, whatever that
// returns, so it runs only when a page's work freed enough to be worth a
// turn of the loop.

#include <cstddef>

#include "platform/PlatformExport.h"

// The trim is skipped unless the heap holds at least this much more free
// than right after the last trim (nothing before the first).
constexpr std::size_t kTrimWorthBytes = std::size_t{8} << 20;
// For tests: replaces the reading of the bytes the heap holds free (nullptr
// restores it). Main thread only.
PLATFORM_EXPORT void SetHeapFreeReader(std::size_t (*reader)());
