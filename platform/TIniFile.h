#pragma once
// Settings files in the INI form the program has always used: "[section]"
// lines and "key=value" lines, GBK bytes, sections and keys found without
// regard to the case of ASCII letters. Every call opens the file afresh and
// closes it again; nothing is cached, so a change made by another program or
// another TIniFile is seen by the next read.
//
// Reading: the first section of the name and, in it, the first key of the
// name count; blanks around keys and values are dropped and a value wholly
// enclosed in a pair of double or single quotes loses them. Lines starting
// with ";" are comments. A missing file, section or key reads as the default.
//
// Writing: replaces the value of the key's line, or adds the key at the end
// of its section, or adds the section at the end of the file; every other
// line, comment and the order stay as they were, and new lines take the
// file's line ends (CR LF for a new file). The file is replaced as a whole
// through a temporary file, so a reader never sees half a file. Writes of
// this process are serialised; a failed write leaves the file as it was and
// returns false (the program does not report it). A file that is there but
// cannot be read is not written at all, so its other settings are not lost.
//
// The file name is a GBK path (see platform/Files.h); one the file system
// cannot be given reads as missing and is not written.
//
// Any thread.

#include "platform/PlatformExport.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/AnsiString.h"

class PLATFORM_EXPORT TIniFile {
public:
    explicit TIniFile(std::string fileName) : m_fileName(std::move(fileName)) { }

    const std::string& FileName() const { return m_fileName; }

    // The value of key in section, or def when there is none. A key that is
    // present with an empty value reads as "".
    AnsiString ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const;
    // The value as a whole decimal number, or hexadecimal after "0x" or "$",
    // with an optional sign, within the range of int; def for anything else
    // (missing, empty, "12a", out of range).
    int ReadInteger(const AnsiString& section, const AnsiString& key, int def) const;
    // ReadInteger with def as 0 or 1; true for any value but 0.
    bool ReadBool(const AnsiString& section, const AnsiString& key, bool def) const;
    // Every key line of the section ReadString reads from, in file order,
    // each key and value as ReadString finds them (a key that comes again is
    // listed again; ReadString reads its first line). Empty when the file or
    // the section is missing. One read of the file for a caller that would
    // otherwise read key after key of one section.
    std::vector<std::pair<AnsiString, AnsiString>> ReadSectionValues(const AnsiString& section) const;

    // Writes value (cut at its first CR or LF, which would otherwise start a
    // new line of the file). Creates the file when it is missing, but not its
    // folder.
    bool WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value);
    // Writes each value to its key in section, in order, as that many
    // WriteString calls would, but replaces the file once; a file whose bytes
    // would come out as they are is not replaced at all (and true is
    // returned).
    bool WriteStrings(const AnsiString& section, const std::vector<std::pair<AnsiString, AnsiString>>& values);
    // Decimal text of value.
    bool WriteInteger(const AnsiString& section, const AnsiString& key, int value);
    // "1" or "0".
    bool WriteBool(const AnsiString& section, const AnsiString& key, bool value);

private:
    std::string m_fileName;
};

