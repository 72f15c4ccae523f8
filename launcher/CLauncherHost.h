#pragma once
// What the launcher's work needs from outside itself: the single-instance
// lock, its command line and folder, the config.xml file, the chooser and
// the start of a program. CLauncherSystem is the real one; tests put fakes
// in its place. Paths are GBK. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "libs/cxmlkit/CXml.h"
#include "platform/TNamedMutex.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/GtkBackend.h"

// The application's title: the name of the single-instance lock and the
// caption of the launcher's boxes.
inline constexpr const char* kLauncherTitle = "Ver 1.0.0 beta - 20101109";

class CLauncherHost {
public:
    enum TChoice { chChosen, chCancelled, chNoDisplay };

    virtual ~CLauncherHost() = default;
    // Takes the lock that one launcher at a time holds, for the rest of the
    // process's life, in one step (test and take). False when another
    // launcher holds it. A lock that cannot be made lets the launcher go on.
    virtual bool TakeInstanceLock() = 0;
    // The whole command line: the program path and each argument in double
    // quotes, separated by blanks.
    virtual std::string CommandLine() = 0;
    // The launcher's folder with a trailing "/".
    virtual std::string ProgramFolder() = 0;
    // Loads path into xml as CXml::LoadXML does: false when the file is
    // missing, is not a regular file or cannot be opened for reading and
    // writing; a text that is not well-formed raises rapidxml::parse_error
    // and a file that cannot be read std::runtime_error, xml left as it was.
    virtual bool LoadConfig(CXml& xml, const std::string& path) = 0;
    // Saves xml to path as GBK bytes without a mark; false when it could not
    // be written (the old file then stays).
    virtual bool SaveConfig(CXml& xml, const std::string& path) = 0;
    // Shows the chooser (nested loop); chChosen fills dialog.FileName.
    // chNoDisplay when no chooser can be shown at all.
    virtual TChoice Choose(TOpenDialog& dialog) = 0;
    // Starts the file at path and does not wait for it; failures are
    // ignored.
    virtual void Start(const std::string& path) = 0;
    // Says on the standard error stream that the launcher cannot go on
    // without a display: the title text, as the box that cannot show would
    // carry it.
    virtual void ReportNoDisplay() = 0;
};

// The command line of argv as the launcher searches it.
std::string BuildCommandLine(int argc, const char* const* argv);
// The folder of an absolute path, without a trailing "/" ("/" for a file in
// the root); "" for a relative path.
std::string FolderOfPath(const std::string& path);

class CLauncherSystem : public CLauncherHost {
public:
    CLauncherSystem(int argc, const char* const* argv);
    ~CLauncherSystem() override;

    // The named mutex kLauncherTitle, taken with a wait of 0 and held.
    bool TakeInstanceLock() override;
    std::string CommandLine() override { return m_commandLine; }
    // GetProgramFolder(), read once and kept.
    std::string ProgramFolder() override;
    bool LoadConfig(CXml& xml, const std::string& path) override;
    bool SaveConfig(CXml& xml, const std::string& path) override;
    // Starts GTK at the first chooser (InitGtkBackend; no display gives
    // chNoDisplay) and shows the chooser through a GTK back end of its own:
    // the launcher's hidden windows keep the back end they were made with.
    TChoice Choose(TOpenDialog& dialog) override;
    // path is taken from the working folder when relative (AbsolutePath).
    // An executable file: started with no arguments in its own folder, then
    // left to run (TChildProcess::Start, Detach). Anything else: ShellOpen,
    // which hands it to the desktop's opener.
    void Start(const std::string& path) override;
    void ReportNoDisplay() override;

    // Runs once the chooser's GTK back end exists, before the first chooser
    // shows: tests set its hooks here.
    std::function<void(TGtkBackend&)> OnChooserBackend;

private:
    std::string m_commandLine;
    std::string m_folder;
    std::unique_ptr<TNamedMutex> m_instance;
    std::unique_ptr<TGtkBackend> m_gtk;
};
