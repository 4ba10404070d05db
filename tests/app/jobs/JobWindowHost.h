#pragma once
// A small stand-in for the main window in the job tests: it opens a kxfixture card image
// (through KXPLAY_DRIVES) with the real engine, builds the file rows and group lines from the
// player's list as the file list does, receives the engine's job messages on a Qt object and
// hands them to the job runner, and records what the runner asked of the window.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/filelist/FileListText.h"
#include "app/jobs/CGroupJobRunner.h"
#include "app/settings/LangStrings.h"
#include "dialogs/CBackUpDlg.h"
#include "engine/KX.h"
#include "platform/disk/DriveMap.h"
#include "platform/display/Display.h"
#include "platform/display/Screen.h"
#include "platform/qt/QtPlatformServices.h"
#include "platform/qt/QtWindowMessage.h"
#include "platform/text/TextConv.h"
#include "support/DiskTestTools.h"
#include "support/WholeFile.h"

// The runner is borrowed and null until Attach. Without one a message is still taken, with result
// 0, so the sender gets an answer and the event does not go on to QObject.
class JobMessageSink : public QObject {
public:
    CGroupJobRunner* runner = nullptr;
    bool event(QEvent* e) override {
        if (auto* m = kxp::MessageEvent::From(e)) {
            kxp::LRESULT r = 0;
            if (runner) runner->HandleMessage(m->message(), &r);
            m->SetResult(r);
            return true;
        }
        return QObject::event(e);
    }
};

class JobWindowHost : public GroupJobSource, public GroupJobView {
public:
    struct Line {
        QString text;
        int image = 0;
        bool checked = false;
    };

    JobWindowHost() {
        InstallUiTextLoader();
        display.Install();
        kxp::SetScreenSizeProvider([] { return kxp::ScreenSize{1920, 1080}; });
        display.SetClientRect(panel.Handle(), kxp::Rect{0, 0, 320, 240});
        ctrl = KX_CreateCtrl();
        KX_SetNotifyWindow(ctrl, kxp::AttachWindow(&sink), kxp::AttachWindow(&sink));
        KX_SetVideoWindows(ctrl, panel.Handle(), panel.Handle());
        player = KX_CreatePlayer(ctrl, nullptr);
    }
    ~JobWindowHost() override {
        KX_DestroyPlayer(player);
        KX_DestroyCtrl(ctrl);
        KX_CloseCard();
        kxp::SetScreenSizeProvider({});
    }
    // The runner hears the job messages here and runs the real backup dialog, as the main
    // window's does.
    void Attach(CGroupJobRunner& r) {
        sink.runner = &r;
        r.SetBackupDialog([](CGroupJobRunner& runner) { CBackUpDlg::Run(runner, nullptr); });
    }

    // Opens the image as card F: and loads its list; the number of recordings.
    int OpenCard(const std::string& image) {
        setenv("KXPLAY_DRIVES", ("F=" + image).c_str(), 1);
        kxp::DriveMap::Instance().Reload();
        const auto f = kxp::DriveMap::Instance().ByLetter('F');
        if (!f) return -1;
        const std::u16string source = u"dez2://" + kxp::Utf8ToUtf16(std::to_string(f->physical));
        if (KX_SetSource(ctrl, source.c_str()) != 1) return -1;
        KX_SetSourceKind(player, kSourceKindCard);
        if (KX_OpenCard(u"F:\\", u"") != 0) return -1;
        KX_SetJobPath(ctrl, u"\\\\.\\F:");
        return ReloadSourceByKind();
    }

    // The file rows and group lines of the loaded list, as the file list makes them.
    void BuildRows() {
        std::vector<const KXFileInfo*> entries;
        int code = 0;
        // Each entry is also the cursor to the next one, so the list must not be reloaded during
        // the walk.
        for (const KXFileInfo* e = KX_GetFirstFileInfo(player, &code); e;
             e = KX_GetNextFileInfo(player, e))
            entries.push_back(e);
        FileRowTable table;
        table.Build(entries);
        // The table dies at the end of this function, so the rows are copied; the runner can then
        // edit the copy through Rows().
        rows = table.Rows();
        lines.clear();
        for (int g = 0; g < table.GroupCount(); ++g) {
            const GroupLine line = MakeGroupLine(table, g);
            lines.push_back({line.id, line.image, false});
        }
        selectedGroup = lines.empty() ? -1 : 0;
    }

