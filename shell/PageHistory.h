#pragma once
// MyHistory: the page history of the main window, two stacks of entries.
// The back stack holds every page shown, the newest on top (its top is the
// page on show); the forward stack the pages stepped back from. Nothing
// trims either. Main thread only.

#include <string>
#include <vector>

template <typename T>
class MyHistory {
public:
    // mode 0 pushes page onto the back stack (the forward stack stays);
    // mode 1 steps back, mode 2 forward, and on success puts the entry
    // stepped to into page. Returns 0 on success, -1 (after the console line
    // "Ignored") when the step is not possible; any other mode returns 0 and
    // changes nothing. Every successful mode writes the resulting entry as
    // one console line.
    int Go(int mode, T& page);
    // Empties both stacks and pushes page.
    void Reset(const T& page)
    {
        m_back.clear();
        m_forward.clear();
        m_back.push_back(page);
    }
    const std::vector<T>& BackStack() const { return m_back; }
    const std::vector<T>& ForwardStack() const { return m_forward; }

private:
    std::vector<T> m_back;
    std::vector<T> m_forward;
};

extern template class MyHistory<std::string>;
