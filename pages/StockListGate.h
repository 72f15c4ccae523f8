#pragma once
// CStockListGate: whether L2Data/html/js/stockdata.js, which the asset
// manager's page (VelZcglq.html) loads for its code search, is being
// rewritten. The program rewrites the file whole after every code table, on
// a worker, while the loop runs; a page that loads it meanwhile waits here
// for the rewrite to end, so that it reads the new file and never half of
// one. The gate only counts and tells: it knows no file and no worker.
//
// Thread: main thread only, every member.
// Owner: the main window (TfrmMain::StockListGate), by std::unique_ptr, from
// its construction to its end; it outlives the login controller, which opens
// and closes it, and the asset manager's pages, which wait on it
// (TfrmAssetManageDialog::LoadPage). A test may hand its own to the asset
// manager (TAssetManagerSetup::stockList). Steps still waiting when it goes
// are dropped without running.

#include <functional>
#include <vector>

class CStockListGate {
public:
    // A rewrite begins: WhenWhole waits from now on. A second Begin before
    // End changes nothing.
    void Begin();
    // The rewrite is over and the file whole (the new one, or the old one
    // left as it was by a rewrite that failed or was given up): the waiting
    // steps run, in the order they were handed over, and later ones run at
    // once. Nothing while no rewrite is under way. A step may call Begin:
    // the steps after it wait for that rewrite.
    void End();
    // The program's end: the waiting steps are dropped without running.
    void Abandon();
    // Whether a rewrite is under way.
    bool Rewriting() const { return m_Rewriting; }
    // Runs step at once when no rewrite is under way, else at its End.
    void WhenWhole(std::function<void()> step);

private:
    bool m_Rewriting = false;
    std::vector<std::function<void()>> m_Waiting;
};
