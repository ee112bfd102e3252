#include "Unit1.h"

#include "ui_Unit1.h"

#include "extractor/Extractor.h"
#include "function_module.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/ProcessStart.h"
#include "platform/files/CleanupScript.h"
#include "platform/files/FileWrite.h"
#include "platform/files/RegularFile.h"
#include "platform/files/StagedFolder.h"
#include "platform/files/UpdateFinisher.h"
#include "platform/net/ConnectivityCheck.h"
#include "res.h"
#include "scan/ScanAhead.h"
#include "viewer/ScheduleText.h"
#include "widgets/AccessibleInterfaces.h"
#include "widgets/PictureIconEngine.h"
#include "widgets/PortablePixmap.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QResource>
#include <QScopeGuard>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

#include <fcntl.h>

using namespace Zovt::Platform;

namespace {

// Names of the update road, relative to the current directory.
const QString WorkingFolder = QStringLiteral("zovt");
const QString ArchiveFile = QStringLiteral("zovt.zip");
const QString CleanupScriptFile = QStringLiteral("zovt/del.bat");
const QString ArchiverFile = QStringLiteral("winrar.exe");
const QStringList ArchiverArguments{QStringLiteral("e"), ArchiveFile, WorkingFolder};
// What the road writes beside the schedule folder, which is the current directory.
const QStringList RoadTemporaries{ArchiveFile, ArchiverFile};

constexpr int UnpackDelayMs = 5000;
// The unpack stage goes on once the extractor is done, but never waits longer than this.
constexpr std::chrono::seconds ExtractorWait{60};

// How often a wait lets the window's events through at most.
constexpr qint64 PumpIntervalMs = 10;
// How long a closing window goes on deleting a set that steps aside on its way out; the rest
// is left to the next start.
constexpr std::chrono::milliseconds ClosingDeletionBudget{300};

// The pane counts characters in int: a larger file is refused, not shown in part.
constexpr qint64 MaxScheduleBytes = qint64(1) << 30;

// The skin's colour scheme as the window's palette: every role of every group, so that nothing of
// the desktop's palette shows through.
QPalette skinPalette(const QObject &design)
{
    const auto colour = [&](const char *name) { return design.property(name).value<QColor>(); };
    const QColor face = colour("skinButtonFace");
    const QColor text = colour("skinWindowText");
    QPalette palette(text, face, face.lighter(150), face.darker(), face.darker(150), text, Qt::white,
                     colour("skinWindow"), face);
    palette.setColor(QPalette::Midlight, face.lighter(125));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::AlternateBase, face);
    palette.setColor(QPalette::ToolTipBase, colour("skinWindow"));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, face.darker(150));
    palette.setColor(QPalette::Highlight, colour("skinHighlight"));
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Link, Qt::darkBlue);
    palette.setColor(QPalette::LinkVisited, Qt::darkMagenta);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, face.darker(150));
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            if (role != QPalette::NoRole)
                palette.setBrush(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                                 palette.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    return palette;
}

// The style the skin draws on, one for every window, as long-lived as the application: a style
// must outlive every control that uses it.
QStyle *skinBaseStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = QStyleFactory::create(QStringLiteral("Fusion"));
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

QString megabytes(std::uint64_t bytes)
{
    return QString::number(double(bytes) / double(1 << 20), 'f', 1) + QStringLiteral("MB");
}

// The window's own words for the refusals the road expects; the figures are the refusal's.
QString refusalText(const Error &refusal)
{
    switch (refusal.kind) {
    case ErrorKind::UpdateRunning:
        return QStringLiteral("另一个窗口正在更新电视节目列表,请稍后再试!");
    case ErrorKind::NameInTheWay:
        return QStringLiteral("无法保留原有节目数据,%1已经存在!").arg(refusal.name);
    case ErrorKind::FolderReplaced:
        return QStringLiteral("节目文件夹在更新时被替换,本次更新已取消!");
    case ErrorKind::NoRoom:
        return QStringLiteral("磁盘空间不足,更新需要%1,只剩%2!")
            .arg(megabytes(refusal.needed), megabytes(refusal.available));
    case ErrorKind::NoRoomForFiles:
        return QStringLiteral("磁盘文件数已满,更新需要%1个文件,只能再建%2个!")
            .arg(refusal.needed)
            .arg(refusal.available);
    case ErrorKind::ExtractorTimedOut:
        return QStringLiteral("解压超过%1秒未完成,已恢复原有节目列表!").arg(refusal.needed);
    case ErrorKind::Platform:
        break;
    }
    return refusal.message;
}

