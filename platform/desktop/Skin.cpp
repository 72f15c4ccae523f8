/*
 * Finds skin pictures by name without regard to letter case. A library name maps to a skin id and
 * the id to a folder, whose .png names are recorded once on opening; LoadImage searches that
 * record, so files added later are not found.
 */
#include "platform/desktop/Skin.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>

#include "platform/EventLoop.h"
#include "platform/Files.h"

namespace {
std::string Lower(std::string s)
{
    // The parameter is unsigned because tolower is undefined for negative values, which bytes
    // above 127 can be as plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

std::string TSkinLibrary::SkinIdOfLibrary(const std::string& libraryName)
{
    MAIN_THREAD_ONLY();
    const std::string name = Lower(libraryName);
    if (name == "skinresb.dll")
        return "black";
    if (name == "skinresy.dll")
        return "yellow";
    if (name == "skinreslg.dll")
        return "lightgold";
    return "";
}

std::unique_ptr<TSkinLibrary> TSkinLibrary::LoadLibrary(const std::string& libraryName)
{
    MAIN_THREAD_ONLY();
    const std::string id = SkinIdOfLibrary(libraryName);
    if (id.empty())
        return nullptr;
    return Open(ProgramPath("skin/"), id);
}

std::unique_ptr<TSkinLibrary> TSkinLibrary::Open(const std::string& root, const std::string& id)
{
    MAIN_THREAD_ONLY();
    std::string folder = root;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder += id + "/";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return nullptr;
    std::unique_ptr<TSkinLibrary> library(new TSkinLibrary());
    library->m_folder = folder;
    while (dirent* e = ::readdir(dir)) {
        const std::string file = e->d_name;
        // More than four characters are required, so a file called just ".png" is left out while
        // "a.PNG" is taken.
        if (file.size() > 4 && Lower(file.substr(file.size() - 4)) == ".png")
            library->m_files.push_back(file);
    }
    ::closedir(dir);
    // One answer per name even when two files differ only in case.
    std::sort(library->m_files.begin(), library->m_files.end());
    return library;
}

bool TSkinLibrary::LoadImage(const std::string& name, TBitmap& bitmap) const
{
    MAIN_THREAD_ONLY();
    const std::string wanted = Lower(name) + ".png";
    for (const std::string& file : m_files)
        if (Lower(file) == wanted && bitmap.LoadFromFile(m_folder + file))
            return true;
    // Emptied on failure, so the caller does not go on showing an earlier picture.
    bitmap.SetSize(0, 0);
    return false;
}

bool qgcore::qImageLoad(const TSkinLibrary* module, const std::string& name, TBitmap& bitmap, bool, int, int, int)
{
    MAIN_THREAD_ONLY();
    // LoadLibrary returns nullptr for an unknown library or an absent folder, and that result can
    // be passed on here unchecked.
    if (module == nullptr) {
        bitmap.SetSize(0, 0);
        return false;
    }
    return module->LoadImage(name, bitmap);
}
