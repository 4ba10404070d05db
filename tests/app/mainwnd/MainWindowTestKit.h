#pragma once
// The real main window on the real engine, for tests: a settings folder of its own, message
// boxes recorded instead of shown, the Qt display backend, and helpers that click, type and wait
// the way a user does.
#include <gtest/gtest.h>

#include <dirent.h>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwnd/CKXPLAYDlg.h"
#include "app/settings/LangStrings.h"
#include "dialogs/map/CMapPanel.h"
#include "dialogs/map/OnlineCheck.h"
#include "engine/KX.h"
#include "platform/disk/DriveMap.h"
#include "platform/messages/MessageBox.h"
#include "platform/qt/QtDisplay.h"
#include "platform/qt/QtFileDialogs.h"
#include "platform/qt/QtPlatformServices.h"
#include "support/DiskTestTools.h"
#include "support/FixtureSuite.h"
#include "support/TestApp.h"
#include "support/WaitUntil.h"
#include "support/WholeFile.h"

namespace mwtest {

// The names of the threads of this process.
inline std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string n;
            std::getline(f, n);
            names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

inline std::string Joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += n + ", ";
    return s;
}

// Threads of this process now, without the idle workers of Qt's own pool, which end by
// themselves some time after their last job.
inline int ThreadCount() {
    int n = 0;
    for (const std::string& name : ThreadNames()) n += name != "Thread (pooled)";
    return n;
}

inline void InstallServices() {
    TestApp();
    static bool done = false;
    if (done) return;
    done = true;
    kxp::InstallQtPlatformServices();
    kxp::InstallQtDisplay();
    InstallUiTextLoader();
}

// A map panel without the browser. The window makes a map panel at every start; tests that are
// not about the map get this one, which takes the panel's place in the layout and keeps only the
// provider it was made for and the calls it got (the map suites make the real panel).
class StandInMapPanel final : public CMapPanel {
public:
    StandInMapPanel(QWidget* parent, int provider)
        : CMapPanel(parent, Qt::Tool), m_provider(provider) {
        resize(316, 185);
    }
    bool Create() override { return true; }
    void SetStatusReady() override { statuses.push_back("ready"); }
    void SetStatusPause() override { statuses.push_back("pause"); }
    void SetStatusStop() override { statuses.push_back("stop"); }
    void SetStatusSetMark() override { statuses.push_back("setmark"); }
    void UpdateGps(_GpsValEntry point, int) override { samples.push_back(point); }
    void CallPageScript(const QString& name) override { scripts << name; }
    int Provider() const override { return m_provider; }
    bool PageReady() const override { return true; }

    std::vector<std::string> statuses;
    std::vector<_GpsValEntry> samples;
    QStringList scripts;

private:
    int m_provider;
};

inline CMapPanel* MakeStandInMapPanel(QWidget* parent, MapWindowHost*, int provider) {
    return new StandInMapPanel(parent, provider);
}

// Runs the event loop until pred holds; the bound only keeps a lost event from hanging the suite.
inline bool WaitFor(const std::function<bool()>& pred, int ms = kxtest::kEventBoundMs) {
    return QTest::qWaitFor(pred, ms);
}

// The video panel shows a picture (anything but its black background).
inline bool PanelShowsPicture(CKXPLAYDlg& dlg) {
    const QImage img = dlg.Display().FrontImage();
    if (img.isNull()) return false;
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0) return true;
    return false;
}

inline void Click(QWidget* w, QPoint at = QPoint(-1, -1)) {
    ASSERT_NE(w, nullptr);
    if (at.x() < 0) at = w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

inline void ClickButton(CKXPLAYDlg& dlg, int id) {
    QWidget* b = dlg.GetDlgItem(id);
    ASSERT_NE(b, nullptr) << id;
    ASSERT_TRUE(b->isEnabled()) << "button " << id << " is disabled";
    Click(b);
}

inline void ClickGridRow(CKXPLAYDlg& dlg, int row) {
    const QRect cell = dlg.Grid().GetCellRect(row, 1);
    Click(dlg.Grid().viewport(), cell.center());
}

inline void ClickListLine(CKXPLAYDlg& dlg, int line) {
    QTreeWidgetItem* item = dlg.FileList().topLevelItem(line);
    ASSERT_NE(item, nullptr);
    const QRect r = dlg.FileList().visualItemRect(item);
    Click(dlg.FileList().viewport(), QPoint(r.left() + 120, r.center().y()));
}

inline QString ListText(CKXPLAYDlg& dlg, int line, int column) {
    QTreeWidgetItem* item = dlg.FileList().topLevelItem(line);
    return item ? item->text(column) : QString();
}

// The window, started the way the application starts it, shown but without a modal loop: the
// test drives events itself.
struct Window {
    explicit Window(const QStringList& args = {QStringLiteral("kxplay")}) {
        dlg = std::make_unique<CKXPLAYDlg>();
        dlg->SetCommandLine(args);
        dlg->OnInitDialog();
        dlg->show();
        QTest::qWait(50);
    }
    ~Window() {
        if (dlg) dlg->OnDestroy();
    }
    CKXPLAYDlg* operator->() { return dlg.get(); }
    CKXPLAYDlg& operator*() { return *dlg; }
    std::unique_ptr<CKXPLAYDlg> dlg;
};

// The settings folder, the drive map and the boxes of one test.
struct Environment {
    explicit Environment(const std::string& drives) {
        InstallServices();
        ::setenv("KXPLAY_CONFIG_DIR", config.Path().c_str(), 1);
        if (drives.empty())
            ::unsetenv("KXPLAY_DRIVES");
        else
            ::setenv("KXPLAY_DRIVES", drives.c_str(), 1);
        kxp::DriveMap::Instance().Reload();
        boxes = std::make_unique<kxp::RecordingMessageBoxes>();
        // The map panel opens at start when the machine is online: these tests say it is, and
        // get the stand-in panel; a test about either changes them after this.
        SetOnlineCheck([] { return true; });
        RegisterMapPanelMaker(&MakeStandInMapPanel);
    }
    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> t;
        for (const auto& b : boxes->Boxes()) t.push_back(b.text);
        return t;
    }
    kxtest::TempDir config;
    std::unique_ptr<kxp::RecordingMessageBoxes> boxes;
};

// A test suite on one fixture card image, made once for the suite, named E: for every test.
// (A test program holds one such suite.)
class CardWindowSuite : public kxtest::FixtureSuite<CardWindowSuite> {
protected:
    // options: the kxfixture card options after the image name; tools: what else the suite needs.
    static void MakeCard(const std::string& options,
                         std::initializer_list<const char*> tools = {}) {
        if (Need(tools)) Make("card", "card.img", options);
    }
    static std::string Card() { return File("card.img"); }
    void SetUp() override {
        if (!Ready()) return;
        env = std::make_unique<Environment>("E=" + Card());
    }

    std::unique_ptr<Environment> env;
};

inline std::u16string Text(int id) {
    return kxp::FromQString(LoadLangString(uint32_t(id)));
}

}  // namespace mwtest
