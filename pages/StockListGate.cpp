#include "pages/StockListGate.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "platform/EventLoop.h"

void CStockListGate::Begin()
{
    MAIN_THREAD_ONLY();
    m_Rewriting = true;
}

void CStockListGate::End()
{
    MAIN_THREAD_ONLY();
    if (!m_Rewriting)
        return;
    m_Rewriting = false;
    // A step may begin the next rewrite: the steps after it wait for that
    // one, ahead of any the step itself handed over.
    std::vector<std::function<void()>> waiting = std::exchange(m_Waiting, {});
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (m_Rewriting) {
            m_Waiting.insert(m_Waiting.begin(), std::make_move_iterator(waiting.begin() + static_cast<std::ptrdiff_t>(i)),
                std::make_move_iterator(waiting.end()));
            return;
        }
        if (waiting[i])
            waiting[i]();
    }
}

void CStockListGate::Abandon()
{
    MAIN_THREAD_ONLY();
    m_Rewriting = false;
    m_Waiting.clear();
}

void CStockListGate::WhenWhole(std::function<void()> step)
{
    MAIN_THREAD_ONLY();
    if (!m_Rewriting) {
        if (step)
            step();
        return;
    }
    m_Waiting.push_back(std::move(step));
}
