// Quote pushes: the input is a u16 little-endian length n, then the first
// push body (n bytes, cut to what is there) and the second (the rest), parsed
// one after the other by one subscription, so that the second can be a
// difference from what the first left. A small model holds goods of every
// kind, reset before each input. Whatever the bodies say, nothing is read
// past a body and a damaged section leaves its goods as they were.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "links/CDS_QuoteData.h"
#include "links/QuoteFrame.h"
#include "marketdata/CGoods.h"
#include "marketdata/Globalvar.h"
#include "platform/Files.h"

namespace {

const uint32_t kGoods[] = {1, 300, 1399001, 600000, 1000002, 3000700, 4000001};

void Parse(CDS_ValueData& req, const uint8_t* data, std::size_t n)
{
    FrameHeader h;
    h.type = kMsgQuotes;
    h.seq = req.Seq();
    h.length = static_cast<uint32_t>(n);
    uint8_t head[kFrameHeaderSize];
    WriteFrameHeader(head, h);
    CBuffer frame;
    frame.readMode = 1;
    frame.Write(head, kFrameHeaderSize);
    if (n > 0)
        frame.Write(data, static_cast<int>(n));
    try {
        req.ParseReply(frame);
    } catch (int) {
        // The dispatcher counts the frame as handled.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CGlobalVar* model = [] {
        const std::string folder = "/tmp/velmora-fuzz-quotepush/";
        CreateFolders(folder);
        CGlobalVarSetup setup;
        setup.programFolder = folder;
        setup.workingFolder = folder;
        auto* m = new CGlobalVar(setup);
        for (uint32_t id : kGoods)
            m->GetOrAddGoods(id);
        return m;
    }();
    if (size < 2)
        return 0;
    for (uint32_t id : kGoods) {
        CGoods* g = model->FindGoods(id);
        g->ResetDynamic();
        TCriticalSectionHolder hold(g->m_Lock);
        g->m_nPreClose = 1000;
    }
    CDS_ValueData req(nullptr, *model);
    req.SetIds(std::vector<uint32_t>(std::begin(kGoods), std::end(kGoods)));
    std::size_t first = data[0] | static_cast<std::size_t>(data[1]) << 8;
    if (first > size - 2)
        first = size - 2;
    Parse(req, data + 2, first);
    Parse(req, data + 2 + first, size - 2 - first);
    return 0;
}
