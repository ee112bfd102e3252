/*
 * Tests the rule that chooses where the program keeps its data, and the step that makes the chosen
 * folder the current directory. The table of cases passes every fact in as a value, so
 * chooseDataFolder can be tried with paths that need not exist. The settling tests work on real
 * temporary folders, and set the environment before they call settleDataFolder. Environment and
 * current directory belong to the whole process, so their fixture saves and restores both.
 */
#include "platform/files/DataFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <sys/stat.h>

using Zovt::Platform::chooseDataFolder;
using Zovt::Platform::settleDataFolder;

namespace {

// One row of the table: the facts given to chooseDataFolder, followed by the outcome expected from
// them.
struct Case
{
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores only.
    const char *name;
    const char *programFolder;
    bool writable;
    // A file already has the name of the folder that would be needed beside the program. This
    // rules out the program's folder even when it is writable.
    bool fileTakesFolderName;
    // An empty string stands for an unset variable, here and in home.
    const char *xdgDataHome;
    const char *home;
    const char *folder; // nullptr: the choice fails
    // True when the folder comes from XDG_DATA_HOME or the home folder. It is not looked at in
    // rows that expect a failure.
    bool perUser;
};

constexpr const char *Installed = "/usr/bin";

// The program's own folder wins if it is writable, is not the installed one and has no file in the
// way. Otherwise an absolute XDG_DATA_HOME gets "/zovt" appended, then an absolute home gets
// "/.local/share/zovt", and without either the choice fails. Folders are compared by meaning, so
// "/usr//bin/" counts as "/usr/bin", and joining adds no second slash: "/srv/data/" gives
// "/srv/data/zovt". The ":/data" row matters because Qt itself takes such resource paths for
// absolute ones.
const Case Cases[] = {
    {"WritableFolderKeepsSchedulesBeside", "/media/stick/ZOVT", true, false, "/home/li/data", "/home/li",
     "/media/stick/ZOVT", false},
    {"WritableFolderNeedsNoHome", "/opt/run", true, false, "", "", "/opt/run", false},
    {"ReadOnlyFolderUsesXdgDataHome", "/opt/zovt", false, false, "/home/li/data", "/home/li",
     "/home/li/data/zovt", true},
    {"InstalledBinFolderEvenWhenWritable", "/usr/bin", true, false, "/home/li/data", "/home/li",
     "/home/li/data/zovt", true},
    {"ProgramFileTakingTheFolderName", "/usr/local/bin", true, true, "/home/li/data", "/home/li",
     "/home/li/data/zovt", true},
    {"InstalledBinFolderSpeltDifferently", "/usr//bin/", true, false, "", "/root", "/root/.local/share/zovt",
     true},
    {"UnsetXdgDataHomeMeansLocalShare", "/usr/bin", true, false, "", "/home/li", "/home/li/.local/share/zovt",
     true},
    {"RelativeXdgDataHomeIsIgnored", "/usr/bin", true, false, "data", "/home/li",
     "/home/li/.local/share/zovt", true},
    {"TildeXdgDataHomeIsIgnored", "/usr/bin", true, false, "~/data", "/home/li", "/home/li/.local/share/zovt",
     true},
    {"ResourcePathXdgDataHomeIsIgnored", "/usr/bin", true, false, ":/data", "/home/li",
     "/home/li/.local/share/zovt", true},
    {"XdgDataHomeWithTrailingSlash", "/usr/bin", true, false, "/srv/data/", "/home/li", "/srv/data/zovt",
     true},
    {"XdgDataHomeWithoutHome", "/usr/bin", true, false, "/srv/data", "", "/srv/data/zovt", true},
    {"RootHome", "/usr/bin", true, false, "", "/", "/.local/share/zovt", true},
    {"NoAbsoluteBaseFails", "/usr/bin", true, false, "data", "home", nullptr, false},
    {"NoBaseAtAllFails", "/opt/zovt", false, false, "", "", nullptr, false},
};

class DataFolderChoice : public testing::TestWithParam<Case>
{
};

TEST_P(DataFolderChoice, Follows)
{
    const Case &c = GetParam();
    const auto choice = chooseDataFolder(
        {QString::fromUtf8(c.programFolder), c.writable, c.fileTakesFolderName}, QString::fromUtf8(Installed),
        {QString::fromUtf8(c.xdgDataHome), QString::fromUtf8(c.home)});
    // A failed choice has no value to read, so the test ends here after checking that the message
    // names the variable.
    if (!c.folder) {
        ASSERT_FALSE(choice.ok());
        EXPECT_TRUE(choice.error().message.contains(QStringLiteral("XDG_DATA_HOME")));
        return;
    }
    ASSERT_TRUE(choice.ok()) << choice.error().message.toStdString();
    EXPECT_EQ(choice.value().path.toStdString(), c.folder);
    EXPECT_EQ(choice.value().perUser, c.perUser);
}

// Names each test after its row instead of its index, so a failure points to the row itself.
INSTANTIATE_TEST_SUITE_P(Rule, DataFolderChoice, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

// Runs settleDataFolder in a process whose environment and current directory it restores.
class DataFolderSettling : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_savedCurrent = QDir::currentPath();
        // An unset variable is saved as nullopt and a variable set to nothing as an empty value,
        // so that each comes back as it was. The value is copied because getenv's pointer may not
        // outlive a later change of the environment.
        for (const char *name : {"XDG_DATA_HOME", "HOME"}) {
            if (const char *value = std::getenv(name))
                m_saved.emplace_back(name, std::optional<QByteArray>(value));
            else
                m_saved.emplace_back(name, std::nullopt);
        }
        m_program = m_root.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(m_program));
    }

    void TearDown() override
    {
        // Leaves the temporary folder before m_root is destroyed and removes it, which happens
        // only after TearDown.
        QDir::setCurrent(m_savedCurrent);
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

    QTemporaryDir m_root;
    QString m_program;
    QString m_savedCurrent;
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

// The program file itself is not created here; only the folder in its path has to exist.
TEST_F(DataFolderSettling, PortableFolderBecomesTheCurrentDirectoryAndNothingIsCreated)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
    const auto folder = settleDataFolder(m_program + QStringLiteral("/ZOVT"), QStringLiteral("/usr/bin"));
    ASSERT_TRUE(folder.ok()) << folder.error().message.toStdString();
    EXPECT_EQ(folder.value(), m_program);
    // The current directory is reported with links resolved, so the expected path has to be
    // resolved as well, in case the temporary folder lies behind a link.
    EXPECT_EQ(QDir::currentPath(), QDir(m_program).canonicalPath());
    EXPECT_FALSE(QFile::exists(m_root.filePath(QStringLiteral("data"))));
}

