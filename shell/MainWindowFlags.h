#pragma once
// What several parts of the shell share of the main window: process-wide
// values, and what its controllers ask of it alike. Main thread only.

#include <cstdint>

#include "platform/AnsiString.h"
#include "platform/EventLoop.h"

// Passed as the non-blocking flag to both links' Start; nothing writes it.
inline bool NonBlockingSockets = false;
// The ex-rights mode byte of every K-line request: 1 上除权, 2 下除权, 0 不除权.
inline uint8_t ExRightsMode = 2;
// The next WM_DS_PROGRESS subscribes the quotes.
inline bool SubscribePending = false;
// The strategy page is refreshed once when all first-page data have arrived.
inline bool FirstPagePending = true;
// The code-table-ready sequence has run for this login.
inline bool CodeTableDone = false;
// The main window's start size and its minimum tracking size (inside a form
// write ::MinWidth: TForm has a MinWidth of its own).
inline int32_t MinWidth = 1108;
inline int32_t MinHeight = 678;
// The first return-curve reply of the process starts the index day-bar request.
inline bool FirstCurveReply = true;

// Each controller's own window interface adds what only it asks and takes
// this as a virtual base, so the window answers each question once. The
// window outlives its controllers.
class IControllerWindow {
public:
    virtual ~IControllerWindow() = default;
    // Where the links, the block reader, the status text and the curve
    // refreshes post.
    virtual HWND WindowHandle() = 0;
    // The window's shut-down has begun: a skin change rebuilds no curve and
    // the threads' steps do nothing.
    virtual bool WindowEnding() = 0;
    // Adds a line to the server-status window's list.
    virtual void ServerStatusLine(const AnsiString& text, int picture) = 0;
};
