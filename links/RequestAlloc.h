#pragma once
// Request objects of both links are made through MakeLinkRequest, so that a
// refused allocation takes one path: std::bad_alloc, which the link's
// operation turns into "连接内存错." and a result of 0. A worker that let it
// escape would end the process.

#include <atomic>
#include <memory>
#include <new>
#include <utility>

namespace link_alloc_detail {
// Allocations still to refuse; see RefuseLinkRequestAllocations.
inline std::atomic<int> g_Refusals{0};
}  // namespace link_alloc_detail

// Makes the next n MakeLinkRequest calls, on any thread, fail as a heap that
// refuses memory does. For tests; 0 (the start) refuses nothing.
inline void RefuseLinkRequestAllocations(int n) { link_alloc_detail::g_Refusals = n; }

// A new T, owned by the caller. Throws std::bad_alloc when memory is refused
// (the object's own allocations in its constructor included).
template <typename T, typename... Args> std::unique_ptr<T> MakeLinkRequest(Args&&... args)
{
    int left = link_alloc_detail::g_Refusals.load();
    while (left > 0 && !link_alloc_detail::g_Refusals.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0)
        throw std::bad_alloc();
    return std::make_unique<T>(std::forward<Args>(args)...);
}
