#pragma once
// Files and folders of the program.

#include <string>
#include <string_view>

// Replaces the file at path with exactly bytes: writes a temporary file in the
// same folder, flushes it and renames it over path, so that a reader sees the
// old file or the new one, never a mix. Returns false (and leaves path as it
// was) when any step fails. Any thread.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);
