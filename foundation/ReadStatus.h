#pragma once
// How a read of bytes from the network or a file ended, as the links and the
// market model report it: whole, or stopped by damage with the reader's
// integer code (-1: a CBuffer had fewer unread bytes than a read needed;
// -2, -3, -4: the bit stream's codes).
//
// CBuffer's readers and the bit stream signal such an end by throwing that
// integer. ReadGuarded is the one place where it becomes a status: the units
// above the buffer never throw or catch an integer themselves, and no
// integer crosses one of their functions.

#include <utility>

class CReadStatus {
public:
    // Whole.
    constexpr CReadStatus() = default;
    static constexpr CReadStatus Stopped(int code) { return CReadStatus(code); }

    constexpr bool Whole() const { return m_Code == 0; }
    // 0 when whole, else the reader's code.
    constexpr int Code() const { return m_Code; }
    // A CBuffer ran out (-1) or the bit stream's data ended (-2): the bytes
    // were cut short rather than wrong.
    constexpr bool CutShort() const { return m_Code == -1 || m_Code == -2; }

private:
    constexpr explicit CReadStatus(int code) : m_Code(code) { }
    int m_Code = 0;
};

// Runs read() and returns Whole when it returns, or Stopped with the integer
// a buffer or bit stream threw inside it (what read stored before that
// stays). Any other exception passes through. An integer code of 0 is
// reported as -1, so that a stop is never taken for whole.
template <class Read> CReadStatus ReadGuarded(Read&& read)
{
    try {
        std::forward<Read>(read)();
    } catch (int code) {
        return CReadStatus::Stopped(code != 0 ? code : -1);
    }
    return CReadStatus();
}

// Runs read(), which returns an int, and returns what it returns, or onStop
// when a buffer or bit stream threw inside it. For decoders whose result is
// a code of their own.
template <class Read> int ReadOr(int onStop, Read&& read)
{
    int result = onStop;
    if (!ReadGuarded([&] { result = std::forward<Read>(read)(); }).Whole())
        return onStop;
    return result;
}
