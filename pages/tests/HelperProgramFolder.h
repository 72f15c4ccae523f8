#pragma once
// The program folder of the helper programs' tests: the headless back end,
// edition 3, an update/ folder, and the FIFOs "record" and "hold" that the
// stand-in programs write their record into and then wait on.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "links/Ksvar.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"

inline void PrepareHelperProgramFolder(const std::string& path)
{
    SetDesktopBackend(std::make_unique<THeadlessBackend>());
    SetProgramFolderForTests(path);
    KSVar.m_nEdition = 3;
    std::filesystem::create_directories(path + "update");
    for (const char* fifo : {"record", "hold"})
        ASSERT_EQ(std::system(("mkfifo '" + path + fifo + "'").c_str()), 0);
}

inline void ForgetHelperProgramFolder()
{
    KSVar.m_nEdition = -1;
    SetProgramFolderForTests("");
    SetDesktopBackend(nullptr);
}