// The extractor's one line after a refusal for room: "bytes|files <needed> <free>".
std::optional<Error> roomRefusal(const QByteArray &report)
{
    const QList<QByteArray> words = report.trimmed().split(' ');
    if (words.size() != 3 || (words[0] != "bytes" && words[0] != "files"))
        return std::nullopt;
    bool neededOk = false;
    bool availableOk = false;
    Error refusal{QString::fromLatin1(report.trimmed()),
                  words[0] == "bytes" ? ErrorKind::NoRoom : ErrorKind::NoRoomForFiles,
                  words[1].toULongLong(&neededOk), words[2].toULongLong(&availableOk)};
    if (!neededOk || !availableOk)
        return std::nullopt;
    return refusal;
}

// Whether anything, even a dangling link, holds the name.
bool entryExists(const QString &path)
{
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymLink();
}

// A picture the build made a portable pixmap of; none if it is not one.
QPixmap bakedPicture(const QString &resource)
{
    auto image = PortablePixmap::imageOf(QResource(resource).uncompressedData());
    return image ? QPixmap::fromImage(std::move(*image)) : QPixmap();
}

int progressCount(qint64 count)
{
    return int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

// A wait that gives up once its time is over.
class Deadline : public WaitPump
{
public:
    explicit Deadline(std::chrono::milliseconds budget) : m_end(std::chrono::steady_clock::now() + budget) {}
    bool pump() override { return std::chrono::steady_clock::now() < m_end; }

private:
    std::chrono::steady_clock::time_point m_end;
};

} // namespace

TForm1::TForm1(Environment environment, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), IdHTTP1(new HttpClient(this)),
      Timerjieyasuo(new QTimer(this)), m_environment(std::move(environment)), m_guard(m_environment.errorBox),
      m_finisher(new UpdateFinisher(this))
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(banner);
    installAccessibleInterfaces();
    // Where SimSun is missing its stand-in serves every control from the start, not only once polished.
    QFont::insertSubstitution(QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The skin draws on Fusion whatever the desktop's style; the controls take it from the window's
    // style sheet, which setupUi sets.
    setStyle(skinBaseStyle());
    // An update the program did not live to finish leaves the old schedules aside: they come back
    // at once by renames, unless another window's update is still under way, and what it left to
    // delete goes while the window is in use. A failure is told once the window shows.
    Result<std::optional<StagedFolder>> left = StagedFolder::recoverAside(scheduleFolder(), RoadTemporaries);
    // With the schedules back, the folder is read while the controls are made.
    m_scanAhead = std::make_unique<ScanAhead>(scheduleFolder());
    ui->setupUi(this);
    // Controls under a style sheet take no palette from their parent: each gets the skin's own.
    const QPalette skin = skinPalette(*this);
    setPalette(skin);
    for (QWidget *control : findChildren<QWidget *>())
        control->setPalette(skin);
    ui->Image1->setPixmap(bakedPicture(ui->Image1->property("picture").toString()));
    setFixedSize(size());
    // A splitter takes its children's sizes from code, not from the design's geometry.
    ui->Splitter1->setSizes({ui->TVList->baseSize().width(), width() - ui->TVList->baseSize().width()});
    ui->Splitter1->setStretchFactor(1, 1);

    IdHTTP1->setObjectName(QStringLiteral("IdHTTP1"));
    IdHTTP1->setWaitPump(this);
    Timerjieyasuo->setObjectName(QStringLiteral("Timerjieyasuo"));
    Timerjieyasuo->setInterval(0);
    Timerjieyasuo->setTimerType(Qt::PreciseTimer);

    connect(ui->ButtonDowndate, &QPushButton::clicked, this, m_guard(this, &TForm1::ButtonDowndateClick));
    connect(ui->Button3, &QPushButton::clicked, this, m_guard(this, &TForm1::Button3Click));
    connect(ui->Button1, &QPushButton::clicked, this, m_guard(this, &TForm1::Button1Click));
    connect(ui->chushihua, &QPushButton::clicked, this, m_guard(this, &TForm1::chushihuaClick));
    connect(ui->TVList, &TListBox::picked, this, m_guard(this, &TForm1::TVListClick));
    connect(ui->Label4, &ClickLabel::clicked, this, m_guard(this, &TForm1::Label4Click));
    connect(ui->Image1, &ClickLabel::clicked, this, m_guard(this, &TForm1::Image1Click));
    connect(ui->Label8, &ClickLabel::clicked, this, m_guard(this, &TForm1::Label8Click));
    connect(ui->Label9, &ClickLabel::clicked, this, m_guard(this, &TForm1::Label9Click));
    connect(ui->Label10, &ClickLabel::clicked, this, m_guard(this, &TForm1::Label10Click));
    connect(ui->Label11, &ClickLabel::clicked, this, m_guard(this, &TForm1::Label11Click));
    connect(ui->Label12, &ClickLabel::clicked, this, m_guard(this, &TForm1::Label12Click));
    connect(Timerjieyasuo, &QTimer::timeout, this, m_guard(this, &TForm1::TimerjieyasuoTimer));
    connect(IdHTTP1, &HttpClient::status, this, m_guard(this, &TForm1::IdHTTP1Status));
    connect(IdHTTP1, &HttpClient::workBegin, this, m_guard(this, &TForm1::IdHTTP1WorkBegin));
    connect(IdHTTP1, &HttpClient::work, this, m_guard(this, &TForm1::IdHTTP1Work));
    connect(IdHTTP1, &HttpClient::workEnd, this, m_guard(this, &TForm1::IdHTTP1WorkEnd));
    connect(m_finisher, &UpdateFinisher::ended, this, m_guard(this, &TForm1::deletionEnded));

    ui->SB->addWidget(ui->SBPanel, 1);
    // The status bar keeps the system's font, not the window's.
    QFont statusFont = QApplication::font(ui->SB);
    statusFont.setResolveMask(QFont::AllPropertiesResolved);
    ui->SB->setFont(statusFont);
    m_welcomeLine = ui->SBPanel->text();
    // The bar is named by the line it shows, for a screen reader's "read the status bar".
    ui->SB->setAccessibleName(m_welcomeLine);

    // The road's expected refusals end their handler quietly, in the status line.
    m_guard.setRefusalReport([this](const Error &refusal) { setStatusLine(refusalText(refusal)); });

    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen()->availableGeometry()));
    if (!left) {
        m_recoveryFailure = left.error();
    } else if (left.value()) {
        deleteInBackground(std::move(*left.value()));
    }
    FormCreate();
}

