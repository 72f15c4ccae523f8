#pragma once
// The data centre's side of packed replies: bodies packed in the LZMA
// "alone" format (13-byte header, then the stream) and wrapped as type 72.

#include <cstdint>
#include <vector>

// Packs body in the "alone" format at the given preset (0..9). Returns the
// packed bytes; empty when liblzma refuses.
std::vector<uint8_t> LzmaAlonePack(const std::vector<uint8_t>& body, uint32_t preset = 6);

// The packed reply frame for a plain reply frame (header + body): outer
// header {26 + packed length, seq, version, 72}, the bytes 0 and 0, the
// plain frame's header, then the packed body.
std::vector<uint8_t> PackKSReply(const std::vector<uint8_t>& plainFrame, uint32_t preset = 6);
