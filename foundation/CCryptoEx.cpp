#include "foundation/CCryptoEx.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace {

std::string ProgramFolder()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

}  // namespace

void CCryptoEx::CheckPublicKeyAtStartup() { CheckPublicKeyAtStartup(ProgramFolder()); }

void CCryptoEx::CheckPublicKeyAtStartup(const std::string& programFolder)
{
    const std::string path = (std::filesystem::path(programFolder) / "public.pem").string();
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        std::fprintf(stderr, "public.pem missing: %s\n", path.c_str());
        std::fflush(stderr);
        std::exit(1);
    }
    m_Rsa.SetKeyFile(path.c_str());
}

std::string CCryptoEx::Encrypt(const std::string& text)
{
    CStringY out;
    std::string result;
    if (text.size() <= 65536 && m_Rsa.Encrypt(text.data(), int(text.size()), out) == 0)
        result.assign(out.GetData(), size_t(out.GetLength()));
    // The console line is written for a failure too, as an empty line.
    std::cout << result << std::endl;
    return result;
}

CCryptoEx& GetCryptoEx()
{
    static CCryptoEx instance;
    return instance;
}