TForm1::~TForm1()
{
    // What is left of a deletion waits for the next start.
    m_finisher->stop();
    // Closed before the unpack stage decided: the old schedules come back now, not at next start,
    // and a small unpacked set goes with the window.
    if (m_update && m_update->putBack()) {
        Deadline budget(ClosingDeletionBudget);
        (void)m_update->finish(budget);
    }
}

// Everything but the commands runs inside a wait: painting, the window manager's ping, and the
// close request that gives the wait up. User input is let through too, so that a close request
// reaches the window at all (the platforms count it as input); the guard holds back the commands
// any input asks for until the road returns.
bool TForm1::pump()
{
    if (!m_closeRequested && (!m_sincePump.isValid() || m_sincePump.elapsed() >= PumpIntervalMs)) {
        m_sincePump.start();
        const HandlerGuard::WaitScope waiting(m_guard);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return !m_closeRequested;
}

// What the start could not recover is told over the window, not instead of it.
void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_recoveryFailure)
        QTimer::singleShot(0, this, m_guard(this, &TForm1::reportRecovery));
}

// Making the icon's pictures for the window manager costs about as much as the window's own first
// picture, so the icon comes once that is shown.
void TForm1::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!std::exchange(m_painted, true))
        QTimer::singleShot(0, this, m_guard(this, &TForm1::takeIcon));
}

void TForm1::takeIcon()
{
    setWindowIcon(
        QIcon(new PictureIconEngine(QStringLiteral(":/images/window-icon-%1.png"), {16, 32, 48, 64, 128})));
    if (m_environment.firstPainted)
        m_environment.firstPainted();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    m_closeRequested = true;
    if (m_guard.insideWait()) {
        event->ignore();
        return;
    }
    // Accepted between two waits of the road (the rescan lets events through): the window is
    // gone, and the road's next wait gives up at once.
    QWidget::closeEvent(event);
}

