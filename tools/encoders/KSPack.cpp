/*
 * Compresses a reply body with liblzma and puts it behind two headers, an outer one for the packed
 * frame and the plain frame's own. A failure at any step gives an empty vector, which the wrapping
 * step passes on.
 */
#include "tools/encoders/KSPack.h"

#include <lzma.h>

std::vector<uint8_t> LzmaAlonePack(const std::vector<uint8_t>& body, uint32_t preset)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, preset))
        return {};
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&strm, &options) != LZMA_OK)
        return {};
    // Half as much again plus 1024 bytes leaves room for input that does not shrink: a 1000-byte
    // body gets 2524. If the room runs out, LZMA_STREAM_END is never reached and the result is
    // empty.
    std::vector<uint8_t> out(body.size() + body.size() / 2 + 1024);
    strm.next_in = body.data();
    strm.avail_in = body.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    lzma_ret ret = LZMA_OK;
    for (int round = 0; round < 16 && ret == LZMA_OK; ++round)
        ret = lzma_code(&strm, LZMA_FINISH);
    const std::size_t produced = static_cast<std::size_t>(strm.total_out);
    lzma_end(&strm);
    if (ret != LZMA_STREAM_END)
        return {};
    out.resize(produced);
    return out;
}

std::vector<uint8_t> PackKSReply(const std::vector<uint8_t>& plainFrame, uint32_t preset)
{
    if (plainFrame.size() < 12)
        return {};
    const std::vector<uint8_t> body(plainFrame.begin() + 12, plainFrame.end());
    const std::vector<uint8_t> packed = LzmaAlonePack(body, preset);
    if (packed.empty())
        return {};
    // Outer header: total, then seq and version of the plain frame, type 72.
    std::vector<uint8_t> out(26);
    const uint32_t total = static_cast<uint32_t>(26 + packed.size());
    out[0] = static_cast<uint8_t>(total >> 24);
    out[1] = static_cast<uint8_t>(total >> 16);
    out[2] = static_cast<uint8_t>(total >> 8);
    out[3] = static_cast<uint8_t>(total);
    // Bytes 4 to 9 are seq and version. The plain type stays behind, since 72 takes its place
    // here, and survives in the inner header.
    std::copy(plainFrame.begin() + 4, plainFrame.begin() + 10, out.begin() + 4);
    out[10] = 0;
    out[11] = 72;
    std::copy(plainFrame.begin(), plainFrame.begin() + 12, out.begin() + 14);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}
