#include "foundation/CWRGuard.h"

CWRGuard::CWRGuard() = default;

CWRGuard::~CWRGuard() = default;

void CWRGuard::BeginRead()
{
    m_gate.Wait(INFINITE);
    if (m_readers.load() == 0)
        m_noReaders.Reset();
    ++m_readers;
    m_gate.Set();
}

void CWRGuard::EndRead()
{
    m_gate.Wait(INFINITE);
    if (--m_readers == 0)
        m_noReaders.Set();
    m_gate.Set();
}

void CWRGuard::BeginWrite()
{
    // Granted only at a moment when the gate is free and no reader is inside;
    // taking the gate (auto-reset) keeps readers and writers out.
    WaitForBoth(m_gate, m_noReaders, INFINITE);
}

void CWRGuard::EndWrite() { m_gate.Set(); }