// Once a waiting command returned: the close it was asked for, from the event loop.
void TForm1::closeIfAsked()
{
    if (m_closeRequested)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::FormCreate()
{
    ui->chushihua->click();
}

// "zovt" beside the program file, wherever the current directory is.
QString TForm1::scheduleFolder() const
{
    return QDir(m_environment.programFolder).absoluteFilePath(QStringLiteral("zovt"));
}

void TForm1::setStatusLine(const QString &text)
{
    ui->SBPanel->setText(text);
    ui->SB->setAccessibleName(text);
    // The fetch blocks the event loop; the user still sees where the road is.
    ui->SBPanel->repaint();
}

// The rescan command.
void TForm1::chushihuaClick()
{
    const QString root = scheduleFolder();
    ListBoxItems &paths = ui->TVFilepathList->items();
    ListBoxItems &names = ui->TVList->items();
    names.clear();
    paths.clear(QFile::encodeName(root));

    // Entries found before an error stay listed. A path is opened by its bytes and shown decoded.
    auto fillLists = qScopeGuard([&] {
        paths.publish();
        names.publish();
    });
    try {
        QCoreApplication::processEvents();
        // A channel's name is derived when the list shows it or a reader asks for it.
        const auto list = [&](QByteArrayView filePath, QByteArrayView fileName) {
            paths.add(filePath, decodeFileName);
            names.add(fileName, DeriveChannelNameOfFile);
        };
        if (const std::unique_ptr<ScanAhead> ahead = std::move(m_scanAhead); ahead && ahead->root() == root)
            ahead->deliver(list);
        else
            ScanChannelFolder(root, list);
        fillLists.dismiss();
        paths.publish();
        names.publish();
        setStatusLine(QStringLiteral("共%1个频道 %2").arg(names.count()).arg(m_welcomeLine));
    } catch (...) {
        // The scan keeps quiet about every error.
    }
}

void TForm1::TVListClick()
{
    const int row = ui->TVList->currentRow();
    const ListBoxItems &pathItems = ui->TVFilepathList->items();
    if (row < 0 || row >= pathItems.count())
        return;
    // The path exactly as the folder gave it; the entry's text is only for showing.
    const QByteArray path = pathItems.bytes(row);
    const QString shownPath = pathItems.text(row);
    QTextDocument *document = ui->tvinfo->document();

    // The same unchanged file over an untouched pane: nothing to read again.
    if (path == m_shownPath && !document->isModified()) {
        const Result<FileStamp> stamp = stampOfRegularFile(path, shownPath);
        if (stamp.ok() && stamp.value() == m_shownStamp)
            return;
    }

    FileContents contents = valueOrRaise(readRegularFile(path, shownPath, MaxScheduleBytes));
    const FileStamp stamp = contents.stamp;
    const QString text = Zovt::Viewer::scheduleText(std::move(contents.bytes));
    if (document->isModified() || !Zovt::Viewer::showsText(*document, text))
        ui->tvinfo->setPlainText(text);
    document->setModified(false);
    m_shownPath = path;
    m_shownStamp = stamp;
}

void TForm1::Button3Click()
{
    close();
}

void TForm1::ButtonDowndateClick()
{
    const auto closeWhenAsked = qScopeGuard([this] { closeIfAsked(); });
    ui->PageControl1->setEnabled(false);
    // No unpack stage follows a road that stopped before a body was read: give the pages back,
    // and the folder to other windows.
    const auto givePagesBack = qScopeGuard([this] {
        if (!Timerjieyasuo->isActive()) {
            ui->PageControl1->setEnabled(true);
            (void)endUpdate();
        }
    });
    DownloadZOVTLIST();
}

void TForm1::DownloadZOVTLIST()
{
    // One update of the folder at a time, and none while a name it needs is someone else's.
    if (!m_update) {
        StagedFolder update(scheduleFolder(), RoadTemporaries);
        raiseOnError(update.begin());
        m_update = std::move(update);
    }
    QDir().mkdir(WorkingFolder);
    QFile::remove(ArchiveFile);

    if (!checkConnection(property("checkAddress").toString(), std::chrono::seconds(10), this)) {
        if (m_closeRequested)
            return;
        setStatusLine(QStringLiteral("网络未连接!"));
        return;
    }

    if (QFileInfo(ui->Edit2->text()).isFile()) {
        setStatusLine(QStringLiteral("您要下载的文件已经存在!"));
        return;
    }

    setUpdateButtonEnabled(false);
    const auto enableButton = qScopeGuard([this] { setUpdateButtonEnabled(true); });

    // The body goes to the disk as it arrives; a failed fetch leaves no archive behind.
    Result<qint64> fetched = IdHTTP1->download(ui->Edit1->text(), ui->Edit2->text());
    // Given up for a close request: the program is on its way out, with nothing to report.
    if (!fetched && m_closeRequested)
        return;
    if (valueOrRaise(std::move(fetched)) == 0)
        return;

    // The old schedules only step aside: the unpack stage decides whether they go or come back.
    raiseOnError(m_update->keepAside());
    QDir().mkdir(WorkingFolder);
    saveCleanupScript(CleanupScriptFile);
    runCleanupScriptFile(CleanupScriptFile, QDir::currentPath());
}

void TForm1::saveCleanupScript(const QString &fileName)
{
    QString script;
    for (const QString &line : ui->delalltxt->lines().split(u'\n'))
        script += line + QStringLiteral("\r\n");
    raiseOnError(writeWholeFile(fileName, encodeCodePage936(script)));
}

void TForm1::IdHTTP1Status(HttpStatus, const QString &)
{
    setStatusLine(QStringLiteral("正在更新数请稍后..."));
}

void TForm1::IdHTTP1WorkBegin(WorkMode, qint64 expected)
{
    ui->ProgressBar1->setMaximumKeepingPosition(progressCount(expected));
}

void TForm1::IdHTTP1Work(WorkMode, qint64 count)
{
    ui->ProgressBar1->setPosition(progressCount(count));
}

void TForm1::IdHTTP1WorkEnd(WorkMode)
{
    ui->ProgressBar1->repaintNow();
    setStatusLine(QStringLiteral("下载完毕,程序正在更新本地数据请稍后..."));
    // Arming an armed timer again must not restart its five seconds.
    if (!Timerjieyasuo->isActive()) {
        Timerjieyasuo->setInterval(UnpackDelayMs);
        Timerjieyasuo->start();
    }
}

// The unpack stage.
void TForm1::TimerjieyasuoTimer()
{
    // A tick held back during a wait may come after the stage already ran for this arming.
    if (!Timerjieyasuo->isActive())
        return;
    const auto closeWhenAsked = qScopeGuard([this] { closeIfAsked(); });
    // Disarmed first: a failing step below reports once, not every five seconds.
    Timerjieyasuo->stop();
    Timerjieyasuo->setInterval(0);
    const auto givePagesBack = qScopeGuard([this] { ui->PageControl1->setEnabled(true); });

    if (!m_update || !m_update->pending()) {
        // No archive was accepted: the schedules never left, and there is nothing to unpack.
        if (m_update)
            removeTemporaryFiles();
        const Result<void> ended = endUpdate();
        ui->chushihua->click();
        raiseOnError(ended);
        return;
    }
    // Whatever stops the stage before the new set is accepted brings the old one back.
    auto restore = qScopeGuard([&] {
        removeExtractorLeftovers();
        removeTemporaryFiles();
        (void)endUpdate();
        ui->chushihua->click();
    });

    // A press during the armed seconds took the archive away and brought none: nothing to unpack,
    // and the old set comes back.
    if (!entryExists(ArchiveFile))
        return;
    QDir().mkdir(WorkingFolder);
    ExtractResource(QStringLiteral("winrar"), QStringLiteral("exe"), ArchiverFile);
    QFile::setPermissions(ArchiverFile, QFile::permissions(ArchiverFile) | QFile::ExeOwner | QFile::ExeUser);
    const ProcessOutcome outcome =
        valueOrRaise(runHidden(ArchiverFile, ArchiverArguments, QDir::currentPath(), ExtractorWait, this,
                               m_update->lockDescriptor()));
    // Ended for a close request: the old set comes back, with nothing to report.
    if (outcome.cancelled)
        return;
    if (!outcome.finished || outcome.exitCode != 0)
        throw Failure(extractorFailure(outcome));

    restore.dismiss();
    setStatusLine(QStringLiteral("全部数据更新完毕..."));
    removeTemporaryFiles();
    const Result<bool> accepted = m_update->accept(*this);
    if (accepted && !accepted.value()) {
        // Closed before the new set was on the disk: the old one comes back.
        (void)endUpdate();
        ui->chushihua->click();
        return;
    }
    if (!accepted) {
        // Left to the next start, which puts the old set back.
        m_update.reset();
        ui->chushihua->click();
        throw Failure(accepted.error());
    }
    ui->chushihua->click();
    // The old set, which can take seconds to delete, goes in the background.
    StagedFolder update = std::move(*m_update);
    m_update.reset();
    deleteInBackground(std::move(update));
}

// The road is over without a new set: the old one is back, and the lock goes once what the new
// one left is deleted.
Result<void> TForm1::endUpdate()
{
    if (!m_update)
        return {};
    StagedFolder update = std::move(*m_update);
    m_update.reset();
    if (Result<void> back = update.putBack(); !back)
        return back;
    if (update.discarding()) {
        deleteInBackground(std::move(update));
        return {};
    }
    return update.finish();
}

// A close request stops the deletion; the next start or update finishes it.
void TForm1::deleteInBackground(StagedFolder update)
{
    setUpdateButtonEnabled(false);
    m_finisher->start(std::move(update));
}

// Disabled with the focus, the button would hand it on to 退出, where Space or Enter closes the
// program: the window itself keeps it meanwhile, and gives it back with the button, unless the user
// moved it elsewhere.
void TForm1::setUpdateButtonEnabled(bool enabled)
{
    QPushButton *const button = ui->ButtonDowndate;
    if (!enabled) {
        if (button->hasFocus()) {
            m_updateButtonHadFocus = true;
            setFocus(Qt::OtherFocusReason);
        }
        button->setEnabled(false);
        return;
    }
    button->setEnabled(true);
    if (std::exchange(m_updateButtonHadFocus, false) && (!focusWidget() || focusWidget() == this))
        button->setFocus(Qt::OtherFocusReason);
}

void TForm1::deletionEnded()
{
    const std::optional<Result<bool>> finished = m_finisher->takeResult();
    if (!finished)
        return;
    setUpdateButtonEnabled(true);
    if (!*finished)
        throw Failure(finished->error());
}

void TForm1::reportRecovery()
{
    if (const std::optional<Error> failure = std::exchange(m_recoveryFailure, std::nullopt))
        throw Failure(failure->message);
}

// An extractor killed at the end of its wait had no chance to remove its temporary file.
void TForm1::removeExtractorLeftovers()
{
    const QString prefix = QString::fromLatin1(Zovt::Extractor::TempFilePrefix);
    QDir working(WorkingFolder);
    for (const QString &name : working.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System))
        working.remove(name);
}

