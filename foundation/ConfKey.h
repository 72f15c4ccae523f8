#pragma once
// One key of the program's settings files (conf.dat, host.dat, update.dat
// beside the program): the file, its section and key, and the default every
// read supplies. The keys themselves are listed where they are used: the
// proxy keys that both links read in links/ProxyKeys.h, every other key of
// the shell in shell/Config.h, those the page kit and the survey
// program read too in webforms/ProgramConf.h.
//
// Each read and write opens the file afresh through TIniFile (nothing is
// cached); a missing file or key, or an integer key that is not a number,
// reads as the default; reading never creates a file, writing creates it.
// Any thread.

#include <string>

#include "platform/AnsiString.h"

struct CConfIntKey {
    const char* file;  // relative to the program's folder
    const char* section;
    const char* key;
    int def;
};

struct CConfTextKey {
    const char* file;
    const char* section;
    const char* key;
    const char* def;
};

int ReadConf(const CConfIntKey& key);
AnsiString ReadConf(const CConfTextKey& key);
// False when the file could not be written (it is then left as it was).
bool WriteConf(const CConfIntKey& key, int value);
bool WriteConf(const CConfTextKey& key, const AnsiString& value);

// The file of key under the program's folder.
std::string ConfFilePath(const char* file);
