#include "shell/Config.h"

#include "foundation/CBase64Coding.h"
#include "foundation/CCOMByteArray.h"
#include "foundation/CStringY.h"
#include "platform/Files.h"
#include "platform/TIniFile.h"

AnsiString ReadLoginPass()
{
    const AnsiString stored = ReadConf(ConfDat::LoginPass).Trim();
    if (stored.IsEmpty())
        return AnsiString();
    CBase64Coding coder;
    CCOMByteArray bytes;
    // The coder answers 0 for text that ends at a group boundary without an
    // "=" (standard Base64 of a length divisible by 3) but keeps the bytes;
    // invalid text leaves no bytes.
    coder.Decode(CStringY(stored.c_str()), bytes);
    return AnsiString(reinterpret_cast<const char*>(bytes.GetData()), static_cast<std::size_t>(bytes.GetSize()));
}

AnsiString LoginPassText(const AnsiString& password)
{
    CCOMByteArray in, out;
    in.Append(password.data(), password.Length());
    CBase64Coding coder;
    coder.Encode(in, out);
    std::string text(reinterpret_cast<const char*>(out.GetData()), static_cast<std::size_t>(out.GetSize()));
    // The coder writes one "=" too many for a length divisible by 3 (its web
    // peers expect that); the file holds standard Base64.
    if (password.Length() % 3 == 0 && !text.empty() && text.back() == '=')
        text.pop_back();
    return AnsiString(text);
}

bool WriteLoginPass(const AnsiString& password) { return WriteConf(ConfDat::LoginPass, LoginPassText(password)); }

CHostSite ReadHostSite(int i)
{
    const TIniFile ini(ConfFilePath(HostDat::Count.file));
    const std::string n = std::to_string(i);
    CHostSite site;
    site.Name = ini.ReadString("SYSTEM", "Name" + n, "");
    site.DSServer = ini.ReadString("SYSTEM", "DSServer" + n, "");
    site.DSPort = ini.ReadString("SYSTEM", "DSPort" + n, "0");
    site.KSServer = ini.ReadString("SYSTEM", "KSServer" + n, "");
    site.KSPort = ini.ReadString("SYSTEM", "KSPort" + n, "0");
    return site;
}

CHostSiteCount ReadHostSiteCount()
{
    const int count = ReadConf(HostDat::Count);
    CHostSiteCount sites;
    sites.count = count < 0 ? 0 : count > kMaxHostSites ? kMaxHostSites : count;
    sites.skipped = count - sites.count > 0 ? count - sites.count : 0;
    return sites;
}

AnsiString HostSitesSkippedText(const CHostSiteCount& sites)
{
    return AnsiString::Format("host.dat Count=%d, 只读取前 %d 个站点, 其余 %d 个已跳过", sites.count + sites.skipped,
        sites.count, sites.skipped);
}

CSkinIni ReadSkinIni(const std::string& folder)
{
    const TIniFile ini(ProgramPath("skin\\" + folder + "\\skin.ini"));
    return CSkinIni{ini.ReadString("skin", "id", ""), ini.ReadString("skin", "name", "")};
}
