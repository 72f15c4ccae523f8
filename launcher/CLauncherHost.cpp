#include "launcher/CLauncherHost.h"

#include <cstdio>

#include "platform/Files.h"
#include "platform/desktop/Processes.h"

std::string BuildCommandLine(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            line += ' ';
        line += '"';
        line += argv[i] != nullptr ? argv[i] : "";
        line += '"';
    }
    return line;
}

std::string FolderOfPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return "";
    // "/" is never the trail byte of a GBK character.
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

CLauncherSystem::CLauncherSystem(int argc, const char* const* argv) : m_commandLine(BuildCommandLine(argc, argv)) { }

CLauncherSystem::~CLauncherSystem() = default;

bool CLauncherSystem::TakeInstanceLock()
{
    m_instance = TNamedMutex::Create(kLauncherTitle);
    if (!m_instance)
        return true;
    // Owning the mutex is the test: two launchers cannot both win the wait,
    // however close together they start. It is held until the process ends.
    return m_instance->Wait(0);
}

std::string CLauncherSystem::ProgramFolder()
{
    if (m_folder.empty())
        m_folder = GetProgramFolder();
    return m_folder;
}

bool CLauncherSystem::LoadConfig(CXml& xml, const std::string& path)
{
    // A pipe or a device opens for reading and writing, yet holds no file to
    // read: it counts as missing, and choosing anew replaces it with one.
    if (GetPathKind(path) != PathKind::File)
        return false;
    return xml.LoadXML(path.c_str());
}

bool CLauncherSystem::SaveConfig(CXml& xml, const std::string& path) { return xml.SaveXML(path.c_str(), false); }

CLauncherHost::TChoice CLauncherSystem::Choose(TOpenDialog& dialog)
{
    if (!m_gtk) {
        if (!InitGtkBackend())
            return chNoDisplay;
        m_gtk = std::make_unique<TGtkBackend>();
        if (OnChooserBackend)
            OnChooserBackend(*m_gtk);
    }
    return m_gtk->ExecuteOpenDialog(dialog) ? chChosen : chCancelled;
}

void CLauncherSystem::Start(const std::string& path)
{
    std::string error;
    // The stored path is looked at from the working folder; the start must
    // run that very file, not one of the same name on the search path.
    const std::string file = AbsolutePath(path);
    if (IsExecutableFile(file)) {
        if (std::unique_ptr<TChildProcess> child = TChildProcess::Start(file, {}, FolderOfPath(file), &error))
            child->Detach();
        return;
    }
    ShellOpen(file, "", &error);
}

void CLauncherSystem::ReportNoDisplay() { std::fprintf(stderr, "%s\n", kLauncherTitle); }
