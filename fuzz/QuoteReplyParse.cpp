// The quote link's reply parsers: the first byte picks the request object,
// the rest is the plain body of the frame that answers it. A short or
// damaged body ends in the integer exception the dispatcher catches, never
// in a read past the frame.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/FuzzFiles.h"
#include "links/CSMSocket.h"
#include "links/CTMSocket.h"
#include "marketdata/Globalvar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static CGlobalVar* model = [] {
        // Login and clock replies write the trading date into the model.
        CGlobalVarSetup setup;
        setup.programFolder = setup.workingFolder = fuzzfiles::Scratch().Path();
        return new CGlobalVar(setup);
    }();
    static CTMSocket* link = [] {
        auto* l = new CTMSocket(*model);
        l->SetPostHook([](UINT, WPARAM, const AnsiString&) {});
        return l;
    }();
    static CSMSocket* lb = [] {
        auto* l = new CSMSocket();
        l->SetPostHook([](UINT, WPARAM, const AnsiString&) {});
        return l;
    }();
    std::unique_ptr<CSockData> req;
    uint16_t type = 0;
    switch (data[0] % 6) {
    case 0:
        req = std::make_unique<CTM_LoginData>(link, kMsgLogin, "u", "p", 3);
        type = kMsgLogin;
        break;
    case 1:
        req = std::make_unique<CDS_ClockData>(link);
        type = kMsgClock;
        break;
    case 2:
        req = std::make_unique<CDS_KickOutData>(link);
        type = kMsgKickOut;
        break;
    case 3:
        req = std::make_unique<CSM_LoginData>(lb);
        type = kMsgLbLogin;
        break;
    case 4:
        req = std::make_unique<CSM_TestSpeedData>(lb);
        type = kMsgLbSpeed;
        break;
    default:
        req = std::make_unique<CTM_GetData>();
        break;
    }
    FrameHeader h;
    h.type = type;
    h.seq = req->Seq();
    h.length = static_cast<uint32_t>(size - 1);
    uint8_t head[kFrameHeaderSize];
    WriteFrameHeader(head, h);
    CBuffer frame;
    frame.readMode = 1;
    frame.Write(head, kFrameHeaderSize);
    if (size > 1)
        frame.Write(data + 1, static_cast<int>(size - 1));
    try {
        req->ParseReply(frame);
    } catch (int) {
    }
    // A list reply queues a speed test; keep the pending list from growing.
    lb->DeleteAll();
    return 0;
}
