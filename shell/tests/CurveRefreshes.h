#pragma once
// The main window's WM_CURVE_REFRESH as a test sees it: the wParams, in
// order, recorded instead of handled while the recorder exists.

#include <vector>

#include "platform/EventLoop.h"
#include "shell/ChartController.h"
#include "shell/Mainform.h"

class CurveRefreshes : public ICurveRefreshTarget {
public:
    explicit CurveRefreshes(TfrmMain& window) : m_window(window) { m_window.SetCurveRefreshTarget(this); }
    ~CurveRefreshes() override { m_window.SetCurveRefreshTarget(nullptr); }
    CurveRefreshes(const CurveRefreshes&) = delete;
    CurveRefreshes& operator=(const CurveRefreshes&) = delete;
    void CurveRefresh(WPARAM wParam) override { seen.push_back(wParam); }

    std::vector<WPARAM> seen;

private:
    TfrmMain& m_window;
};
