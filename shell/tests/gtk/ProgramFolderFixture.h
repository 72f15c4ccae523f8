#pragma once
// The window tests' program folder: a fresh folder of plain ASCII path with
// the page kit of the sources under L2Data/html/, the program's chart
// library beside it and the program's skins, made the program's folder,
// edition 3. A fixture adds what its windows
// need after SetUp; all is put back after the test. Main thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "links/Ksvar.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"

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
        const fs::path target = GbkToUtf8(root + "L2Data/html/");
        fs::create_directories(target);
        fs::copy(VELMORA_PAGE_KIT_DIR, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(VELMORA_PAGE_JS_DIR) / "echarts.min.js", target / "js/echarts.min.js",
            fs::copy_options::overwrite_existing);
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
