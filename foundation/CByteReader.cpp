/*
 * Reads one length-prefixed text; ReadWord moves the position first, so Remaining() counts just
 * the bytes after the length.
 */
#include "foundation/CByteReader.h"

bool CByteReader::ReadString(AnsiString& out)
{
    uint16_t length = 0;
    if (!ReadWord(length))
        return false;
    if (length == 0)
        return true;
    if (Remaining() < length)
        return false;
    out = AnsiString(reinterpret_cast<const char*>(m_Bytes.data() + m_Position), length);
    m_Position += length;
    return true;
}
