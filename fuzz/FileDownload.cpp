// The file downloads: the first byte picks the kind (1 to 7), the rest is a
// run of chunk bodies, each a u16 little-endian length and that many bytes,
// fed to one download in order. A model is present, so a download that
// completes is unpacked, applied and saved (kind 5: the block files are
// written below the scratch folder).
// Whatever the chunks say, the download either completes with exactly the
// announced bytes or aborts; nothing reads past a chunk.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/FuzzFiles.h"
#include "links/CDS_Downloads.h"
#include "links/CTMSocket.h"
#include "marketdata/Globalvar.h"
#include "platform/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CGlobalVar* model = [] {
        // Completed downloads write files; they go to the private scratch folder.
        const std::string folder = fuzzfiles::Scratch().Path();
        CGlobalVarSetup setup;
        setup.programFolder = folder;
        setup.workingFolder = folder;
        return new CGlobalVar(setup);
    }();
    static CTMSocket* link = [] {
        auto* l = new CTMSocket(*model);
        l->SetPostHook([](UINT, WPARAM, const AnsiString&) {});
        return l;
    }();
    if (size < 1)
        return 0;
    CDS_FHSPData req(link, *model, static_cast<uint8_t>(1 + data[0] % 7), 0, 0);
    data += 1;
    size -= 1;
    CBuffer frame;
    std::size_t off = 0;
    for (int chunks = 0; chunks < 64 && off + 2 <= size; ++chunks) {
        std::size_t n = data[off] | static_cast<std::size_t>(data[off + 1]) << 8;
        off += 2;
        if (n > size - off)
            n = size - off;
        frame.Clear();
        frame.readMode = 1;
        FrameHeader h;
        h.type = kMsgFile;
        h.seq = req.Seq();
        h.length = static_cast<uint32_t>(n);
        uint8_t head[16];
        WriteFrameHeader(head, h);
        frame.Write(head, 16);
        if (n > 0)
            frame.Write(data + off, static_cast<int>(n));
        off += n;
        req.ParseReply(frame);
    }
    return 0;
}
