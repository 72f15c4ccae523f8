#pragma once
// One started program of a program folder under test, through GIO's
// subprocess: its end, its exit code and what it wrote to standard error.
// GIO also ends it when a test gives up on it. Main thread only.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/PumpUntil.h"

// A sanitized program that shows a browser view, started on a loaded
// machine: a bound for each of its steps that none that works comes near.
constexpr unsigned kProgramStepLimitMs = 90000;

class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& args = {})
    {
        std::vector<const gchar*> argv{program.c_str()};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        GError* error = nullptr;
        m_proc = g_subprocess_newv(
            argv.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE), &error);
        EXPECT_NE(m_proc, nullptr) << (error != nullptr ? error->message : "");
        g_clear_error(&error);
        if (m_proc == nullptr) {
            m_ended = true;
            return;
        }
        g_subprocess_communicate_async(
            m_proc, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer self) {
                auto* run = static_cast<RunningProgram*>(self);
                GBytes* err = nullptr;
                if (g_subprocess_communicate_finish(G_SUBPROCESS(source), result, nullptr, &err, nullptr) &&
                    err != nullptr) {
                    gsize n = 0;
                    const auto* data = static_cast<const char*>(g_bytes_get_data(err, &n));
                    run->m_stderr.assign(data != nullptr ? data : "", n);
                }
                if (err != nullptr)
                    g_bytes_unref(err);
                run->m_ended = true;
            },
            this);
    }
    // Ends a program that still runs and waits for it.
    ~RunningProgram()
    {
        if (m_proc == nullptr)
            return;
        if (!m_ended)
            g_subprocess_force_exit(m_proc);
        PumpUntil([this] { return m_ended; }, kProgramStepLimitMs);
        g_object_unref(m_proc);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Ended() const { return m_ended; }
    // The exit code of an ended program; -1 when a signal ended it or it
    // never started.
    int ExitCode() const
    {
        return m_proc != nullptr && g_subprocess_get_if_exited(m_proc) ? g_subprocess_get_exit_status(m_proc) : -1;
    }
    // What it wrote to standard error, once it has ended.
    const std::string& Stderr() const { return m_stderr; }

private:
    GSubprocess* m_proc = nullptr;
    bool m_ended = false;
    std::string m_stderr;
};
