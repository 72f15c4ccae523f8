#pragma once
// The data-centre connection as the program sees it: logs in (message 3001)
// on every connection, echoes the data centre's heartbeat (76) while logged
// in, and drops a connection on which no login succeeded for 240 minutes
// since its start or its last frame.
//
// Texts posted (with the link's message id, WM_KS_MESSAGE):
//   3001  "1" + the server's message                 login accepted
//   3     "(登录错误)" + the server's message        login refused; the link
//                                                   reconnects after 10 s
//   8     the server's message                       refused with "系统出错"
//   6     "版本不匹配,请下载新客户端..."             reply of a newer version
//   0     "时间心跳....."                            a heartbeat was echoed
//   3     "用户名或密码过长."                         the account does not fit
//                                                   the envelope; no login
//   7     "连接内存错."                              a request could not be made
//
// Threads: as CKSMySocket. OnConnected, Tick, Dispatch and the reply parsers
// run on the worker.

#include <atomic>
#include <cstdint>

#include "links/CKSMySocket.h"

class CKSVar;
class CKSSocket;

// Login (3001): edition, user, password, in the RSA envelope.
class CKS_LoginData : public CKSSockData {
public:
    CKS_LoginData(CKSSocket* socket, int16_t type, const AnsiString& user, const AnsiString& password);
    int BuildRequest(std::vector<uint8_t>& out) override;
    int ParseReply(const uint8_t* frame, std::size_t size) override;

    // Bytes of the body for this account: edition, then two u16-length texts.
    static std::size_t BodySize(const AnsiString& user, const AnsiString& password);

    CKSSocket* socket;
    AnsiString user;
    AnsiString password;
    int16_t type = -1;
};

// The data centre's heartbeat (76) and its echo.
class CKS_AliveData : public CKSSockData {
public:
    explicit CKS_AliveData(CKSSocket* s) : socket(s) { }
    // Reads the header and the two numbers; state := 1. A frame shorter than
    // 20 bytes leaves state at 0.
    int ParseReply(const uint8_t* frame, std::size_t size) override;
    // The received header with total 20, then the two numbers, plain;
    // state := 4.
    int BuildRequest(std::vector<uint8_t>& out) override;

    CKSSocket* socket;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
};

// 16400: edition and a u16 0, always plain; its reply only finishes it.
class CKS_GetData : public CKSSockData {
public:
    explicit CKS_GetData(CKSSocket* s) : socket(s) { }
    int BuildRequest(std::vector<uint8_t>& out) override;
    int ParseReply(const uint8_t* frame, std::size_t size) override;

    CKSSocket* socket;
};

class CKSSocket : public CKSMySocket {
public:
    // The login wait: twice this, counted in seconds of the monotonic clock.
    static constexpr uint64_t kLoginWaitMinutes = 120;
    static constexpr uint64_t kLoginLimitSeconds = 2 * kLoginWaitMinutes * 60;

    // store: where edition and results are read and written (the process's
    // KSVar unless a test gives its own); it must outlive the socket.
    explicit CKSSocket(CKSVar* store = nullptr);
    ~CKSSocket() override;

    // Queues the 16400 request. Returns 1, or 0 after "连接内存错." (7).
    virtual int GetData();
    // Queues a login of the given message number with the account of
    // SetUserInfo. Returns 1; 0 after "用户名或密码过长." (3) when the body
    // does not fit the envelope, or "连接内存错." (7).
    virtual int Login(int16_t type);

    // 1 after an accepted login reply. Any thread.
    bool IsLoggedIn() const { return loggedIn.load() != 0; }
    void ClearLoggedIn() { loggedIn = 0; }
    CKSVar& Store() const { return *m_Store; }

    // Called by the reply parsers on the worker.
    void OnLoginReply(uint16_t version, bool shortBody, uint8_t result, const AnsiString& message);
    void PostText(WPARAM wParam, const AnsiString& text) { SetStatus(wParam, text); }

protected:
    int OnConnected(int flag) override;
    int Tick() override;
    void Dispatch(const uint8_t* frame, std::size_t size) override;

private:
    void Restamp();

    CKSVar* m_Store;
    std::atomic<uint8_t> loggedIn{0};
    std::atomic<uint64_t> loginStamp{0};  // seconds of the tick count; worker writes
};
