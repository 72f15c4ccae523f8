#pragma once
// Skins: skin/<id>/ beside the program holds skin.ini and the skin's PNG
// images, one file per image name. The frames ask for an image library by
// the file name of the original libraries; those names map onto the three
// skin folders. Paths and names are GBK (see platform/Files.h). Main thread
// only.

#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformExport.h"
#include "platform/desktop/Graphics.h"

class PLATFORM_EXPORT TSkinLibrary {
public:
    // Opens the images of the library called libraryName: "skinresb.dll"
    // (black), "skinresy.dll" (yellow) or "skinreslg.dll" (lightgold),
    // compared without regard to case, under skin/ of the program's folder.
    // nullptr for another name or a missing folder.
    static std::unique_ptr<TSkinLibrary> LoadLibrary(const std::string& libraryName);
    // Opens the folder of skin id ("black") under root (a folder with a
    // trailing "/"). nullptr when the folder is missing.
    static std::unique_ptr<TSkinLibrary> Open(const std::string& root, const std::string& id);
    // The skin id a library name stands for ("" for none of the three).
    static std::string SkinIdOfLibrary(const std::string& libraryName);

    // Loads the image called name (matched without regard to case against
    // the PNG files' names without ".png") into bitmap. Returns false and
    // empties bitmap when there is no such image or it cannot be read.
    bool LoadImage(const std::string& name, TBitmap& bitmap) const;
    // The folder, with a trailing "/"; skin.ini lies in it.
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
    std::vector<std::string> m_files;  // PNG file names found when opened
};

// The image loader the frames construct once each.
class PLATFORM_EXPORT qgcore {
public:
    // Loads image name of module into bitmap (empty when module is null or
    // has no such image); the other arguments are those every caller passes
    // and are not looked at. Returns whether an image was loaded.
    bool qImageLoad(
        const TSkinLibrary* module, const std::string& name, TBitmap& bitmap, bool = false, int = 0, int = 0, int = 1);
};
