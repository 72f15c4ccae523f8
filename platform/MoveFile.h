#pragma once
// Moving a file aside without losing another (Files.cpp). Any thread.

#include "platform/PlatformExport.h"

#include <string>

// Gives the file at from (a GBK path, as Files.h takes them) the name to, in
// the same folder or another of the same file system, never replacing a
// file already at to. Returns false (nothing moved) when from is missing,
// to is taken or the system refuses.
PLATFORM_EXPORT bool MoveFileNoReplace(const std::string& from, const std::string& to);
