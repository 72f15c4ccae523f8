// The text functions that read outside text byte by byte: GBK position
// search, number and address readers, the hex dump of received bytes,
// replacement, the code-page conversions and the Unicode file reader's
// conversion. The input is split at its first 0x0A into a text and a
// pattern; every function must stay inside the NUL-terminated texts.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "libs/qcommon/CCommonHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    // Heap copies of exactly the text and its NUL, so that reading past the
    // terminator is a sanitizer report.
    const std::string textPart = input.substr(0, split);
    const std::string patternPart = split == std::string::npos ? std::string() : input.substr(split + 1);
    std::unique_ptr<char[]> text(new char[textPart.size() + 1]);
    std::memcpy(text.get(), textPart.c_str(), textPart.size() + 1);
    std::unique_ptr<char[]> pattern(new char[patternPart.size() + 1]);
    std::memcpy(pattern.get(), patternPart.c_str(), patternPart.size() + 1);

    const int textLength = static_cast<int>(std::strlen(text.get()));
    for (int n = 0; n < 4; ++n) {
        const int pos = CCommonHelper::strpos(text.get(), pattern.get(), n);
        if (pos < -1 || pos > textLength || (n == 0 && pos != 0))
            std::abort();
    }

    const int value = CCommonHelper::CharToInt(text.get());
    if (value < -1)
        std::abort();
    (void)CCommonHelper::CharToDouble(text.get());
    (void)CCommonHelper::CharToIp(text.get());
    (void)CCommonHelper::IsNumberString(text.get());
    (void)CCommonHelper::HaveCharInString(AnsiString(input));

    const int dumped = static_cast<int>(std::min<std::size_t>(size, 5120));
    const char* dump = CCommonHelper::PrintHexLog(reinterpret_cast<const char*>(data), dumped);
    if (dump == nullptr)
        std::abort();

    // Worst case of the replacement: every byte matched by a one-byte search.
    const std::size_t room = static_cast<std::size_t>(textLength) * (std::strlen(pattern.get()) + 1) + 1;
    std::unique_ptr<char[]> replaced(new char[room]);
    CCommonHelper::StringReplace(replaced.get(), text.get(), pattern.get(), pattern.get());
    if (std::strcmp(replaced.get(), text.get()) != 0)
        std::abort();

    AnsiString gbk(input);
    CCommonHelper::ConvertGBKToUtf8(gbk);
    AnsiString utf8(input);
    CCommonHelper::ConvertUtf8ToGBK(utf8);
    return 0;
}
