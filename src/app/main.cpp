// kxplay: the car-camera player and SD-card tool.
#include <QApplication>
#include <cstdlib>

#include "app/CKXPLAYApp.h"
#include "app/settings/LangStrings.h"
#include "app/settings/UiFonts.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtDisplay.h"
#include "platform/qt/QtPlatformServices.h"
#include "platform/sound/SoundDevice.h"

int main(int argc, char** argv) {
    // The sound library would otherwise take SIGINT and SIGTERM for itself and the program could
    // no longer be ended from a terminal.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    kxp::StartSoundSystem();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kxplay"));
    kxp::InstallQtPlatformServices();
    kxp::InstallQtDisplay();
    InstallUiTextLoader();
    InstallUiFonts();
    kxp::SetAppTitle(u"KX Player");
    theApp.InitInstance(QCoreApplication::arguments());
    return theApp.ExitInstance();
}
