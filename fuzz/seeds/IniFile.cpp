// Settings files written through TIniFile (CR LF, several sections, GBK
// values) and one as a person might edit it, each with a query line.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Seeds.h"
#include "fuzz/FuzzFiles.h"
#include "platform/TIniFile.h"

void MakeSeeds(SeedWriter& out)
{
    const std::string path = fuzzfiles::Scratch().Path() + "conf.dat";
    {
        TIniFile ini(path);
        ini.WriteString("SYSTEM", "DefaultSkin", "black");
        ini.WriteInteger("SYSTEM", "SaveLog", 1);
        ini.WriteString("SYSTEM", "LoginUser", "\xD5\xC5\xC8\xFD");
        ini.WriteInteger("Position", "XPOS", 12);
        ini.WriteString("PY", "Num", "0x1F");
        ini.WriteBool("Position", "Max", true);
    }
    std::ifstream in(path, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    out.Add("written", "Position\tXPOS\n" + written);
    out.Add("missing-key", "SYSTEM\tPageHome\n" + written);
    out.Add("edited",
        std::string("system\tsavelog\n") +
            "; settings\n[SYSTEM]\n  SaveLog = 0 \nQuoted='  padded  '\nPage=\"http://x/?a=1\"\n"
            "[\x81\x41]\nk=upper\n[system]\nSaveLog=1");
}
