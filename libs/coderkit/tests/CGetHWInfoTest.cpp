// Disk serials read from a fake machine laid out under a test folder, and
// the texts made from them.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "libs/coderkit/CGetHWInfo.h"
#include "libs/coderkit/DiskSerial.h"
#include "platform/tests/TestFolder.h"

namespace {

namespace fs = std::filesystem;

void Put(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A machine with a loop device, a CD drive, a USB stick and two disks.
class FakeMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string block = root() + "sys/block/";
        fs::create_directories(block + "loop0");  // no device behind it
        Put(block + "sr0/device/serial", "CDROM1\n");
        Put(block + "sr0/removable", "1\n");
        Put(block + "sdc/device/serial", "USBSTICK\n");
        Put(block + "sdc/removable", "1\n");
        Put(block + "sda/removable", "0\n");
        Put(block + "sda/dev", "8:0\n");
        Put(block + "sdb/removable", "0\n");
        Put(block + "sdb/dev", "8:16\n");
    }
    std::string root() const { return m_folder.Path(); }
    void Disk(const std::string& name, const std::string& file, const std::string& bytes)
    {
        Put(root() + "sys/block/" + name + "/device/" + file, bytes);
    }

    TestFolder m_folder;
};

TEST_F(FakeMachine, OnlyFixedDisksWithADeviceCountInNameOrder)
{
    fs::create_directories(root() + "sys/block/sda/device");
    fs::create_directories(root() + "sys/block/sdb/device");
    EXPECT_EQ(disk_serial::ListDisks(root()), (std::vector<std::string>{"sda", "sdb"}));
    EXPECT_TRUE(disk_serial::ListDisks(root() + "nowhere/").empty());
}

TEST_F(FakeMachine, FirstDiskSerialComesOnlyFromTheFirstDisk)
{
    fs::create_directories(root() + "sys/block/sda/device");
    Disk("sdb", "serial", "  WD-WCC4E1234567   \n");
    char out[25];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(disk_serial::FirstDiskSerial(root(), out), 0);
    EXPECT_STREQ(out, "");

    // Every disk in turn, the driver's serial before the identification page.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(disk_serial::AnyDiskSerial(root(), out), 15);
    EXPECT_STREQ(out, "WD-WCC4E1234567");

    Disk("sda", "vpd_pg80",
        std::string("\x00\x80\x00\x08"
                    "ZA1B2C3D",
            12));
    EXPECT_EQ(disk_serial::AnyDiskSerial(root(), out), 8);
    EXPECT_STREQ(out, "ZA1B2C3D");
}

