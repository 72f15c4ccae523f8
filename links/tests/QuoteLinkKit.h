#pragma once
// The quote link as its owner holds it: the model it fills, in a folder of its
// own, and the link installed as the chart requests' data link while it
// serves them. Installing and removing the data link happens here and
// nowhere else in the tests, in the order the program keeps: installed after
// the link is built, removed before it goes.

#include <memory>
#include <string>

#include "links/CTMSocket.h"
#include "marketdata/CData.h"
#include "marketdata/Globalvar.h"
#include "platform/EventLoop.h"
#include "platform/testing/ChildTest.h"
#include "platform/tests/TestFolder.h"

// An edition that no other test program running now uses, so that no other
// process holds the named mutex ("ls" + edition) of this one's models.
inline int ProcessEdition() { return 900000 + CurrentTestProcessId() % 100000; }

// A model in a fresh folder (program and working folder alike).
class TestModel {
public:
    // edition: the model's named mutex is "ls" followed by it.
    explicit TestModel(int edition = ProcessEdition())
    {
        CGlobalVarSetup setup;
        setup.programFolder = m_Folder.Path();
        setup.workingFolder = m_Folder.Path();
        setup.edition = edition;
        m_Model = std::make_unique<CGlobalVar>(setup);
    }
    TestModel(const TestModel&) = delete;
    TestModel& operator=(const TestModel&) = delete;

    CGlobalVar& operator*() const { return *m_Model; }
    CGlobalVar* operator->() const { return m_Model.get(); }
    const std::string& Folder() const { return m_Folder.Path(); }

private:
    TestFolder m_Folder;
    std::unique_ptr<CGlobalVar> m_Model;
};

// The data link for one scope: declare it after the link, so that it is
// removed before the link is destroyed.
class InstalledDataLink {
public:
    explicit InstalledDataLink(CDataLink& link) { SetDataLink(&link); }
    ~InstalledDataLink() { SetDataLink(nullptr); }
    InstalledDataLink(const InstalledDataLink&) = delete;
    InstalledDataLink& operator=(const InstalledDataLink&) = delete;
};

// A quote link of model that logs in with the loopback quote server's account
// (demo/secret unless given, edition 3) and posts through hook; not started.
inline std::unique_ptr<CTMSocket> MakeQuoteLink(
    CGlobalVar& model, const LinkPostHook& hook, const char* user = "demo", const char* password = "secret")
{
    auto link = std::make_unique<CTMSocket>(model);
    link->SetPostHook(hook);
    link->SetUserInfo(user, password, 3);
    return link;
}

// Starts link on the quote server at host:port, straight or through proxy.
inline void StartQuoteLinkAt(
    CTMSocket& link, int port, const ProxySettings& proxy = {}, const char* host = "127.0.0.1")
{
    CClientSocket::SetProxySettings(proxy);
    link.Start(host, port, 1, WM_DS_MESSAGE, 0);
}
