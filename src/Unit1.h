#pragma once

#include "platform/HandlerGuard.h"
#include "platform/WaitPump.h"
#include "platform/files/RegularFile.h"
#include "platform/files/StagedFolder.h"
#include "platform/net/HttpClient.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCloseEvent;
class QPaintEvent;
class QShowEvent;
class QTimer;
class ScanAhead;

namespace Zovt::Platform {
struct ProcessOutcome;
class UpdateFinisher;
} // namespace Zovt::Platform

namespace Ui {
class TForm1;
}

// The main window. Its controls, and the settings they hold, come from its design (Unit1.ui);
// the handlers below keep the design's names.
//
// While the update road waits (on the network, on the extractor) the window goes on painting and
// answering its window manager: the waits pump its events, the handler guard holds back every
// command asked for meanwhile, and a close request gives the wait up. What an update leaves to
// delete goes on a thread of its own while the window is wholly usable; only the update button
// waits for it.
class TForm1 : public QWidget, private Zovt::Platform::WaitPump
{
    Q_OBJECT

public:
    // Hands an address to the user's browser.
    using BrowserOpener = std::function<void(const QString &address)>;

    // What the window needs from outside the program: where the program file lies (the schedule
    // folder is beside it), a way to open web pages, and where error reports go.
    struct Environment
    {
        QString programFolder;
        BrowserOpener openBrowser;
        Zovt::Platform::ErrorBox &errorBox;
        // Called once the window has shown its first picture and taken its own icon since.
        std::function<void()> firstPainted = {};
    };

    explicit TForm1(Environment environment, QWidget *parent = nullptr);
    ~TForm1() override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool pump() override;
    void closeIfAsked();

    void ButtonDowndateClick();
    void IdHTTP1WorkBegin(Zovt::Platform::WorkMode mode, qint64 expected);
    void IdHTTP1WorkEnd(Zovt::Platform::WorkMode mode);
    void IdHTTP1Work(Zovt::Platform::WorkMode mode, qint64 count);
    void IdHTTP1Status(Zovt::Platform::HttpStatus status, const QString &text);
    void Button3Click();
    void TimerjieyasuoTimer();
    void DownloadZOVTLIST();
    void chushihuaClick();
    void TVListClick();
    void FormCreate();
    void Label4Click();
    void Button1Click();
    void Image1Click();
    void Label8Click();
    void Label9Click();
    void Label10Click();
    void Label11Click();
    void Label12Click();

    void OpenPromoLink(const QString &baseAddress);
    QString scheduleFolder() const;
    void setStatusLine(const QString &text);
    void saveCleanupScript(const QString &fileName);
    Zovt::Platform::Result<void> endUpdate();
    void deleteInBackground(Zovt::Platform::StagedFolder update);
    void deletionEnded();
    void setUpdateButtonEnabled(bool enabled);
    void reportRecovery();
    void takeIcon();
    static void removeTemporaryFiles();
    static void removeExtractorLeftovers();
    static Zovt::Platform::Error extractorFailure(const Zovt::Platform::ProcessOutcome &outcome);
    static QString linkAddressOf(const QObject *control);

    std::unique_ptr<Ui::TForm1> ui;
    // The design's non-visual components, under their design names like the controls in ui.
    Zovt::Platform::HttpClient *IdHTTP1;
    QTimer *Timerjieyasuo;

    Environment m_environment;
    Zovt::Platform::HandlerGuard m_guard;
    QString m_welcomeLine;
    // Which file the pane shows, as it was when read.
    QByteArray m_shownPath;
    Zovt::Platform::FileStamp m_shownStamp;
    // A close request came inside a wait; the window closes once the road stepped back.
    bool m_closeRequested = false;
    // The update button had the focus when it was last disabled.
    bool m_updateButtonHadFocus = false;
    QElapsedTimer m_sincePump;
    // The update this window has open: from the press until the new set is accepted or the old
    // one is back.
    std::optional<Zovt::Platform::StagedFolder> m_update;
    // Once the road has ended: deletes what the update left, holding the folder's lock meanwhile.
    Zovt::Platform::UpdateFinisher *m_finisher;
    bool m_painted = false;
    // What the start could not put back, for a report once the window shows.
    std::optional<Zovt::Platform::Error> m_recoveryFailure;
    // The scan begun before the controls were made, for the first rescan.
    std::unique_ptr<ScanAhead> m_scanAhead;
};
