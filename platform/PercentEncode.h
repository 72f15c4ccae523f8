#pragma once
// The one percent-encoder for the addresses the program builds: each caller
// says which bytes may stay as they are, and every other byte becomes "%"
// and two upper-case hex digits. The bytes are taken as given; a caller that
// must hand on UTF-8 converts first.

#include "platform/PlatformExport.h"

#include <string>
#include <string_view>

// Which bytes stay as they are.
enum class TPercentSafe {
    // The unreserved characters A-Z a-z 0-9 - . _ ~: a query value, in which
    // "&", "#", "+" or "=" must not cut the address short.
    Unreserved,
    // Those and "/" and "$": a file path in a file address.
    PathUnreserved,
    // Every printable ASCII character, 0x21 to 0x7E: a whole address that
    // is already written as its parts expect, so "%", "?" and "&" stay.
    Printable,
};

// Returns bytes with every byte outside safe percent-encoded. Any thread.
PLATFORM_EXPORT std::string PercentEncode(std::string_view bytes, TPercentSafe safe);
