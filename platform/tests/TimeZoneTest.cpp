// Local time of given moments under zones the test sets.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/TimeZone.h"
#include "platform/Volume.h"

namespace {

TEST(TimeZone, LocalFieldsFollowTheZoneSetting)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    struct Case {
        const char* tz;
        long long utcMs;
        TSystemTime local;  // year, month, weekday, day, hour, minute, second, ms
    };
    // 1362101400042 ms is Friday 2013-03-01 01:30:00.042 UTC; -1 ms is the last
    // millisecond of 1969, a Wednesday.
    const Case cases[] = {
        {"UTC0", 1362101400042LL, {2013, 3, 5, 1, 1, 30, 0, 42}},
        {"CST-8", 1362101400042LL, {2013, 3, 5, 1, 9, 30, 0, 42}},
        {"EST5", 1362101400042LL, {2013, 2, 4, 28, 20, 30, 0, 42}},
        {"UTC0", -1, {1969, 12, 3, 31, 23, 59, 59, 999}},
    };
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        EXPECT_EQ(LocalTimeFromUtcMs(c.utcMs), c.local) << c.tz << " " << c.utcMs;
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
}

TEST(Volume, TheSameVolumeGivesTheSameIdAndAMissingPathNone)
{
    std::uint32_t a = 1, b = 2;
    ASSERT_TRUE(GetVolumeSerialNumber(".", &a));
    ASSERT_TRUE(GetVolumeSerialNumber("./", &b));
    EXPECT_EQ(a, b);
    std::uint32_t untouched = 77;
    EXPECT_FALSE(GetVolumeSerialNumber("/no/such/path/anywhere", &untouched));
    EXPECT_EQ(untouched, 77u);
}

}  // namespace
