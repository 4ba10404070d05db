#pragma once
// The application object: the main window while it exists and the UI language, and the answers
// the main window gives to the engine's two questions about recording files.
#include <QStringList>
#include <atomic>
#include <cstdint>

class CKXPLAYDlg;

class CKXPLAYApp {
public:
    // Runs the main window modally on its own stack and returns 0 (FALSE) once it has gone;
    // the process then ends. args is the command line as Qt split it.
    int InitInstance(const QStringList& args);
    int ExitInstance() { return 0; }

    CKXPLAYDlg* m_pMainDlg = nullptr;  // only while the main window exists
    // The UI language: the one value every text load reads (UiLangId), every way of choosing
    // a language writes (SetUiLangId) and the main window saves at exit. English until start-up
    // chooses; workers load texts too, hence atomic.
    std::atomic<uint16_t> m_wLangID{1033};
};

extern CKXPLAYApp theApp;

// The engine's questions: no password is ever offered (key 0), every header handed over is
// accepted (key 1: the header pointer itself, 0 for none); any other key gets 0.
intptr_t PlayerEventCallback(int32_t key, void* data, intptr_t user);
