#pragma once
// The edge between GLib, GTK or WebKit and the program. Their frames are C
// and cannot carry an exception: one that leaves a signal handler, a source's
// dispatch or an async callback unwinds through them with undefined results
// (a window half-updated, a later box that crashes). Every callback that
// runs program code therefore runs it through here: the exception stops at
// the edge, is written to the standard error stream with where it stopped,
// and is handed to the message exception handler (SetMessageExceptionHandler:
// the application's box), and the callback returns a value that leaves the
// toolkit in a sane state.

#include "platform/PlatformExport.h"

#include <type_traits>

// Call inside a catch block only: writes "exception in <where>: <what>" to
// the standard error stream and hands the exception in flight to the
// message exception handler, catching whatever that throws. Never throws.
// Main thread.
PLATFORM_EXPORT void ReportCallbackException(const char* where) noexcept;

// Runs body() and returns its result; when it throws, reports it as above
// and returns onThrow instead (nothing for a void body). Main thread.
template <class Body, class Result = std::invoke_result_t<Body&>>
Result AtCallbackEdge(const char* where, Body&& body, Result onThrow = Result{}) noexcept
    requires(!std::is_void_v<Result>)
{
    try {
        return body();
    } catch (...) {
        ReportCallbackException(where);
        return onThrow;
    }
}

template <class Body>
void AtCallbackEdge(const char* where, Body&& body) noexcept
    requires std::is_void_v<std::invoke_result_t<Body&>>
{
    try {
        body();
    } catch (...) {
        ReportCallbackException(where);
    }
}

namespace callbackedge_detail {
template <class Fn>
struct TEdge;
template <class R, class... A>
struct TEdge<R (*)(A...)> {
    template <R (*Fn)(A...), auto OnThrow>
    static R Call(A... args) noexcept
    {
        if constexpr (std::is_void_v<R>) {
            AtCallbackEdge(__PRETTY_FUNCTION__, [&] { Fn(args...); });
        } else if constexpr (std::is_pointer_v<R>) {
            // An integer is no null pointer constant once it is a template
            // argument, and clang refuses the cast: a pointer answers null.
            static_assert(OnThrow == 0, "a callback that returns a pointer answers null");
            return AtCallbackEdge(__PRETTY_FUNCTION__, [&] { return Fn(args...); }, R{});
        } else {
            return AtCallbackEdge(__PRETTY_FUNCTION__, [&] { return Fn(args...); }, static_cast<R>(OnThrow));
        }
    }
};
}  // namespace callbackedge_detail

// A plain function to connect in place of the callback Fn: the same
// arguments and result, run through AtCallbackEdge; onThrow is what it
// returns when Fn throws (0 unless given; for "delete-event" TRUE, so the
// window is not destroyed). The report names Fn.
template <auto Fn, auto OnThrow = 0>
inline constexpr auto EdgeOf = &callbackedge_detail::TEdge<decltype(Fn)>::template Call<Fn, OnThrow>;
