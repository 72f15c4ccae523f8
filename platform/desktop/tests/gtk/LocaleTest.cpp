#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GtkTestSupport.h"

namespace {

// The child half: runs in a copy of this program started with a
// comma-decimal desktop locale, starts GTK and reports how numbers read and
// print.
TEST(Locale, ChildProbe)
{
    if (std::getenv("VELMORA_LOCALE_PROBE") == nullptr)
        GTEST_SKIP() << "runs only as the child of NumbersStayCAfterGtkStarts";
    ASSERT_TRUE(InitGtkBackend());
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 1234.5);
    EXPECT_STREQ(text, "1234.50");
    EXPECT_EQ(std::strtod("2.25", nullptr), 2.25);
    // The rest of the desktop locale stays the user's.
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    EXPECT_NE(std::string(messages ? messages : ""), "C");
}

TEST(Locale, NumbersStayCAfterGtkStarts)
{
    if (std::getenv("VELMORA_LOCALE_PROBE") != nullptr)
        GTEST_SKIP();
    TestFolder locales;
    // A comma-decimal locale made for this test, so no system locale is needed.
    const std::string make = "localedef -i de_DE -f UTF-8 '" + locales.Path() + "de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot make de_DE here";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("LOCPATH", locales.Path().c_str(), 1);
        ::setenv("LC_ALL", "de_DE.UTF-8", 1);
        ::setenv("VELMORA_LOCALE_PROBE", "1", 1);
        ::execl("/proc/self/exe", "probe", "--gtest_filter=Locale.ChildProbe", "--gtest_brief=1",
            static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
