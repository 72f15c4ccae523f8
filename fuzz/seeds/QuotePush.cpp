// Pushes from the loopback server's encoder: a first reply (static parts,
// full snapshots, index statistics) followed by a push of differences, for
// goods of every kind, and the same pair with the second push first; and the
// push written by hand, alone and twice.

#include <string>
#include <vector>

#include "Seeds.h"
#include "links/tests/GoldenPush.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

std::vector<uint8_t> Pair(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::vector<uint8_t> in = {static_cast<uint8_t>(a.size()), static_cast<uint8_t>(a.size() >> 8)};
    in.insert(in.end(), a.begin(), a.end());
    in.insert(in.end(), b.begin(), b.end());
    return in;
}

}  // namespace

void MakeSeeds(SeedWriter& out)
{
    const std::vector<std::vector<uint32_t>> sets = {
        {1, 300, 1399001, 600000, 1000002, 3000700, 4000001}, {600000}, {3000700}, {4000001}, {1, 1399001}};
    const std::vector<uint8_t> golden = golden_push::Body();
    out.Add("golden", Pair(golden, {}));
    out.Add("golden-twice", Pair(golden, golden));
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        QuoteServerOptions options;
        options.seed = seed;
        CQuoteServer server(options);
        for (std::size_t i = 0; i < sets.size(); ++i) {
            CQuoteServer::QuoteState state;
            const std::vector<uint8_t> full = server.QuoteBody(sets[i], true, state);
            const std::vector<uint8_t> diff = server.QuoteBody(sets[i], false, state);
            const std::string name = "push-" + std::to_string(seed) + "-" + std::to_string(i);
            out.Add(name, Pair(full, diff));
            out.Add(name + "-swapped", Pair(diff, full));
        }
    }
}