    // Runs the event loop until the job ends (or the time is up); false on time-out.
    bool WaitForJob(int ms = 60000) {
        QElapsedTimer t;
        t.start();
        // Messages reach the runner only while events are processed, so sleeping through the whole
        // wait would hold them back. The short sleep keeps the loop from spinning, and the pass
        // after the loop delivers what was posted last. Without a runner there is nothing to wait
        // for and the result is true.
        while (runner() && runner()->JobRunning() && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        QCoreApplication::processEvents();
        return !runner() || !runner()->JobRunning();
    }
    CGroupJobRunner* runner() { return sink.runner; }

    // --- GroupJobSource and GroupJobView ---
    KXCtrl* Controller() override { return ctrl; }
    MediaPlayCtrl* Player() override { return player; }
    bool CardSource() const override { return true; }
    kxp::WindowHandle Window() override { return kxp::HandleOf(&sink); }
    std::vector<FileRowInfo>& Rows() override { return rows; }
    int SelectedGroup() const override { return selectedGroup; }
    int GroupLineCount() const override { return int(lines.size()); }
    bool IsGroupLineChecked(int line) const override {
        return line >= 0 && line < int(lines.size()) && lines[line].checked;
    }
    void SetGroupLineChecked(int line, bool checked) override {
        if (line >= 0 && line < int(lines.size())) lines[line].checked = checked;
    }
    QString GroupLineText(int line) const override { return lines.at(line).text; }
    void SetGroupLine(int line, const QString& text, int image) override {
        lines.at(line).text = text;
        lines.at(line).image = image;
    }
    int ClickedGridPosition() override { return clickedPosition; }
    void CheckGridFileIndx(int) override {}
    bool IsPlaying() override { return KX_IsPlaying(player) != 0; }
    void PlayPause() override { KX_Pause(player); }
    void SetButtonState(ButtonState state) override { buttonStates.push_back(state); }
    void EnableJobControls(bool enable) override { controlsEnabled = enable; }
    void DisableCardCommands() override {}
    void EnableWindow(bool enable) override { windowEnabled = enable; }
    void Repaint() override {}
    void Wait(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }
    void ShowProgress(bool show) override { progressShown = show; }
    void SetProgress(int percent) override { progress.push_back(percent); }
    void SetMapStatus(const char*) override {}
    void RefreshMapPanel() override {}
    QString BackupFolder() const override { return folder; }
    bool ChooseBackupFolder() override { return folderChosen; }
    bool GetFolderPath() override { return !folder.isEmpty(); }
    void ClearFileList() override {
        rows.clear();
        lines.clear();
    }
    int ReloadSourceByKind() override {
        KX_Close(player);
        fileCount = KX_LoadFileList(player, nullptr);
        if (fileCount > 0) BuildRows();
        return fileCount;
    }
    void OnSourceRemoved() override { sourceRemoved = true; }
    void LoadFileList() override { BuildRows(); }
    void SetGridDate() override {}
    void ShowRecording(int index) override { shownRecording = index; }
    void UpdateChannelButtons() override {}
    std::vector<GPSLOG_LIST> GpsLogs() const override { return {}; }

    kxp::MemoryDisplay display;
    kxp::MessageQueueWindow panel;
    JobMessageSink sink;
    KXCtrl* ctrl = nullptr;
    MediaPlayCtrl* player = nullptr;
    std::vector<FileRowInfo> rows;
    std::vector<Line> lines;
    int selectedGroup = -1;
    int clickedPosition = 0;
    int fileCount = 0;
    int shownRecording = -1;
    QString folder;
    bool folderChosen = true;
    bool controlsEnabled = true;
    bool windowEnabled = true;
    bool progressShown = false;
    bool sourceRemoved = false;
    std::vector<ButtonState> buttonStates;
    std::vector<int> progress;
};
