#pragma once
// The window tests' folders, each made the program's folder for the test
// and put back after it; a fixture adds what its windows need after SetUp.
// Main thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "links/Ksvar.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"

// Copies the page kit of the sources, and the program's chart library with
// it, into the page folder target (on disk).
inline void CopyPageKit(const std::filesystem::path& target)
{
    namespace fs = std::filesystem;
    fs::create_directories(target);
    fs::copy(VELMORA_PAGE_KIT_DIR, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(VELMORA_PAGE_JS_DIR) / "echarts.min.js", target / "js/echarts.min.js",
        fs::copy_options::overwrite_existing);
}

// A page folder whose path holds a blank and Chinese, with the page kit; the
// program's folder is the one above it.
struct PageKitFixture : GtkFixture {
    void SetUp() override
    {
        GtkFixture::SetUp();
        if (IsSkipped())
            return;
        const std::string gbk = pages.Gbk();
        root = gbk.substr(0, gbk.size() - std::string("L2Data/html/").size());
        SetProgramFolderForTests(root);
        kit = GbkToUtf8(gbk);
        CopyPageKit(kit);
    }
    void TearDown() override
    {
        SetProgramFolderForTests("");
        GtkFixture::TearDown();
    }

    class PageFolder pages;
    std::string root;           // the program's folder as it names it, ending in "/"
    std::filesystem::path kit;  // the page folder on disk
};

// A program folder of plain ASCII path with the page kit under L2Data/html/
// and the program's skins, edition 3.
struct ProgramFolderFixture : GtkFixture {
    void SetUp() override
    {
        namespace fs = std::filesystem;
        savedEdition = KSVar.m_nEdition.load();
        GtkFixture::SetUp();
        if (IsSkipped())
            return;
        root = program.Path();
        SetProgramFolderForTests(root);
        CopyPageKit(GbkToUtf8(root + "L2Data/html/"));
        fs::copy(fs::path(VELMORA_PROGRAM_DIR) / "skin", GbkToUtf8(root + "skin"), fs::copy_options::recursive);
        KSVar.m_nEdition = 3;
    }
    void TearDown() override
    {
        Application->ResetTerminatedForTests();
        KSVar.m_nEdition = savedEdition;
        SetProgramFolderForTests("");
        GtkFixture::TearDown();
    }

    TestFolder program;
    std::string root;  // the folder as the program names it, ending in "/"
    int savedEdition = -1;
};
