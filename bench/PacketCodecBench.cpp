// The quote link's AES counter-mode codec beside the library's own AES-CTR
// over the same bytes, and the XOR codec beside a plain copy, in one run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/CAESCoder.h"
#include "foundation/CXorCoder.h"

namespace {

// Monotonic seconds.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

using Bytes = std::vector<uint8_t>;

// The 128-bit runs hand the same array to OpenSSL, whose AES-128 reads only the first 16 bytes;
// the 256-bit runs need all 32.
const uint8_t kKey[32] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
    0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F};
const uint8_t kCounter[16] = {0x01};

// Reads the second benchmark argument, so it suits only benchmarks registered with two; the XOR
// and copy rows pass a size alone.
int Bits(const benchmark::State& state) { return int(state.range(1)); }

void BM_CAESCoderCtr(benchmark::State& state)
{
    Bytes data(size_t(state.range(0)), 0x5A);
    CAESCoder aes;
    aes.SetKey(kKey, Bits(state), kCounter);
    // OpenSSL's own counter mode on the same bytes, timed in the same
    // iterations: x_openssl = CAESCoder bytes/s over OpenSSL's (1.0 = as fast).
    const EVP_CIPHER* cipher = Bits(state) == 128 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, kCounter);
    // Each clock pair spans 16 passes over the buffer, so the cost of reading the clock weighs
    // little even at 1024 bytes.
    constexpr int kRounds = 16;
    double coderSeconds = 0;
    double opensslSeconds = 0;
    for (auto _ : state) {
        const double t0 = Now();
        for (int i = 0; i < kRounds; ++i) {
            benchmark::DoNotOptimize(aes.CtrCrypt(data.data(), data.size()));
            benchmark::ClobberMemory();
        }
        const double t1 = Now();
        for (int i = 0; i < kRounds; ++i) {
            int produced = 0;
            // Encrypts in place, which OpenSSL allows when input and output start at the same
            // address. The context is not reset between calls, so the counter runs on from pass to
            // pass.
            benchmark::DoNotOptimize(EVP_EncryptUpdate(ctx, data.data(), &produced, data.data(), int(data.size())));
            benchmark::ClobberMemory();
        }
        const double t2 = Now();
        // Only the CAESCoder half becomes the row's time; the OpenSSL half reaches the output
        // through x_openssl alone.
        state.SetIterationTime(t1 - t0);
        coderSeconds += t1 - t0;
        opensslSeconds += t2 - t1;
    }
    EVP_CIPHER_CTX_free(ctx);
    // Counts all the passes: a 1024-byte run handles 16 x 1024 = 16384 bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * kRounds);
    // Both halves process equal bytes, so the speed ratio is the inverse time ratio: 2 s for the
    // coder against 1 s for OpenSSL gives 0.5.
    state.counters["x_openssl"] = opensslSeconds / coderSeconds;
}

void BM_OpenSslAesCtr(benchmark::State& state)
{
    Bytes data(size_t(state.range(0)), 0x5A);
    const EVP_CIPHER* cipher = Bits(state) == 128 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, kCounter);
    for (auto _ : state) {
        int produced = 0;
        benchmark::DoNotOptimize(EVP_EncryptUpdate(ctx, data.data(), &produced, data.data(), int(data.size())));
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    // One pass per iteration here, so no round factor.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_CXorCoder(benchmark::State& state)
{
    Bytes data(size_t(state.range(0)), 0x5A);
    CXorCoder coder;
    coder.SetKey(kKey, 13);
    for (auto _ : state) {
        benchmark::DoNotOptimize(coder.Crypt(data.data(), data.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Memcpy(benchmark::State& state)
{
    Bytes from(size_t(state.range(0)), 0x5A);
    Bytes to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        // Makes the compiler treat the copied bytes as observed; otherwise it could drop a copy
        // nobody reads.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

// Four runs, each size with each key length. UseManualTime must stay, or the times given to
// SetIterationTime are not used and the OpenSSL half counts too.
BENCHMARK(BM_CAESCoderCtr)->ArgsProduct({{1024, 65536}, {128, 256}})->UseManualTime();
BENCHMARK(BM_OpenSslAesCtr)->ArgsProduct({{1024, 65536}, {128, 256}});
BENCHMARK(BM_CXorCoder)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Memcpy)->Arg(1024)->Arg(65536);
BENCHMARK_MAIN();
