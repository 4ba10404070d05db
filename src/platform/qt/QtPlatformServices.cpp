#include "platform/qt/QtPlatformServices.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <atomic>

#include "platform/display/Screen.h"
#include "platform/qt/QtWindowMessage.h"

namespace kxp {

QString ToQString(const std::u16string& s) {
    // QChar and char16_t are both 16-bit units, so no conversion is needed; passing the length
    // keeps embedded zeros.
    return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}

std::u16string FromQString(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

void SetUpMessageBox(QMessageBox& box, uint32_t type) {
    QMessageBox::StandardButton first, second = QMessageBox::NoButton,
                                       third = QMessageBox::NoButton;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            first = QMessageBox::Ok;
            second = QMessageBox::Cancel;
            break;
        case MB_YESNO:
            first = QMessageBox::Yes;
            second = QMessageBox::No;
            break;
        case MB_YESNOCANCEL:
            first = QMessageBox::Yes;
            second = QMessageBox::No;
            third = QMessageBox::Cancel;
            break;
        // Every other type gets a single OK button.
        default:
            first = QMessageBox::Ok;
            break;
    }
    // NoButton is 0, so an unused second or third button adds nothing to the set.
    box.setStandardButtons(first | second | third);
    // A second-button default counts only if the box has that button; any other default, a third
    // button included, falls back to the first.
    bool useSecond = (type & MB_DEFMASK) == MB_DEFBUTTON2 && second != QMessageBox::NoButton;
    box.setDefaultButton(useSecond ? second : first);
    // Closing the box with Esc or its close button gives Cancel, or No when there is no Cancel,
    // or OK for a box with one button.
    if (third != QMessageBox::NoButton || second == QMessageBox::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else
        box.setEscapeButton(second != QMessageBox::NoButton ? second : first);
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
}

int AnswerOf(QMessageBox::StandardButton b) {
    switch (b) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return IDCANCEL;
    }
}

namespace {

int ShowHere(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
             uint32_t type) {
    // Looked up here and not in Show because ObjectOf may run only on the user-interface thread.
    // An owner that is unknown or not a widget gives null, and the box then has no parent.
    QWidget* parent = qobject_cast<QWidget*>(ObjectOf(owner));
    QMessageBox box(parent);
    box.setWindowTitle(ToQString(caption));
    box.setText(ToQString(text));
    SetUpMessageBox(box, type);
    box.exec();
    auto* clicked = box.clickedButton();
    if (!clicked) return DefaultAnswer(type);
    return AnswerOf(box.standardButton(clicked));
}

std::atomic<int> g_screenW{0}, g_screenH{0};

void TakeScreenSize(QScreen* s) {
    // Without a screen the last known size stays.
    if (!s) return;
    QRect r = s->geometry();
    g_screenW = r.width();
    g_screenH = r.height();
}

}  // namespace

int QtMessageBoxService::Show(WindowHandle owner, const std::u16string& text,
                              const std::u16string& caption, uint32_t type) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return DefaultAnswer(type);
    // A blocking queued call to the current thread would wait for itself forever, so the box is
    // shown directly here.
    if (QThread::currentThread() == app->thread()) return ShowHere(owner, text, caption, type);
    int answer = DefaultAnswer(type);
    // The lambda may capture locals by reference because this call returns only after it has run.
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowHere(owner, text, caption, type); }, Qt::BlockingQueuedConnection);
    return answer;
}

void InstallQtPlatformServices() {
    // Static because only its address is handed over, and it must outlive this function.
    static QtMessageBoxService boxes;
    InstallMessageBoxService(&boxes);
    // The size is kept up to date on the user-interface thread, so that any thread may read it.
    QScreen* primary = QGuiApplication::primaryScreen();
    TakeScreenSize(primary);
    if (primary)
        QObject::connect(primary, &QScreen::geometryChanged,
                         [primary] { TakeScreenSize(primary); });
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, [](QScreen* s) {
        TakeScreenSize(s);
        if (s) QObject::connect(s, &QScreen::geometryChanged, [s] { TakeScreenSize(s); });
    });
    // The provider reads just the atomics, so the calling thread does not touch a QScreen.
    SetScreenSizeProvider([] { return ScreenSize{g_screenW.load(), g_screenH.load()}; });
}

}  // namespace kxp
