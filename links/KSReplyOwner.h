#pragma once
// What a data-centre request object needs of the link that owns it: the
// store its reply fills, and the owner window and console its parser reports
// to. The link implements it; the message units see only this, so they and
// the link do not include each other.

#include "platform/AnsiString.h"
#include "platform/EventLoop.h"

class CKSVar;
class CRSACoderPub;

class CKSReplyOwner {
public:
    // The store whose edition opens every request body and which the reply
    // parsers fill. Lives as long as the link. Any thread.
    virtual CKSVar& Store() const = 0;
    // The public key every request of this owner is enveloped with, set up
    // once with the owner and only read afterwards (so any thread may
    // encrypt with it). Lives as long as the owner.
    virtual const CRSACoderPub& EnvelopeKey() const = 0;
    // Posts WM_KS_MESSAGE (whatever id the link was started with) with
    // wParam and a heap copy of text to the owner window. Any thread.
    virtual void PostReply(WPARAM wParam, const AnsiString& text) = 0;
    // Writes a line to the log console. Any thread.
    virtual void ReplyConsoleLine(const AnsiString& text) = 0;

protected:
    ~CKSReplyOwner() = default;
};
