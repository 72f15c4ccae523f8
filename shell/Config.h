#pragma once
// The settings files beside the program, every key with its type and
// default: read them with ReadConf(ConfDat::SaveLog), write them with
// WriteConf(ConfDat::DefaultSkin, "yellow") (foundation/ConfKey.h). Keys
// whose reading needs more than a file, section and default (numbered sites,
// the remembered password, a skin folder's skin.ini) have their own
// functions below; the proxy settings as one record are read and written
// beside their keys (links/ProxyKeys.h).
//
// All files are GBK INI files looked up in the program's folder, never the
// working folder. Each access opens the file afresh; a missing file or key,
// or an integer that is not a number, reads as its default; writing creates
// the file. Writes that fail return false, and the program does not report
// them. Any thread.
//
// Listed in webforms/ProgramConf.h, and so here too: the keys the skinned
// frames, the page forms and the survey program read. Not listed here:
// conf.dat [PY] (the model's pinyin table, read by the model), [Scroll] and
// [Group] (read and written by the quote link).

#include <string>

#include "foundation/ConfKey.h"
#include "links/ProxyKeys.h"  // ConfDat::proxy .. ConfDat::proxyPass, CProxyConf
#include "platform/AnsiString.h"
#include "webforms/ProgramConf.h"  // DefaultSkin, the pages' addresses, update.dat

namespace ConfDat {
// [SYSTEM]
// Non-zero: open the log console window.
inline constexpr CConfIntKey ConsoleWin{"conf.dat", "SYSTEM", "ConsoleWin", 0};
// Non-zero: append every log line to the log file.
inline constexpr CConfIntKey SaveLog{"conf.dat", "SYSTEM", "SaveLog", 0};
// Period of the request-task and curve refresh threads.
inline constexpr CConfIntKey ThreadSleep{"conf.dat", "SYSTEM", "ThreadSleep", 0};
// "1" (compared after trimming, ignoring case): the login is remembered.
inline constexpr CConfTextKey Login{"conf.dat", "SYSTEM", "Login", "0"};
// Remembered user name, as typed.
inline constexpr CConfTextKey LoginUser{"conf.dat", "SYSTEM", "LoginUser", ""};
// Remembered password in Base64: use ReadLoginPass and WriteLoginPass.
inline constexpr CConfTextKey LoginPass{"conf.dat", "SYSTEM", "LoginPass", ""};
// Non-zero: the risk tips are not shown after login.
inline constexpr CConfIntKey TipsOncePop{"conf.dat", "SYSTEM", "TipsOncePop", 0};
// The risk tips were accepted.
inline constexpr CConfIntKey TipsAccept{"conf.dat", "SYSTEM", "TipsAccept", 0};
// Web address opened by the home-page menu item.
inline constexpr CConfTextKey PageHome{"conf.dat", "SYSTEM", "PageHome", "http://127.0.0.1/"};
// Feedback form and user centre; "": the menu item does nothing.
inline constexpr CConfTextKey PageFeedback{"conf.dat", "SYSTEM", "PageFeedback", ""};
inline constexpr CConfTextKey PageUserCenter{"conf.dat", "SYSTEM", "PageUserCenter", ""};
// [POSITION]: the main window's left and top edge at exit; written only.
inline constexpr CConfIntKey XPOS{"conf.dat", "POSITION", "XPOS", 0};
inline constexpr CConfIntKey YPOS{"conf.dat", "POSITION", "YPOS", 0};
}  // namespace ConfDat

namespace HostDat {
// [SYSTEM]: sites are numbered from 1 to Count; see ReadHostSite.
inline constexpr CConfIntKey Count{"host.dat", "SYSTEM", "Count", 0};
// The site chosen at the last successful login.
inline constexpr CConfIntKey Default{"host.dat", "SYSTEM", "Default", 1};
}  // namespace HostDat

// The remembered password: LoginPass decoded from Base64 (after trimming);
// "" for an empty or undecodable value.
AnsiString ReadLoginPass();
// Stores password in LoginPass as standard Base64 with "=" padding (one
// line: a line break would end the INI value).
bool WriteLoginPass(const AnsiString& password);
// The text WriteLoginPass stores for password.
AnsiString LoginPassText(const AnsiString& password);

// Site i of host.dat (keys Name<i>, DSServer<i>, DSPort<i>, KSServer<i>,
// KSPort<i>; each "" when missing, the ports "0"). Ports are the texts as
// stored: the login page shows them as numbers and connects with their
// leading digits.
struct CHostSite {
    AnsiString Name;
    AnsiString DSServer;
    AnsiString DSPort;
    AnsiString KSServer;
    AnsiString KSPort;
};
CHostSite ReadHostSite(int i);

// Most sites of host.dat the program reads. A real list holds a handful;
// this is far above any, yet a damaged Count (100000000) cannot keep the
// login window reading for minutes and filling memory: sites beyond it are
// skipped, and the login page logs how many.
constexpr int kMaxHostSites = 1000;
// host.dat's Count as the program uses it: a count from 0 to kMaxHostSites
// (a negative Count reads as 0), and the sites beyond the limit.
struct CHostSiteCount {
    int count = 0;
    int skipped = 0;
};
CHostSiteCount ReadHostSiteCount();
// The log line for sites skipped: "host.dat Count=<count>, 只读取前 <read>
// 个站点, 其余 <skipped> 个已跳过".
AnsiString HostSitesSkippedText(const CHostSiteCount& sites);

// skin/<folder>/skin.ini [skin] id and name, "" each when missing. The
// folder is a usable skin only when id equals its name ignoring case.
struct CSkinIni {
    AnsiString id;
    AnsiString name;
};
CSkinIni ReadSkinIni(const std::string& folder);
