#include "shell/Startup.h"

#include "foundation/CCryptoEx.h"
#include "foundation/CSmartLog.h"
#include "foundation/HeaderTexts.h"
#include "links/CTMSocket.h"
#include "links/Ksvar.h"
#include "marketdata/DataObjects.h"
#include "marketdata/Globalvar.h"
#include "pages/CurveService.h"
#include "pages/Zxginfo.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/desktop/GtkBackend.h"
#include "shell/InstanceGuard.h"

CStartUp::CStartUp(CShellHooks hooks) : m_Hooks(std::move(hooks)) { }

CStartUp::~CStartUp() { ShutDown(); }

bool CStartUp::StartUp()
{
    MAIN_THREAD_ONLY();
    StartZxginfo();
    m_bStoreStarted = true;
    m_pLog = std::make_unique<CSmartLog>();

    // The model is built while the edition is still the store's first -1.
    const std::string folder = GetProgramFolder();
    // A copy that was killed while it replaced one of its files left the
    // temporary beside it; the file is whole, the temporary only litter.
    // What a running copy is writing stays (its lock says so).
    ClearStaleTemporaries(folder, true);
    CGlobalVarSetup setup;
    setup.programFolder = folder;
    setup.workingFolder = folder;
    setup.edition = KSVar.m_nEdition.load();
    setup.stopHelpers = m_Hooks.StopHelpers;
    // The chart requests and the index days the return curve reads come
    // from the goods' data objects; without the factory none is ever made.
    SetDataObjectFactory(&MakeDataObject);
    m_pModel = StartGlobalVar(std::move(setup));
    KSVar.SetModel(m_pModel);
    StartQuoteLink();
    m_pCurveService = std::make_unique<CCurveService>(GetZxginfo());
    GetCryptoEx().CheckPublicKeyAtStartup();

    KSVar.m_nEdition = kEdition;
    m_pInstance = CInstanceGuard::Take("QX-VL" + std::to_string(kEdition),
        [this] { return RaiseVisibleWindow(m_pLoginPage.get(), m_pMainWindow.get()); });
    if (!m_pInstance)
        return false;

    Application->Initialize();
    Application->Title = std::string("岚枢") + g_EditionSuffixes[kEdition];
    if (m_Hooks.CreateLoginPage) {
        m_pLoginPage = m_Hooks.CreateLoginPage(*this);
        if (m_pLoginPage)
            Application->SetMainForm(m_pLoginPage.get());
    }
    if (m_Hooks.CreateMainWindow) {
        m_pMainWindow = m_Hooks.CreateMainWindow(*this);
        if (m_pMainWindow)
            Application->SetMainForm(m_pMainWindow.get());  // only when there is no login page
    }
    return true;
}

void CStartUp::Run()
{
    MAIN_THREAD_ONLY();
    Application->Run();
    // The main window's end saves the goods files under the model's named
    // mutex. Waiting for another holder there, with the loop stopped, would
    // leave the windows frozen on the screen after the user chose to exit;
    // here they leave the screen first, as they do when nobody holds the
    // files, and the loop runs while the wait lasts.
    // The curve worker may be the holder: its build ends here, as it would a
    // moment later at the start of ShutDown, and no completion runs.
    if (m_pCurveService)
        m_pCurveService->Stop();
    if (m_pModel == nullptr || m_pModel->ClaimGoodsFilesForExit(false))
        return;
    for (TForm* form : {m_pLoginPage.get(), m_pMainWindow.get()})
        if (form != nullptr)
            form->Hide();
    ClaimGoodsFilesForExit(*m_pModel);
}

void CStartUp::ShutDown()
{
    MAIN_THREAD_ONLY();
    // Its completions reach the window: none may run once the window goes.
    if (m_pCurveService)
        m_pCurveService->Stop();
    m_pMainWindow.reset();
    m_pLoginPage.reset();
    m_pCurveService.reset();
    m_pInstance.reset();
    StopQuoteLink();
    if (m_pModel != nullptr) {
        KSVar.SetModel(nullptr);
        StopGlobalVar();
        SetDataObjectFactory(nullptr);
        m_pModel = nullptr;
    }
    m_pLog.reset();
    if (m_bStoreStarted) {
        StopZxginfo();
        m_bStoreStarted = false;
    }
}

// The quote link serves the model and carries the model's chart requests;
// it is made and removed only here.
void CStartUp::StartQuoteLink()
{
    m_pDSSocket = std::make_unique<CTMSocket>(*m_pModel);
    SetDataLink(m_pDSSocket.get());
}

void CStartUp::StopQuoteLink()
{
    if (!m_pDSSocket)
        return;
    m_pDSSocket->Stop();
    if (GetDataLink() == m_pDSSocket.get())
        SetDataLink(nullptr);
    m_pDSSocket.reset();
}

bool CStartUp::RaiseVisibleWindow(TForm* loginPage, TForm* mainWindow)
{
    for (TForm* form : {loginPage, mainWindow}) {
        if (form != nullptr && form->Visible()) {
            form->BringToFront();
            return true;
        }
    }
    return false;
}

void ClaimGoodsFilesForExit(CGlobalVar& model)
{
    MAIN_THREAD_ONLY();
    if (model.ClaimGoodsFilesForExit(false))
        return;
    const uint64_t giveUpAt = GetTickCount64() + CGlobalVar::kGoodsFilesWaitMs;
    bool claimed = false;
    constexpr UINT_PTR kRetry = 1;
    const HWND retry = CreateMessageWindow([&](UINT msg, WPARAM wParam, LPARAM) {
        if (msg != WM_TIMER || wParam != kRetry || claimed)
            return;
        claimed = model.ClaimGoodsFilesForExit(GetTickCount64() >= giveUpAt);
        if (claimed)
            QuitMessageLoop();
    });
    SetTimer(retry, kRetry, kGoodsFilesExitRetryMs);
    // The application's own end may still have a quit queued for a loop:
    // it ends a round early, never the wait.
    while (!claimed)
        RunMessageLoop();
    KillTimer(retry, kRetry);
    DestroyMessageWindow(retry);
}

bool BringUpDesktop()
{
    InitEventLoop();
    if (!InitGtkBackend()) {
        ConsoleWriteError("velmora: no display\n");
        return false;
    }
    SetDesktopBackend(std::make_unique<TGtkBackend>());
    return true;
}

int VelmoraMain(CShellHooks hooks)
{
    if (!BringUpDesktop())
        return 1;
    int code = 0;
    CStartUp program(std::move(hooks));
    try {
        if (program.StartUp())
            program.Run();
        else
            code = 1;
    } catch (const std::exception& e) {
        ConsoleWriteError(std::string(e.what()) + "\n");
        Application->ShowException(e);
        code = 1;
    }
    program.ShutDown();
    return code;
}
