#pragma once
// The start both loopback sessions of the data centre's tests share: a
// client logs in, the server has taken the login, and one heartbeat has gone
// out behind its reply. Every wait is on the server's counters or the
// socket, without limit; the test runner ends a case that hangs.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/dcserver/DataCentreServer.h"
#include "tools/webserver/tests/LoopbackClient.h"

// The login body of the server's demo account: edition 3, "demo", "secret".
inline const std::vector<uint8_t> kLoginBody = {
    0, 0, 0, 3, 0, 4, 'd', 'e', 'm', 'o', 0, 6, 's', 'e', 'c', 'r', 'e', 't'};

// Sends the login request (a whole frame, plain or enveloped) and waits
// until the server has logged the client in, then has it send a heartbeat
// and waits until it has. Fails the test when a wait ends otherwise.
inline void LogInAndBeat(CDataCentreServer& server, CLoopbackClient& client, const std::vector<uint8_t>& login)
{
    client.Send(std::string(login.begin(), login.end()));
    ASSERT_TRUE(server.WaitFor([](const DataCentreServerStats& st) { return st.logins == 1; }));
    server.SendHeartbeats();
    ASSERT_TRUE(server.WaitFor([](const DataCentreServerStats& st) { return st.heartbeats == 1; }));
}
