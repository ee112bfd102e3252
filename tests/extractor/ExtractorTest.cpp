#include "Extractor.h"
#include "ZipBuilder.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char **environ;

namespace Zovt::Test {
namespace {

namespace fs = std::filesystem;
using Extractor::extractFlat;

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that deflate hardly shrinks, so damage lands well inside a member's data.
std::string noise(std::size_t size, std::uint32_t seed)
{
    std::string out(size, '\0');
    for (char &c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return out;
}

class ExtractorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zovt-extract-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_folder = m_root / "out";
        fs::create_directory(m_folder);
    }

    void TearDown() override { fs::remove_all(m_root); }

    fs::path writeArchive(const std::string &bytes, const std::string &name = "archive.zip")
    {
        writeFile(m_root / name, bytes);
        return m_root / name;
    }

    Platform::Result<void> extract(const std::string &bytes, const fs::path &folder)
    {
        return extractFlat(writeArchive(bytes), folder);
    }

    // A ZIP as a real writer makes it: deflated, with data descriptors.
    std::string deflatedZip(const std::vector<std::pair<std::string, std::string>> &files)
    {
        const fs::path path = m_root / "deflated.zip";
        archive *writer = archive_write_new();
        archive_write_set_format_zip(writer);
        archive_write_set_format_option(writer, "zip", "compression", "deflate");
        if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(writer));
        for (const auto &[name, data] : files) {
            archive_entry *entry = archive_entry_new();
            archive_entry_set_pathname(entry, name.c_str());
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, la_int64_t(data.size()));
            if (archive_write_header(writer, entry) != ARCHIVE_OK ||
                archive_write_data(writer, data.data(), data.size()) != la_ssize_t(data.size()))
                throw std::runtime_error(archive_error_string(writer));
            archive_entry_free(entry);
        }
        archive_write_close(writer);
        archive_write_free(writer);
        std::string bytes = readFile(path);
        fs::remove(path);
        return bytes;
    }

    // Everything in a folder, hidden entries included; links and other non-files are marked.
    static std::map<std::string, std::string> contents(const fs::path &folder)
    {
        std::map<std::string, std::string> result;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_symlink())
                result[name] = "symlink to " + fs::read_symlink(entry.path()).string();
            else if (entry.is_regular_file())
                result[name] = readFile(entry.path());
            else
                result[name] = "not a file";
        }
        return result;
    }

    struct Run
    {
        int exitCode = -1;
        std::string out;
        std::string err;
    };

    Run runExecutable(std::vector<std::string> args)
    {
        args.insert(args.begin(), ZOVT_EXTRACT_PATH);
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const fs::path outPath = m_root / "stdout", errPath = m_root / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Run run;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        run.out = readFile(outPath);
        run.err = readFile(errPath);
        fs::remove(outPath);
        fs::remove(errPath);
        return run;
    }

    fs::path m_root;
    fs::path m_folder;
};

TEST_F(ExtractorTest, NamesAreDecodedAndFlattenedIntoTheFolder)
{
    struct Case
    {
        ZipBuilder::Member member;
        std::string writtenAs; // empty: nothing written
    };
    const std::vector<Case> cases = {
        // 节目表\周一.txt in code page 936, from Windows
        {ZipBuilder::dosFile("\xbd\xda\xc4\xbf\xb1\xed\\\xd6\xdc\xd2\xbb.txt", ""), "周一.txt"},
        // 目录\乗车.txt from Unix: 乗 is 0x81 0x5C, whose second byte must not split the name
        {ZipBuilder::unixMember("\xc4\xbf\xc2\xbc\\\x81\\\xb3\xb5.txt", "", S_IFREG | 0644), "乗车.txt"},
        // The same two bytes read as code page 936 without the flag, as UTF-8 with it
        {ZipBuilder::dosFile("\xc3\xa9.txt", ""), "茅.txt"},
        {ZipBuilder::utf8File("\xc3\xa9.txt", ""), "é.txt"},
        {ZipBuilder::utf8File("频道/第1台.txt", ""), "第1台.txt"},
        {ZipBuilder::utf8File("a/b/c/deep.txt", ""), "deep.txt"},
        {ZipBuilder::dosFile("a\\b/c\\mixed.txt", ""), "mixed.txt"},
        {ZipBuilder::utf8File("../../escape.txt", ""), "escape.txt"},
        {ZipBuilder::dosFile("..\\..\\escape-dos.txt", ""), "escape-dos.txt"},
        {ZipBuilder::utf8File("/tmp/absolute.txt", ""), "absolute.txt"},
        {ZipBuilder::dosFile("C:\\abs\\drive.txt", ""), "drive.txt"},
        {ZipBuilder::utf8File("dot/.", ""), ""},
        {ZipBuilder::utf8File("dot/..", ""), ""},
        {ZipBuilder::utf8File("..", ""), ""},
        {ZipBuilder::dosFile("trailing\\", ""), ""},
        {ZipBuilder::utf8File("", ""), ""},
    };
    ZipBuilder zip;
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ZipBuilder::Member member = cases[i].member;
        member.data = "member " + std::to_string(i);
        if (!cases[i].writtenAs.empty())
            expected[cases[i].writtenAs] = member.data;
        zip.add(std::move(member));
    }

    const auto result = extract(zip.bytes(), m_folder);

    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(contents(m_folder), expected);
    EXPECT_EQ(contents(m_root).size(), 2u) << "only the archive and the folder";
}

