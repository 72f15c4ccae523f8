#pragma once
// The program's message loop: windows that receive posted messages, timers,
// running work on the main thread and pumping messages from inside a handler.
// It sits on GLib's default main context, so a desktop back end that uses the
// same context is pumped along with it.
//
// Threads: the main thread is the one that called InitEventLoop (or, failing
// that, the first to create a window, set a timer or pump). Functions marked
// "main thread only" do nothing, or return failure, on another thread.

#include "platform/PlatformExport.h"
#include "platform/TEvent.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

// A window handle: a key into the registry of message receivers. 0 is none.
using HWND = std::uintptr_t;
using UINT = std::uint32_t;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

constexpr UINT WM_TIMER = 0x0113;

// Messages the workers post to the main window. Every one of them carries in
// lParam a text made by NewStrCopy (a char array from new[], or 0), which the
// receiving handler owns and frees with delete[].
constexpr UINT WM_LOG_MESSAGE = 0x9002;
constexpr UINT WM_DS_MESSAGE = 0x9003;
constexpr UINT WM_DS_PROGRESS = 0x9005;
constexpr UINT WM_KS_MESSAGE = 0x9008;
constexpr UINT WM_STATUS_TEXT = 0x10880;
constexpr UINT WM_CURVE_REFRESH = 0x10881;
constexpr UINT WM_BLOCKS_ASSIGNED = 0x10888;

// True for the ids above, whose lParam is a text that travels with the message.
PLATFORM_EXPORT bool IsTextMessage(UINT msg);

// Called on the main thread for each message of its window, WM_TIMER
// (wParam = timer id, lParam 0) included.
using MessageHandler = std::function<void(UINT msg, WPARAM wParam, LPARAM lParam)>;

// Marks the calling thread as the main thread and takes GLib's default main
// context for it. Call once at the top of main; a second call on the same
// thread does nothing.
PLATFORM_EXPORT void InitEventLoop();
// Whether the calling thread is the main thread. Any thread.
PLATFORM_EXPORT bool IsMainThread();
// Ends the program with a line naming function on standard error when a main
// thread is known and the calling thread is another one; a call before any
// thread became the main thread passes. Any thread. Use it through
// MAIN_THREAD_ONLY(), which the checking builds (debug and sanitizer builds)
// compile in and release builds compile out.
PLATFORM_EXPORT void CheckMainThread(const char* function);
#if !defined(NDEBUG) || defined(VELMORA_THREAD_CHECKS)
#define MAIN_THREAD_ONLY() CheckMainThread(__func__)
#else
#define MAIN_THREAD_ONLY() ((void)0)
#endif
// Names the calling thread for debuggers, ps and the system's task list.
// The system keeps 15 bytes of a name: a longer one is cut there, never
// inside a character; name is GBK and shown in UTF-8. Returns false when the
// system refuses the name or name is not GBK. Any thread.
PLATFORM_EXPORT bool SetCurrentThreadName(const std::string& name);

// Registers handler as a new window and returns its handle (never 0). Main
// thread only (returns 0 on another thread).
PLATFORM_EXPORT HWND CreateMessageWindow(MessageHandler handler);
// Unregisters hwnd and kills its timers. Messages still queued for it are
// dropped; the texts of text messages among them are freed. A handler of the
// window that is running now runs to its end. Main thread only.
PLATFORM_EXPORT void DestroyMessageWindow(HWND hwnd);
// Whether hwnd is a registered window. Any thread.
PLATFORM_EXPORT bool IsWindow(HWND hwnd);

// Queues a message for hwnd and returns at once; never waits for the
// receiver. Returns false when hwnd is not a registered window. For a text
// message (IsTextMessage) the text is owned by the queue from this call on:
// the handler gets it, or it is freed with delete[] when the message cannot
// be delivered (post refused, window destroyed first); the caller never frees
// it. Messages posted by one thread are delivered in the order posted. Any
// thread.
PLATFORM_EXPORT bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// For tests: how many message texts the loop has freed itself (posts
// refused, windows destroyed first) since the process started. Any thread.
PLATFORM_EXPORT std::uint64_t FreedMessageTexts();

// The main window's handle, to which PostLogMessage and the links post; 0
// until the shell sets it. Any thread.
PLATFORM_EXPORT void SetMainWindowHandle(HWND hwnd);
PLATFORM_EXPORT HWND GetMainWindowHandle();

// Starts (or restarts, when hwnd already has a timer id) a timer that
// delivers WM_TIMER with wParam id to hwnd every ms milliseconds (at least
// 10) of the clock in force while the loop runs or messages are pumped; the
// next tick counts from the one delivered. Returns false for an
// unknown window. Main thread only.
PLATFORM_EXPORT bool SetTimer(HWND hwnd, UINT_PTR id, UINT ms);
// Stops the timer; false when there was none. Main thread only.
PLATFORM_EXPORT bool KillTimer(HWND hwnd, UINT_PTR id);

// Runs work on the main thread and returns when it has run. Called on the
// main thread, or before there is one, it runs work at once. An exception
// that escapes work is thrown again in the caller. The main thread runs it
// the next time it handles messages, in order with messages posted before;
// a main thread that waits for the calling thread without handling messages
// (or without WaitWithSynchronize) therefore never runs it. Any thread.
PLATFORM_EXPORT void Synchronize(const std::function<void()>& work);

// Waits for event as event.Wait(ms) does. On the main thread it meanwhile
// runs the Synchronize calls that other threads make (and those already
// queued), ahead of the messages queued before them; messages and timers
// wait. So the main thread may wait for a worker that needs one more
// Synchronize to finish. Any thread.
PLATFORM_EXPORT bool WaitWithSynchronize(TEvent& event, std::uint32_t ms = INFINITE);

// Handles every message, timer and other event that is pending now and
// returns; handlers may call it again from inside. Main thread only.
PLATFORM_EXPORT void ProcessMessages();
// Handles messages until QuitMessageLoop; loops may nest. Main thread only.
PLATFORM_EXPORT void RunMessageLoop();
// Ends the innermost RunMessageLoop once the messages posted before this call
// have been handled; when no loop runs, the next RunMessageLoop returns after
// handling them. Any thread.
PLATFORM_EXPORT void QuitMessageLoop();

// Called on the main thread with any exception that escapes a message
// handler or timer; the loop then goes on. Without one the exception's text
// goes to the standard error stream. Main thread only.
PLATFORM_EXPORT void SetMessageExceptionHandler(std::function<void(std::exception_ptr)> handler);
