#pragma once
// Where the local pages live: the program's folder followed by
// "L2Data/html/", a GBK path like every path of the program. Page commands
// arrive as this folder followed by "$...", so its length in GBK bytes is what
// the prefix forms of the page commands cut off. Any thread.

#include <cstddef>
#include <string>

// GetProgramFolder() + "L2Data/html/".
std::string PageFolder();
// The GBK byte length of PageFolder().
std::size_t PageFolderLength();
// Whether a file or folder exists at the GBK path.
bool PageFileExists(const std::string& gbkPath);
