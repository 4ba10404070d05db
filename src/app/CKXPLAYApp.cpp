#include "app/CKXPLAYApp.h"

#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "engine/EventCallbacks.h"

CKXPLAYApp theApp;

int CKXPLAYApp::InitInstance(const QStringList& args) {
    // A first value only: the main window reads the language from the settings file.
    SetUiLangId(GetUserDefaultLangID());
    {
        CKXPLAYDlg dlg;
        m_pMainDlg = &dlg;
        dlg.SetCommandLine(args);
        dlg.DoModal();
        m_pMainDlg = nullptr;
    }
    return 0;
}

intptr_t PlayerEventCallback(int32_t key, void* data, intptr_t) {
    switch (key) {
        case EVENTCB_PASSWORD:
            return 0;
        case EVENTCB_ACCEPT_FILE:
            return reinterpret_cast<intptr_t>(data);
        default:
            return 0;
    }
}
