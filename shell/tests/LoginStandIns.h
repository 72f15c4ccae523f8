#pragma once
// Stand-ins for what a login shows: the steps recorded by name instead of
// the strategy page and the modal dialogs, a plain form in place of the
// login page, and the login as the data centre's messages see it. Main
// thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/Forms.h"
#include "shell/LoginController.h"
#include "shell/RiskTipsForm.h"

struct TLoginStepsRecorder : ILoginSteps {
    void ShowStrategyPage() override { onStrategyPage ? onStrategyPage() : calls.push_back("ShowCzclPage(false)"); }
    void ResetHistory() override { calls.push_back("History.Reset(0)"); }
    void RefreshQuotePages(int) override { ++refreshes; }
    void ShowRiskTips() override
    {
        if (realRiskTips)
            ::ShowRiskTips();
        else
            calls.push_back("TfrmWarnTipsDialog");
    }
    void CloseRiskTips() override
    {
        if (realRiskTips)
            ::CloseRiskTips();
    }
    void ShowAgreementDialog(const AnsiString&, const AnsiString&, const AnsiString&) override
    {
        calls.push_back("TfrmAcceptTheAgreementDialog");
    }

    // The steps shown, by name, in order.
    std::vector<std::string> calls;
    // Runs in place of the strategy page when set.
    std::function<void()> onStrategyPage;
    // The risk tips shown and closed for real.
    bool realRiskTips = false;
    int refreshes = 0;
};

struct TLoginPageStandIn : ILoginPage {
    void SetLoginController(TLoginController* controller) override { login = controller; }
    bool LoginPageVisible() override { return form.Visible(); }
    void ShowLoginPage() override { form.Show(); }
    void CloseLoginPage() override { form.Close(); }
    void ShowMsg(const AnsiString& text, bool enableLogin) override
    {
        shown.push_back(text.str() + (enableLogin ? "+" : "-"));
    }
    void LoginSucceeded() override
    {
        ++logins;
        form.Hide();
    }

    TForm form;
    // The login the page was paired with; null when none.
    TLoginController* login = nullptr;
    // What the page was told, each text with "+" when the login button came
    // back, "-" when not.
    std::vector<std::string> shown;
    int logins = 0;
};

// The quote link's state as the test sets it; the returns to the login page
// and the subscriptions counted, each handled message told.
struct TDataCentreLoginStandIn : IDataCentreLogin {
    bool QuoteLoggedIn() override { return quoteLoggedIn; }
    bool QuoteConnected() override { return quoteConnected; }
    void ReturnToLogin() override
    {
        ++returnsToLogin;
        if (onReturnToLogin)
            onReturnToLogin();
    }
    void SubscribeQuotes(const AnsiString& extra) override { subscriptions.push_back(extra.str()); }
    void MessageHandled(uintptr_t wParam) override
    {
        if (onHandled)
            onHandled(wParam);
    }

    bool quoteLoggedIn = false;
    bool quoteConnected = false;
    int returnsToLogin = 0;
    // Runs after each return is counted.
    std::function<void()> onReturnToLogin;
    // The extra code of each subscription, in order.
    std::vector<std::string> subscriptions;
    std::function<void(uintptr_t wParam)> onHandled;
};
