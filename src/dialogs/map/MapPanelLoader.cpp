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

// Beside the program first (an installed program), then where the build put it.
QStringList ModuleCandidates() {
    QStringList names{QDir(QCoreApplication::applicationDirPath())
                          .filePath(QStringLiteral(KX_MAP_MODULE_NAME))};
#ifdef KX_MAP_MODULE_PATH
    names << QStringLiteral(KX_MAP_MODULE_PATH);
#endif
    return names;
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
