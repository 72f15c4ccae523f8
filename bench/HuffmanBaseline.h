#pragma once
// The baseline of the bit-stream decoder benchmarks: zlib inflate of a raw
// deflate stream made with Z_HUFFMAN_ONLY, i.e. a plain prefix-code decoder
// with no back references. Its input has the size of the decoder's reply and
// is taken from the decoder's own output records, so both sides decode the
// same kind of bytes. The figure compared is compressed (wire) bytes consumed
// per second on each side.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench_huffman {

// Monotonic seconds.
inline double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// size bytes of source, repeated when source is shorter.
inline std::vector<uint8_t> SameSize(const void* source, size_t sourceSize, size_t size)
{
    std::vector<uint8_t> out(size);
    const auto* s = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < size && sourceSize > 0; ++i)
        out[i] = s[i % sourceSize];
    return out;
}

class HuffmanInflate {
public:
    explicit HuffmanInflate(const std::vector<uint8_t>& input) : m_output(input.size())
    {
        z_stream z{};
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY);
        m_compressed.resize(deflateBound(&z, static_cast<uLong>(input.size())));
        z.next_in = const_cast<Bytef*>(input.data());
        z.avail_in = static_cast<uInt>(input.size());
        z.next_out = m_compressed.data();
        z.avail_out = static_cast<uInt>(m_compressed.size());
        deflate(&z, Z_FINISH);
        m_compressed.resize(z.total_out);
        deflateEnd(&z);
        inflateInit2(&m_z, -15);
    }
    ~HuffmanInflate() { inflateEnd(&m_z); }
    HuffmanInflate(const HuffmanInflate&) = delete;
    HuffmanInflate& operator=(const HuffmanInflate&) = delete;

    // Inflates the stream once; false when it did not give back the input.
    bool Run()
    {
        inflateReset(&m_z);
        m_z.next_in = m_compressed.data();
        m_z.avail_in = static_cast<uInt>(m_compressed.size());
        m_z.next_out = m_output.data();
        m_z.avail_out = static_cast<uInt>(m_output.size());
        const int rc = inflate(&m_z, Z_FINISH);
        benchmark::DoNotOptimize(m_output.data());
        return rc == Z_STREAM_END && m_z.avail_out == 0;
    }
    size_t CompressedSize() const { return m_compressed.size(); }

private:
    std::vector<uint8_t> m_compressed;
    std::vector<uint8_t> m_output;
    z_stream m_z{};
};

// Adds the baseline's rate and the ratio to state: decoder wire bytes per
// second over inflate's compressed bytes per second (1.0 = as fast).
inline void Report(
    benchmark::State& state, double wireBytes, double decoderSeconds, double compressedBytes, double inflateSeconds)
{
    const double decoderRate = wireBytes / decoderSeconds;
    const double inflateRate = compressedBytes / inflateSeconds;
    state.counters["inflate_bytes_per_second"] =
        benchmark::Counter(inflateRate, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["x_inflate"] = decoderRate / inflateRate;
}

}  // namespace bench_huffman
