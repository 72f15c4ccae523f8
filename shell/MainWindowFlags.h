#pragma once
// Process-wide values of the main window that several parts of the shell
// share. Plain variables: main thread only.

#include <cstdint>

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
