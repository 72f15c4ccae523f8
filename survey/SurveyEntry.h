#pragma once
// What the survey program does with its command line, decided before any
// window exists: a pure function of the arguments, so the whole table of
// starts is testable without a display.
//
// The main program starts it with four arguments: the product number of
// its edition, the logged-in user's name, the skin id (not used: the skin
// comes from conf.dat) and the edition's suffix text. Arguments are GBK
// texts (GetProgramArguments).

#include <string>
#include <string_view>
#include <vector>

#include "platform/AnsiString.h"

namespace qxsurvey {

struct TSurveyPlan {
    // false: end at once with exitCode, showing nothing.
    bool run = false;
    int exitCode = 0;
    int productNumber = 0;
    AnsiString userName;
    // "岚枢 " + suffix + " 满意度调查": the application's title and the caption.
    AnsiString title;
    // "QXVEL-SS" + the product number: one survey per edition at a time.
    std::string mutexName;
};

// The product number read from text: a whole decimal text of digits only,
// at most 9 of them; anything else (a sign, blanks, letters, an empty text)
// reads as 0. Any thread.
int ReadProductNumber(std::string_view text);
// args are the arguments after the program's own name. Runs only with
// exactly four arguments, a product number of at least 1 and a user name
// that is not empty; ends with exit code 0 otherwise. Any thread.
TSurveyPlan PlanSurvey(const std::vector<std::string>& args);
// The trace line the program writes first: "ParamCount=<n>,ParamStr(1)=<a1>,
// ParamStr(2)=<a2>" and a line end (a missing argument is empty). Any
// thread.
std::string SurveyTraceLine(const std::vector<std::string>& args);
// The form body posted to the survey page: "pid=<n>&user=<encrypted user>";
// the encrypted text is form-safe as CCryptoEx::Encrypt gives it. Any
// thread.
AnsiString SurveyPostBody(int productNumber, const std::string& encryptedUser);

}  // namespace qxsurvey
