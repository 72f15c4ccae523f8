#pragma once
// A hardware identification text: the serial number of the machine's first
// disk that reports one, or, failing that, a text made from the volume of
// the current folder and the size of the root file system.
//
// Disks are the entries of /sys/block that have a device behind them and are
// not removable (loop, RAM and mapper devices, CD drives and USB sticks are
// passed over), taken in name order, at most 16. A serial is printable ASCII
// without surrounding blanks, at most 20 characters; a source that holds
// anything else counts as giving none.
//
// Every output text is NUL-terminated: the serial readers write at most 20
// characters and clear 24 bytes, the volume text is 24 characters, so out
// must hold 25 bytes for every function below. Any thread; nothing is
// cached, each call reads the system afresh.

#include "libs/coderkit/CoderkitExport.h"

class CODERKIT_EXPORT CGetHWInfo {
public:
    CGetHWInfo();
    virtual ~CGetHWInfo();

    // The first of WinNTHDSerialNumAsPhysicalRead, WinNTHDSerialNumAsScsiRead
    // and WinNTHDSerialNumWithZeroRights that gives a serial; when none does,
    // ReadVolumnSerialNum(out, tag). Returns the serial's length when a disk
    // serial was found, else ReadVolumnSerialNum's result.
    static int GetIdeDiskSerialNumber(char* out, const char* tag);

    // The serial of the first disk as its driver reports it
    // (/sys/block/<disk>/device/serial). Returns its length; 0 and an empty
    // out when the first disk reports none or there is no disk.
    static int WinNTHDSerialNumAsPhysicalRead(char* out);
    // The short serial the device manager recorded for the disks, first disk
    // first (ID_SERIAL_SHORT in /run/udev/data/b<major>:<minor>). Returns its
    // length; 0 and an empty out when no disk has one.
    static int WinNTHDSerialNumAsScsiRead(char* out);
    // Asks every disk in turn, without privileges, for the driver's serial and
    // then for the unit serial number page of the device's identification
    // data (/sys/block/<disk>/device/vpd_pg80). Returns the length of the
    // first serial found; 0 and an empty out when none.
    static int WinNTHDSerialNumWithZeroRights(char* out);

    // Decodes a serial given as hex text: each group of four hex digits gives
    // two characters, the second pair's first; zero characters are dropped.
    // Decoding stops at the end of the text, at a group of fewer than four
    // characters or at a character that is no hex digit. Returns a
    // NUL-terminated buffer owned by the library that stays valid until the
    // next call on the same thread; a null hex gives "".
    static char* flipAndCodeBytes(const char* hex);

    // "%08X%8s%08X" of the volume serial of the current folder's file system,
    // tag (a null tag counts as "") and the low 32 bits of the root file
    // system's size in KiB, cut to its first 24 characters. Returns 24; 0 and
    // an empty out when the volume or the size cannot be read.
    static int ReadVolumnSerialNum(char* out, const char* tag);
};
