#include "LauncherTestSupport.h"

#include <gio/gio.h>

#include <cstdlib>
#include <sstream>

#include "../../platform/tests/PumpUntil.h"
#include "platform/Files.h"

std::string InstallLauncher(const std::string& folder)
{
    const std::string path = folder + "qCall";
    return CopyFile(QCALL_PATH, path, false) ? path : std::string();
}

std::string InstallProbe(const std::string& folder, const std::string& name)
{
    const std::string path = folder + name;
    return CopyFile(QCALL_PROBE_PATH, path, false) ? path : std::string();
}

void IsolateEnvironment(const std::string& runFolder, bool noDisplay)
{
    CreateFolders(runFolder);
    setenv("XDG_RUNTIME_DIR", runFolder.c_str(), 1);
    if (noDisplay) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
}

std::unique_ptr<TChildProcess> StartProgram(const std::string& program, const std::vector<std::string>& args)
{
    std::string error;
    return TChildProcess::Start(program, args, "", &error);
}

int WaitForExit(TChildProcess& child)
{
    struct Ended {
        bool done = false;
        int code = -1;
    } ended;
    g_child_watch_add(
        child.Pid(),
        [](GPid, gint status, gpointer data) {
            auto* e = static_cast<Ended*>(data);
            GError* error = nullptr;
            // Exit status 0 gives 0, another status N gives N through G_SPAWN_EXIT_ERROR, and an
            // end by signal, which GLib reports in a different domain, gives 128.
            e->code = g_spawn_check_wait_status(status, &error) ? 0
                : error != nullptr && error->domain == G_SPAWN_EXIT_ERROR ? error->code
                                                                          : 128;
            if (error != nullptr)
                g_error_free(error);
            e->done = true;
        },
        &ended);
    // After a timeout the child is terminated and the loop pumped again, so that the watch can
    // still fire and fill ended; the result is -1 even if the child ends then.
    if (!PumpUntil([&] { return ended.done; })) {
        child.Terminate();
        PumpUntil([&] { return ended.done; });
        return -1;
    }
    return ended.code;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    std::unique_ptr<TChildProcess> child = StartProgram(program, args);
    return child ? WaitForExit(*child) : -1;
}

bool WaitForFile(const std::string& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    GFile* parent = g_file_get_parent(file);
    // The monitor only wakes the loop; the existence query in the predicate decides.
    GFileMonitor* monitor = g_file_monitor_directory(parent, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    const bool found = PumpUntil([&] { return g_file_query_exists(file, nullptr); });
    if (monitor != nullptr)
        g_object_unref(monitor);
    g_object_unref(parent);
    g_object_unref(file);
    return found;
}

std::optional<ProbeRecord> ReadProbeRecord(const std::string& folder)
{
    // The lines "2", "own-folder", "a", "b" give a count of 2, inOwnFolder true and two arguments.
    // Lines that are absent leave the defaults.
    std::string bytes;
    if (!ReadWholeFile(folder + "probe-record.txt", bytes))
        return std::nullopt;
    std::istringstream in(bytes);
    ProbeRecord record;
    std::string line;
    if (std::getline(in, line))
        record.argumentCount = std::atoi(line.c_str());
    if (std::getline(in, line)) {
        record.inOwnFolder = line == "own-folder";
        record.workingFolder = line;
    }
    while (std::getline(in, line))
        record.arguments.push_back(line);
    return record;
}
