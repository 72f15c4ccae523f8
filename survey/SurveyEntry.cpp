/*
 * Turns the argument texts into a start decision and builds the trace and post texts, keeping no
 * state between calls. PlanSurvey reads the number through ReadProductNumber, whose 0 for
 * unreadable text ends in the same refusal as a number below 1.
 */
#include "survey/SurveyEntry.h"

namespace qxsurvey {

int ReadProductNumber(std::string_view text)
{
    // Nine digits always fit an int; no product number comes near.
    if (text.empty() || text.size() > 9)
        return 0;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        // "1133" builds up as 1, 11, 113, 1133; leading zeros add nothing, so "0001" gives 1.
        value = value * 10 + (c - '0');
    }
    return value;
}

TSurveyPlan PlanSurvey(const std::vector<std::string>& args)
{
    TSurveyPlan plan;
    const std::string first = args.size() > 0 ? args[0] : "";
    plan.productNumber = ReadProductNumber(first);
    plan.userName = args.size() > 1 ? args[1] : "";
    // The number and name are already stored, so a refused plan still carries them, without title
    // or mutexName.
    if (plan.productNumber < 1 || args.size() != 4 || plan.userName.IsEmpty()) {
        plan.exitCode = 0;
        return plan;
    }
    plan.run = true;
    plan.title = "岚枢 " + args[3] + " 满意度调查";
    plan.mutexName = "QXVEL-SS" + std::to_string(plan.productNumber);
    return plan;
}

std::string SurveyTraceLine(const std::vector<std::string>& args)
{
    return "ParamCount=" + std::to_string(args.size()) + ",ParamStr(1)=" + (args.size() > 0 ? args[0] : "") +
        ",ParamStr(2)=" + (args.size() > 1 ? args[1] : "") + "\n";
}

AnsiString SurveyPostBody(int productNumber, const std::string& encryptedUser)
{
    return "pid=" + std::to_string(productNumber) + "&user=" + encryptedUser;
}

}  // namespace qxsurvey
