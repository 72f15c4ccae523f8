// The quote link's receive path after the socket: arbitrary bytes appended to
// the receive buffer are unwrapped from HTTP, checked as frames, decoded by
// the body codec and dispatched (the kick-out push included). Every refusal
// must leave the buffer empty, so a damaged stream cannot stall the link.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzFiles.h"
#include "links/CTMSocket.h"
#include "marketdata/Globalvar.h"

namespace {

// The model the link fills, in the private scratch folder.
CGlobalVar& HarnessModel()
{
    static CGlobalVar* model = [] {
        CGlobalVarSetup setup;
        setup.programFolder = setup.workingFolder = fuzzfiles::Scratch().Path();
        return new CGlobalVar(setup);
    }();
    return *model;
}

class FeedLink : public CTMSocket {
public:
    FeedLink() : CTMSocket(HarnessModel())
    {
        SetPostHook([](UINT, WPARAM, const AnsiString&) {});
    }
    int Feed(const uint8_t* data, size_t size)
    {
        recvBuffer.Clear();
        recvBuffer.Write(data, static_cast<int>(size));
        const int r = ParseReceived();
        if (r == 0 && recvBuffer.GetDataSize() != 0)
            std::abort();
        return r;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FeedLink* link = new FeedLink();
    link->Feed(data, size);
    return 0;
}
