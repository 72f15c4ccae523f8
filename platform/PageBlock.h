#pragma once
// Blocks of whole pages straight from the system, for byte buffers that grow
// to megabytes: such a block goes back to the system as soon as it is freed
// instead of lingering in the heap, and a grown block moves by remapping its
// pages instead of copying its bytes.
//
// No state is kept; any thread, each block used by one thread at a time.

#include "platform/PlatformExport.h"

#include <cstddef>

// The system's page size (4096 when it cannot be asked).
PLATFORM_EXPORT std::size_t PageSize();

// A block of at least size bytes (size > 0), zero-filled. Throws
// std::bad_alloc when the system refuses it.
PLATFORM_EXPORT void* AllocatePages(std::size_t size);
// Resizes the block of oldSize bytes to newSize (> 0) bytes, keeping the
// first min(oldSize, newSize) bytes; the block may move. Throws
// std::bad_alloc when the system refuses, and the block is then unchanged.
PLATFORM_EXPORT void* ResizePages(void* block, std::size_t oldSize, std::size_t newSize);
// Gives the block of size bytes back to the system; null does nothing.
PLATFORM_EXPORT void FreePages(void* block, std::size_t size);
