/*
 * Ties the web login encryptor to its key file: the start-up check gives the shared instance's
 * encoder the key path or ends the process, so it belongs before the first Encrypt.
 */
#include "foundation/CCryptoEx.h"

#include <cstdlib>

#include "platform/Console.h"
#include "platform/Files.h"

void CCryptoEx::CheckPublicKeyAtStartup() { CheckPublicKeyAtStartup(GetProgramFolder()); }

void CCryptoEx::CheckPublicKeyAtStartup(const std::string& programFolder)
{
    const std::string path = MapSystemPath(programFolder, "public.pem");
    if (GetPathKind(path) == PathKind::Missing) {
        ConsoleWriteError("public.pem missing: " + path + "\n");
        std::exit(1);
    }
    m_Rsa.SetKeyFile(path.c_str());
}

std::string CCryptoEx::Encrypt(const std::string& text)
{
    CStringY out;
    std::string result;
    // The size limit keeps the cast to int in range; a longer text takes the failure path with an
    // empty result.
    if (text.size() <= 65536 && m_Rsa.Encrypt(text.data(), int(text.size()), out) == 0)
        result.assign(out.GetData(), size_t(out.GetLength()));
    // The console line is written for a failure too, as an empty line.
    ConsoleWrite(result + "\n");
    return result;
}

CCryptoEx& GetCryptoEx()
{
    static CCryptoEx instance;
    return instance;
}
