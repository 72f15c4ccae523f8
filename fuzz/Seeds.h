#pragma once
// Seed programs: fuzz/seeds/<Name>.cpp defines MakeSeeds, which builds the
// seed inputs of harness <Name> with the project's encoders; SeedMain writes
// them into the folder named on its command line (the target fuzz_seeds
// writes every harness's seeds into fuzz/corpus/<Name>).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SeedWriter {
public:
    explicit SeedWriter(std::string folder) : m_folder(std::move(folder)) { }
    // Writes one seed file; name must be a plain file name.
    void Add(const std::string& name, const std::vector<uint8_t>& bytes);
    void Add(const std::string& name, std::string_view bytes);
    int Count() const { return m_count; }

private:
    std::string m_folder;
    int m_count = 0;
};

void MakeSeeds(SeedWriter& out);