TEST_F(FakeMachine, LongSerialsAreCutTo20AndTerminated)
{
    Disk("sda", "serial", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    char out[25];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(disk_serial::FirstDiskSerial(root(), out), 20);
    EXPECT_STREQ(out, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(out[24], 'x');  // 24 bytes cleared, no more
}

TEST_F(FakeMachine, DeviceManagerRecordOfTheDiskNumbers)
{
    fs::create_directories(root() + "sys/block/sda/device");
    fs::create_directories(root() + "sys/block/sdb/device");
    Put(root() + "run/udev/data/b8:16", "S:disk/by-id/ata-X\nE:ID_SERIAL=Model_S3Z9NB0K\nE:ID_SERIAL_SHORT=S3Z9NB0K\n");
    char out[25];
    EXPECT_EQ(disk_serial::UdevDiskSerial(root(), out), 8);
    EXPECT_STREQ(out, "S3Z9NB0K");

    // A "dev" file that names no record is not followed anywhere.
    Put(root() + "sys/block/sdb/dev", "../../x\n");
    EXPECT_EQ(disk_serial::UdevDiskSerial(root(), out), 0);
}

int VolumeStandIn(char* out, const char* tag)
{
    std::strcpy(out, tag);
    return 99;
}

TEST_F(FakeMachine, IdeSerialTriesEachSourceThenTheVolume)
{
    char out[25];
    // No disk has a serial: the volume text.
    fs::create_directories(root() + "sys/block/sda/device");
    EXPECT_EQ(disk_serial::IdeDiskSerial(root(), out, "TAG", &VolumeStandIn), 99);
    EXPECT_STREQ(out, "TAG");

    // The second disk's identification page, found by the last look-up.
    Disk("sdb", "vpd_pg80",
        std::string("\x00\x80\x00\x03"
                    "VPD",
            7));
    EXPECT_EQ(disk_serial::IdeDiskSerial(root(), out, "TAG", &VolumeStandIn), 3);
    EXPECT_STREQ(out, "VPD");

    // The device manager's record comes before it.
    Put(root() + "run/udev/data/b8:16", "E:ID_SERIAL_SHORT=UDEV1\n");
    EXPECT_EQ(disk_serial::IdeDiskSerial(root(), out, "TAG", &VolumeStandIn), 5);
    EXPECT_STREQ(out, "UDEV1");

    // And the first disk's own serial before everything.
    Disk("sda", "serial", "FIRST\n");
    EXPECT_EQ(disk_serial::IdeDiskSerial(root(), out, "TAG", &VolumeStandIn), 5);
    EXPECT_STREQ(out, "FIRST");
}

TEST(DiskSerial, SourcesWithDamageGiveNoSerial)
{
    struct Case {
        std::string page;
        const char* serial;
    };
    const Case pages[] = {
        {std::string("\x00\x80\x00\x04"
                     "AB12",
             8),
            "AB12"},
        {std::string("\x00\x80\x00\x06"
                     "  AB  ",
             10),
            "AB"},
        {std::string("\x00\x80\x00\x09"
                     "AB12",
             8),
            ""},  // length past the end
        {std::string("\x00\x83\x00\x04"
                     "AB12",
             8),
            ""},  // another page
        {std::string("\x00\x80\x00", 3), ""},
        {std::string("\x00\x80\x00\x04"
                     "A\x01"
                     "12",
             8),
            ""},  // control byte
        {std::string("\x00\x80\x00\x00", 4), ""},
    };
    for (const Case& c : pages)
        EXPECT_EQ(disk_serial::ParseVpdPage80(c.page), c.serial);

    EXPECT_EQ(disk_serial::ParseUdevSerial("E:ID_SERIAL_SHORT=X1\n"), "X1");
    EXPECT_EQ(disk_serial::ParseUdevSerial("E:ID_SERIAL_SHORT=X1"), "X1");
    EXPECT_EQ(disk_serial::ParseUdevSerial("E:ID_SERIAL=X1\nE:ID_SERIAL_SHORTER=X2\n"), "");
    EXPECT_EQ(disk_serial::ParseUdevSerial(""), "");
    EXPECT_EQ(disk_serial::CleanSerial(" \t\r\n"), "");
    EXPECT_EQ(disk_serial::CleanSerial("4E3     CC4E1567     WD-W-"), "4E3     CC4E1567");  // cut, then trimmed
    EXPECT_EQ(disk_serial::CleanSerial("\xB0\xA1"), "");
}

TEST(CGetHWInfo, FlipAndCodeBytesSwapsPairsAndStopsAtAnIncompleteGroup)
{
    struct Case {
        const char* hex;
        const char* text;
    };
    const Case cases[] = {
        {"41424344", "BADC"},
        {"414243", "BA"},  // "43" alone is no group
        {"4142434", "BA"},
        {"00414300", "AC"},  // zero characters are dropped
        {"4a4B", "KJ"},
        {"4142zz44", "BA"},  // no hex digit: stop
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CGetHWInfo::flipAndCodeBytes(c.hex), c.text) << (c.hex ? c.hex : "null");
}

TEST(CGetHWInfo, VolumeTextIsSerialTagAndSizeIn24Characters)
{
    char out[26];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(disk_serial::FormatVolumeText(out, 0x1A2B3C4D, "ABCDEFGH", 0x00F00BA5), 24);
    EXPECT_STREQ(out, "1A2B3C4DABCDEFGH00F00BA5");
    EXPECT_EQ(out[25], 'x');

    EXPECT_EQ(disk_serial::FormatVolumeText(out, 0xAB, "tag", 0x10), 24);
    EXPECT_STREQ(out, "000000AB     tag00000010");

    // A longer tag pushes the size out; the text still ends at 24.
    EXPECT_EQ(disk_serial::FormatVolumeText(out, 1, "0123456789ABCDEF", 2), 24);
    EXPECT_STREQ(out, "000000010123456789ABCDEF");
}

// This machine's own answer: whatever it is, a text of the documented shape.
TEST(CGetHWInfo, ReadVolumnSerialNumOnThisMachineIsEmptyOrWellFormed)
{
    char out[25];
    const int n = CGetHWInfo::ReadVolumnSerialNum(out, "ABCDEFGH");
    if (n == 0) {
        EXPECT_STREQ(out, "");
        return;
    }
    EXPECT_EQ(n, 24);
    EXPECT_EQ(std::strlen(out), 24u);
    EXPECT_EQ(std::string(out + 8, 8), "ABCDEFGH");
    for (int i : {0, 7, 16, 23})
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(out[i])));
}

}  // namespace
