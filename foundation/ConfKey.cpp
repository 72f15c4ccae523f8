/*
 * Turns a key description into one TIniFile call on a path from ProgramPath, with the overload
 * choosing integer or text access.
 */
#include "foundation/ConfKey.h"

#include "platform/Files.h"
#include "platform/TIniFile.h"

std::string ConfFilePath(const char* file) { return ProgramPath(file); }

int ReadConf(const CConfIntKey& key)
{
    return TIniFile(ConfFilePath(key.file)).ReadInteger(key.section, key.key, key.def);
}

AnsiString ReadConf(const CConfTextKey& key)
{
    return TIniFile(ConfFilePath(key.file)).ReadString(key.section, key.key, key.def);
}

// The default plays no part here: value is passed on even when it equals key.def.
bool WriteConf(const CConfIntKey& key, int value)
{
    return TIniFile(ConfFilePath(key.file)).WriteInteger(key.section, key.key, value);
}

bool WriteConf(const CConfTextKey& key, const AnsiString& value)
{
    return TIniFile(ConfFilePath(key.file)).WriteString(key.section, key.key, value);
}
