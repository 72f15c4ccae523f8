/*
 * Steps through page history by moving entries between two stacks, the back stack's top being the
 * current page.
 */
#include "shell/PageHistory.h"

#include "platform/Console.h"

template <typename T>
int MyHistory<T>::Go(int mode, T& page)
{
    switch (mode) {
    case 0:
        m_back.push_back(page);
        break;
    case 1:
        // The last entry stays as the current page. With back [3, 5], a step moves 5 to forward
        // and returns 3.
        if (m_back.size() <= 1) {
            ConsoleWrite("Ignored\n");
            return -1;
        }
        m_forward.push_back(m_back.back());
        m_back.pop_back();
        page = m_back.back();
        break;
    case 2:
        if (m_forward.empty()) {
            ConsoleWrite("Ignored\n");
            return -1;
        }
        m_back.push_back(m_forward.back());
        m_forward.pop_back();
        page = m_back.back();
        break;
    default:
        return 0;
    }
    ConsoleWrite(page + "\n");
    return 0;
}

template class MyHistory<std::string>;
