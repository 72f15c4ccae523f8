// Body codec of the quote link over untrusted frames. An input is a run of
// frames for one coder, so that a key exchange sets the keys the frames after
// it are decoded with. Frame: the 16-byte header, u16 little-endian n, then
// n body bytes (fewer when the input ends). Decode must return 0 or one of
// its documented codes, and on 0 the header's length must be the body's.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/CBuffer.h"
#include "foundation/CDataPackCoder.h"

namespace {

bool Documented(int rc) { return rc == 0 || (rc <= -1 && rc >= -7) || rc == -10; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDataPackCoder coder;
    size_t off = 0;
    for (int frame = 0; frame < 8 && size - off >= CDataPackCoder::kHeaderSize + 2; ++frame) {
        uint8_t header[CDataPackCoder::kHeaderSize];
        std::memcpy(header, data + off, sizeof header);
        off += sizeof header;
        size_t n = data[off] | data[off + 1] << 8;
        off += 2;
        if (n > size - off)
            n = size - off;
        CBuffer body;
        if (n > 0)
            body.Write(data + off, static_cast<int>(n));
        off += n;

        const int rc = coder.Decode(header, body);
        if (!Documented(rc))
            std::abort();
        if (rc == 0) {
            const uint32_t stated = header[8] | header[9] << 8 | header[10] << 16 | uint32_t(header[11]) << 24;
            if (stated != body.Used())
                std::abort();
        }
    }
    return 0;
}
