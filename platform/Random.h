#pragma once
// Random bytes from the operating system's generator, fit for keys and
// padding. Any thread.

#include "platform/PlatformExport.h"

#include <cstddef>

// Fills the n bytes at p; false when the system's generator fails.
PLATFORM_EXPORT bool FillRandomBytes(void* p, std::size_t n);
