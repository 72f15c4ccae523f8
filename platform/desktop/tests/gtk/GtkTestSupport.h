#pragma once
// Shared pieces of the tests that need a display: the GTK back end in force,
// a page folder whose path holds a blank and Chinese, pumping with a bound.

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../../tests/PumpUntil.h"
#include "../../../tests/TestFolder.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/GtkBackend.h"

struct GtkFixture : ::testing::Test {
    void SetUp() override
    {
        if (!InitGtkBackend())
            GTEST_SKIP() << "no display";
        auto owned = std::make_unique<TGtkBackend>();
        backend = owned.get();
        SetDesktopBackend(std::move(owned));
    }
    void TearDown() override { SetDesktopBackend(nullptr); }
    TGtkBackend* backend = nullptr;
};

// The top-level GTK window whose title is caption; nullptr when none is.
inline GtkWidget* WindowTitled(const char* caption)
{
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w != nullptr; w = w->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
        if (title != nullptr && std::strcmp(title, caption) == 0)
            found = GTK_WIDGET(w->data);
    }
    g_list_free(all);
    return found;
}

// Shows form and answers its GTK window once the window is mapped; null
// when none is.
inline GtkWindow* ShownWindow(TForm& form)
{
    form.SetVisible(true);
    GtkWindow* window = GTK_WINDOW(WindowTitled(form.Caption().c_str()));
    if (window == nullptr || !PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }))
        return nullptr;
    return window;
}

// A page folder <temp>/页面 目录/L2Data/html/ (on disk in UTF-8), known to
// the program by its GBK path.
class PageFolder {
public:
    PageFolder()
    {
        m_gbk = Utf8ToGbk(m_root.Path()) + "页面 目录/L2Data/html/";
        std::filesystem::create_directories(GbkToUtf8(m_gbk));
    }
    const std::string& Gbk() const { return m_gbk; }
    // Writes a file under the page folder; name and content are GBK texts of
    // the test and land on disk as UTF-8.
    std::string Write(const std::string& gbkName, const std::string& gbkContent) const
    {
        const std::string path = GbkToUtf8(m_gbk + gbkName);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << GbkToUtf8(gbkContent);
        return m_gbk + gbkName;
    }
    std::string Root() const { return m_root.Path(); }

private:
    TestFolder m_root;
    std::string m_gbk;
};

// The folder for screenshots: $VELMORA_TEST_ARTEFACTS, else test-artefacts/
// in the working folder.
inline std::string ArtefactPath(const std::string& name)
{
    const char* env = std::getenv("VELMORA_TEST_ARTEFACTS");
    const std::string folder = env != nullptr && *env != 0 ? env : "test-artefacts";
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}
