#pragma once
// Support for the launcher's tests that run real processes: copies of the
// launcher and of a stand-in trading program in folders of the test's own,
// waiting for a child to end and for a file to appear (both on events of the
// loop, with a bound that only keeps a broken test from hanging), and what
// the stand-in recorded.

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/Processes.h"

// Copies qCall into folder (GBK, trailing "/") and returns the copy's path.
std::string InstallLauncher(const std::string& folder);
// Copies the stand-in program into folder under name and returns its path.
std::string InstallProbe(const std::string& folder, const std::string& name);

// Points the named mutexes of this process and its children at runFolder
// (XDG_RUNTIME_DIR), so that no other launcher of the machine interferes;
// with noDisplay, also takes the display away from the children.
void IsolateEnvironment(const std::string& runFolder, bool noDisplay);

// Starts program with args; nullptr when it cannot be started.
std::unique_ptr<TChildProcess> StartProgram(const std::string& program, const std::vector<std::string>& args);
// Waits until child ends, running the loop; its exit code, or -1 when it
// did not end within the bound.
int WaitForExit(TChildProcess& child);
// Runs program with args to its end; its exit code (-1: did not end).
int RunProgram(const std::string& program, const std::vector<std::string>& args);

// Waits until the file at path (UTF-8 or ASCII) exists, running the loop.
bool WaitForFile(const std::string& path);

struct ProbeRecord {
    int argumentCount = -1;
    bool inOwnFolder = false;
    std::string workingFolder;
    std::vector<std::string> arguments;
};
// What the stand-in in folder recorded; nothing when there is no record.
std::optional<ProbeRecord> ReadProbeRecord(const std::string& folder);
