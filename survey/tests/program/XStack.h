#pragma once
// The stacking order of the X server's top-level windows as another client
// sees it. Every change the server reports wakes GLib's loop through the
// connection's descriptor, so a test pumps until the order it waits for
// holds. Kept apart from the program's headers, whose names Xlib's macros
// would clash with.

#include <memory>
#include <string>
#include <vector>

class XStack {
public:
    XStack();
    ~XStack();
    XStack(const XStack&) = delete;
    XStack& operator=(const XStack&) = delete;

    bool Usable() const;
    // The mapped top-level windows with this UTF-8 title, bottom to top.
    std::vector<unsigned long> Titled(const std::string& title);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