TEST_F(DataFolderSettling, InstalledProgramCreatesPerUserFolderAndWorksInIt)
{
    const QString data = m_root.filePath(QStringLiteral("deep/data"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    // The installed folder is the program's own, spelt with a trailing slash, so the choice goes
    // to the per-user folder although the program's is writable.
    const auto folder =
        settleDataFolder(m_program + QStringLiteral("/ZOVT"), m_program + QStringLiteral("/"));
    ASSERT_TRUE(folder.ok()) << folder.error().message.toStdString();
    EXPECT_EQ(folder.value(), data + QStringLiteral("/zovt"));
    EXPECT_EQ(QDir::currentPath(), QDir(folder.value()).canonicalPath());
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.value()).constData(), &status), 0);
    // The mask drops the file type bits. The new folder has to be open to its owner only.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_FALSE(QFile::exists(m_program + QStringLiteral("/zovt")));
}

// File names are case-sensitive here: a program called zovt takes the name of the folder, whereas
// ZOVT in the other tests does not. The installed folder is a different one, so the clash alone
// decides.
TEST_F(DataFolderSettling, CommandNamedLikeTheScheduleFolderUsesPerUserFolder)
{
    const QString command = m_program + QStringLiteral("/zovt");
    QFile file(command);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
    const auto folder = settleDataFolder(command, QStringLiteral("/usr/bin"));
    ASSERT_TRUE(folder.ok()) << folder.error().message.toStdString();
    EXPECT_EQ(folder.value(), m_root.filePath(QStringLiteral("data/zovt")));
}

TEST_F(DataFolderSettling, ExistingPerUserFolderKeepsItsModeAndContent)
{
    const QString data = m_root.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/zovt/zovt")));
    // These flags add up to 0750, which differs from the 0700 of a newly made folder, so a reset
    // of the mode would be noticed.
    QFile::setPermissions(data + QStringLiteral("/zovt"), QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ExeOwner | QFile::ReadGroup |
                                                              QFile::ExeGroup);
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    const auto folder = settleDataFolder(m_program + QStringLiteral("/ZOVT"), m_program);
    ASSERT_TRUE(folder.ok()) << folder.error().message.toStdString();
    // The path is relative, so it is found only if the current directory is now the per-user
    // folder and its content is still there.
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("zovt")));
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.value()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0750u);
}

TEST_F(DataFolderSettling, EmptyXdgDataHomeFallsBackToHome)
{
    qputenv("XDG_DATA_HOME", "");
    // Points home at the temporary folder, so the fallback creates .local/share/zovt there and not
    // in the real home.
    qputenv("HOME", QFile::encodeName(m_root.path()));
    const auto folder = settleDataFolder(m_program + QStringLiteral("/ZOVT"), m_program);
    ASSERT_TRUE(folder.ok()) << folder.error().message.toStdString();
    EXPECT_EQ(folder.value(), m_root.path() + QStringLiteral("/.local/share/zovt"));
    EXPECT_TRUE(QFileInfo(folder.value()).isDir());
}

TEST_F(DataFolderSettling, FolderThatCannotBeMadeIsReportedAndCurrentDirectoryStays)
{
    const QString blocker = m_root.filePath(QStringLiteral("file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Both paths run through a regular file, so making a folder fails with ENOTDIR: in the first
    // just below the file, in the second one level further down.
    for (const QString &data : {blocker, blocker + QStringLiteral("/data")}) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const auto folder = settleDataFolder(m_program + QStringLiteral("/ZOVT"), m_program);
        ASSERT_FALSE(folder.ok());
        EXPECT_TRUE(folder.error().message.startsWith(QStringLiteral("Cannot create folder \"") + blocker))
            << folder.error().message.toStdString();
        EXPECT_TRUE(folder.error().message.endsWith(QStringLiteral("Not a directory")))
            << folder.error().message.toStdString();
        // The current directory may change only once the folder exists, so after a failure it is
        // still the one saved in SetUp.
        EXPECT_EQ(QDir::currentPath(), m_savedCurrent);
    }
}

} // namespace