void TForm1::removeTemporaryFiles()
{
    QFile::remove(ArchiveFile);
    QFile::remove(ArchiverFile);
    QFile::remove(CleanupScriptFile);
}

Error TForm1::extractorFailure(const ProcessOutcome &outcome)
{
    if (!outcome.finished)
        return Error{
            QStringLiteral("The archive could not be unpacked within %1 seconds").arg(ExtractorWait.count()),
            ErrorKind::ExtractorTimedOut, std::uint64_t(ExtractorWait.count())};
    if (outcome.exitCode == Zovt::Extractor::ExitNoRoom) {
        if (std::optional<Error> refusal = roomRefusal(outcome.errorOutput))
            return *refusal;
    }
    QString message = QString::fromUtf8(outcome.errorOutput).trimmed();
    if (message.isEmpty())
        message = QStringLiteral("The archive could not be unpacked (exit code %1)").arg(outcome.exitCode);
    // The extractor tells of the archive; what became of the files is the window's to say.
    message += outcome.exitCode == Zovt::Extractor::ExitSomeFailed
                   ? QStringLiteral("\n已解压的文件已删除,原有节目数据保持不变!")
                   : QStringLiteral("\n原有节目数据保持不变!");
    return Error{message};
}

void TForm1::OpenPromoLink(const QString &baseAddress)
{
    if (m_environment.openBrowser)
        m_environment.openBrowser(baseAddress + ui->Edit_Ver->text());
}

QString TForm1::linkAddressOf(const QObject *control)
{
    return control->property("linkAddress").toString();
}

void TForm1::Label4Click()
{
    OpenPromoLink(linkAddressOf(ui->Label4));
}

void TForm1::Button1Click()
{
    OpenPromoLink(linkAddressOf(ui->Button1));
}

void TForm1::Image1Click()
{
    OpenPromoLink(linkAddressOf(ui->Image1));
}

void TForm1::Label8Click()
{
    OpenPromoLink(linkAddressOf(ui->Label8));
}

void TForm1::Label9Click()
{
    OpenPromoLink(linkAddressOf(ui->Label9));
}

void TForm1::Label10Click()
{
    OpenPromoLink(linkAddressOf(ui->Label10));
}

void TForm1::Label11Click()
{
    OpenPromoLink(linkAddressOf(ui->Label11));
}

void TForm1::Label12Click()
{
    OpenPromoLink(linkAddressOf(ui->Label12));
}