TEST_F(ExtractorTest, OnlyRegularFilesAreWritten)
{
    ZipBuilder zip;
    zip.add(ZipBuilder::unixMember("link", "/etc/passwd", S_IFLNK | 0777))
        .add(ZipBuilder::unixMember("sub/dir/", "", S_IFDIR | 0755))
        .add(ZipBuilder::unixMember("tty", "", S_IFCHR | 0644))
        .add({"winfolder", "", false, 0, 0x10})
        .add(ZipBuilder::dosFile("kept.txt", "kept"));

    const auto result = extract(zip.bytes(), m_folder);

    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(contents(m_folder), (std::map<std::string, std::string>{{"kept.txt", "kept"}}));
}

TEST_F(ExtractorTest, ExistingSymlinksAreReplacedNotWrittenThrough)
{
    writeFile(m_root / "victim", "original");
    fs::create_symlink(m_root / "victim", m_folder / "a.txt");
    fs::create_symlink(m_root / "absent", m_folder / "b.txt");
    ZipBuilder zip;
    zip.add(ZipBuilder::dosFile("a.txt", "new a")).add(ZipBuilder::dosFile("dir/b.txt", "new b"));

    const auto result = extract(zip.bytes(), m_folder);

    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(readFile(m_root / "victim"), "original");
    EXPECT_FALSE(fs::exists(m_root / "absent"));
    EXPECT_EQ(contents(m_folder),
              (std::map<std::string, std::string>{{"a.txt", "new a"}, {"b.txt", "new b"}}));
}

TEST_F(ExtractorTest, LaterMembersReplaceEarlierFiles)
{
    writeFile(m_folder / "old.txt", "a previous content longer than the new one");
    ZipBuilder zip;
    zip.add(ZipBuilder::dosFile("x\\dup.txt", "first"))
        .add(ZipBuilder::utf8File("y/dup.txt", "second"))
        .add(ZipBuilder::dosFile("old.txt", "new"));

    const auto result = extract(zip.bytes(), m_folder);

    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(contents(m_folder),
              (std::map<std::string, std::string>{{"dup.txt", "second"}, {"old.txt", "new"}}));
}

