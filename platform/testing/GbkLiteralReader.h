#pragma once
// How a page reads back what the script escaper wrote: the body of a
// JavaScript string literal whose bytes a GBK decoder has split into
// characters. The escaper's tests and its fuzz harness share this one
// reading, so that both prove the same thing. Test support only; any thread.

#include <string>

struct TGbkLiteralRead {
    std::string bytes;  // what the literal stands for, \xNN as the byte NN
    std::string fault;  // empty, or where the literal would end early or break
};

// Reads lit up to its first fault: a quote or a line break that would end
// the literal, "</" that would end the script, a lone backslash at the end,
// or a character the web view's conversion cannot take.
TGbkLiteralRead ReadGbkLiteral(const std::string& lit);
