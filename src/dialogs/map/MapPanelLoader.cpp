#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <atomic>

#include "dialogs/map/CMapPanel.h"

namespace {
std::atomic<MapPanelMaker> g_maker{nullptr};
QtMessageHandler g_previous = nullptr;

void DropLateStartWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg &&
        (text.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")) ||
         text.startsWith(QLatin1String("Attribute Qt::AA_ShareOpenGLContexts must be set"))))
        return;
    if (g_previous) g_previous(type, context, text);
}

// Beside the program (where the build puts both), then the library folder of the program's
// install, found from the program's own folder so that an install can be moved. Never a fixed
// path: a module found elsewhere (an old build, another user's folder) would run as the program.
QStringList ModuleCandidates() {
    const QDir here(QCoreApplication::applicationDirPath());
    const QString name = QStringLiteral(KX_MAP_MODULE_NAME);
    return {here.filePath(name),
            QDir::cleanPath(here.filePath(QStringLiteral(KX_MAP_MODULE_FROM_BIN "/") + name))};
}
}  // namespace

LateBrowserStartQuiet::LateBrowserStartQuiet()
    : m_previous(qInstallMessageHandler(&DropLateStartWarnings)) {
    if (m_previous != &DropLateStartWarnings) g_previous = m_previous;
}

LateBrowserStartQuiet::~LateBrowserStartQuiet() {
    qInstallMessageHandler(m_previous);
}

void RegisterMapPanelMaker(MapPanelMaker maker) {
    g_maker.store(maker);
}

CMapPanel* MakeMapPanel(QWidget* parent, MapWindowHost* host, int provider, QString* why) {
    if (!g_maker.load()) {
        QStringList errors;
        for (const QString& name : ModuleCandidates()) {
            // The module stays loaded for the life of the process: its classes' code must
            // outlive every panel, and the browser library cannot be unloaded anyway.
            QLibrary module(name);
            module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
            LateBrowserStartQuiet quiet;
            if (module.load()) break;
            errors << module.errorString();
        }
        if (!g_maker.load()) {
            if (why) *why = errors.join(QStringLiteral("; "));
            return nullptr;
        }
    }
    return g_maker.load()(parent, host, provider);
}
