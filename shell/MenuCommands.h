#pragma once
// The texts and arguments of the main window's "more" menu commands, built
// apart from the window so that each can be checked on its own: the
// user-centre and feedback post bodies, the service mail link and the
// trade-tool launcher's arguments. The menu's handlers
// (TMenuController::N_*Click), and the page services for the club page's
// service mail, hand them to the desktop.
//
// Any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/AnsiString.h"

// The service mailbox the "服务信箱" command writes to.
inline constexpr const char* kServiceMailbox = "service@lanchuan.example";

// The tags of the menu's command items (the skin items carry their folder
// index, 0 and up, so these start well above them).
enum TMenuTag : int {
    mtSatisfactionSurvey = 101,
    mtHelp,
    mtQXHome,
    mtServiceMail,
    mtUserCenter,
    mtProxy,
    mtReSetTradeToolPath,
    mtUpdate,
    mtAbout,
    mtYJFK,
    mtDownHistory,
    mtSearch,
    mtDoBlock,
    mtExRights,
    mtExRightsUp,
    mtExRightsDown,
    mtExRightsNone,
    mtTZZHHisDate,
    mtTZZHHis,
};

// Every byte of a GBK text percent-encoded as a form value: letters, digits
// and "*-._" stay, a blank becomes "+", every other byte "%XX" (capitals).
// So "&" and "=" in the text cannot end the value or start a field.
std::string FormEncode(const std::string& gbk);
// "pid=<pid>&user=<user>&pwd=<pwd>" with the already encrypted and escaped
// user and password.
std::string UserCenterBody(int pid, const std::string& encryptedUser, const std::string& encryptedPassword);
// "user=" + the form-encoded user name.
std::string FeedbackBody(const AnsiString& userName);
// "mailto:" + kServiceMailbox + "?subject=岚枢" + the edition's suffix +
// "&body="; an edition outside 0..4 has no suffix.
std::string ServiceMailLink(int edition);
// The trade-tool launcher's arguments in its configuration mode: the token
// the launcher checks and "config".
std::vector<std::string> TradeToolConfigArgs();