TEST_F(ExtractorTest, LargeMembersArriveWholeWithPlainMode)
{
    const std::string stored = noise(3 << 20, 1);
    std::string text;
    while (text.size() < (2 << 20))
        text += "06:30\tMorning news\t" + std::to_string(text.size()) + "\n";
    const std::vector<std::pair<std::string, std::string>> archives = {
        {"stored", ZipBuilder().add(ZipBuilder::unixMember("big.bin", stored, S_IFREG | 0755)).bytes()},
        {"deflated",
         deflatedZip({{"dir/big.txt", text}, {"empty.txt", ""}, {"noise.bin", noise(300000, 2)}})},
    };
    const std::vector<std::map<std::string, std::string>> expected = {
        {{"big.bin", stored}},
        {{"big.txt", text}, {"empty.txt", ""}, {"noise.bin", noise(300000, 2)}},
    };
    const mode_t mask = ::umask(022);
    ::umask(mask);

    for (std::size_t i = 0; i < archives.size(); ++i) {
        SCOPED_TRACE(archives[i].first);
        const fs::path folder = m_root / archives[i].first / "created";
        const auto result = extract(archives[i].second, folder);
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_TRUE(contents(folder) == expected[i]);
        for (const auto &[name, data] : expected[i]) {
            struct stat info = {};
            ASSERT_EQ(::stat((folder / name).c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0644 & ~mask) << name;
        }
    }
}

TEST_F(ExtractorTest, DamagedArchivesFailAndLeaveNoPartialFile)
{
    const std::string good = "complete";
    const std::string bad = noise(200000, 3);
    const std::string stored = ZipBuilder()
                                   .add(ZipBuilder::dosFile("good.txt", good))
                                   .add(ZipBuilder::dosFile("bad.txt", bad))
                                   .add(ZipBuilder::dosFile("after.txt", "after"))
                                   .bytes();
    const std::string deflated = deflatedZip({{"good.txt", good}, {"bad.txt", bad}, {"after.txt", "after"}});
    const auto truncated = [](const std::string &zip) {
        return zip.substr(0, ZipBuilder::dataOffset(zip, "bad.txt") + 1000);
    };
    const auto flipped = [](std::string zip) {
        zip[ZipBuilder::dataOffset(zip, "bad.txt") + 1000] ^= 0x55;
        return zip;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"stored-truncated", truncated(stored)},
        {"stored-bad-crc", flipped(stored)},
        {"deflated-truncated", truncated(deflated)},
        {"deflated-corrupt", flipped(deflated)},
    };

    for (const auto &[label, bytes] : cases) {
        SCOPED_TRACE(label);
        const fs::path folder = m_root / label;
        fs::create_directory(folder);
        writeFile(folder / "bad.txt", "previous");

        const auto result = extract(bytes, folder);

        EXPECT_FALSE(result.ok());
        std::map<std::string, std::string> left = contents(folder);
        EXPECT_EQ(left["bad.txt"], "previous");
        left.erase("bad.txt");
        // Members before the damage may stay, but only whole.
        if (left.count("good.txt")) {
            EXPECT_EQ(left["good.txt"], good);
        }
        left.erase("good.txt");
        EXPECT_TRUE(left.empty()) << left.begin()->first;
    }
}

TEST_F(ExtractorTest, UndecodableNamesFailAfterTheOtherMembers)
{
    ZipBuilder zip;
    zip.add(ZipBuilder::utf8File("bad\xc3(.txt", "flagged, not UTF-8"))
        .add(ZipBuilder::dosFile("bad\xff\xff.txt", "not code page 936"))
        .add(ZipBuilder::dosFile("ok.txt", "ok"));

    const auto result = extract(zip.bytes(), m_folder);

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(contents(m_folder), (std::map<std::string, std::string>{{"ok.txt", "ok"}}));
}

TEST_F(ExtractorTest, MissingAndForeignArchivesFail)
{
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"missing", m_root / "missing.zip"},
        {"empty", writeArchive("", "empty.zip")},
        {"text", writeArchive("06:30 Morning news\n", "text.zip")},
        {"folder", m_folder},
    };
    for (const auto &[label, path] : cases) {
        SCOPED_TRACE(label);
        const auto result = extractFlat(path, m_folder);
        ASSERT_FALSE(result.ok());
        EXPECT_FALSE(result.error().message.isEmpty());
    }
    EXPECT_TRUE(contents(m_folder).empty());
}

TEST_F(ExtractorTest, ExecutableIsQuietOnSuccess)
{
    const fs::path archive = writeArchive(ZipBuilder().add(ZipBuilder::dosFile("dir\\a.txt", "a")).bytes());

    const Run run = runExecutable({"e", archive.string(), m_folder.string()});

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(contents(m_folder), (std::map<std::string, std::string>{{"a.txt", "a"}}));
}

TEST_F(ExtractorTest, ExecutableReportsWrongUsageAndFailures)
{
    const std::string archive =
        writeArchive(ZipBuilder().add(ZipBuilder::dosFile("a.txt", "a")).bytes()).string();
    const std::string folder = m_folder.string();
    const std::vector<std::vector<std::string>> wrongUsage = {
        {},
        {"e"},
        {"e", archive},
        {"x", archive, folder},
        {"E", archive, folder},
        {"e", archive, folder, "more"},
    };
    for (const std::vector<std::string> &args : wrongUsage) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Run run = runExecutable(args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find("usage"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(contents(m_folder).empty());

    const Run missing = runExecutable({"e", (m_root / "missing.zip").string(), folder});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("missing.zip"), std::string::npos) << missing.err;
}

} // namespace
} // namespace Zovt::Test
