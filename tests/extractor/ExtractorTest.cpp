#include "Extractor.h"
#include "ZipBuilder.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Zovt::Test {
namespace {

namespace fs = std::filesystem;
using Extractor::extractFlat;
using Extractor::Outcome;

// A file that cannot be opened yields an empty string, not an error, so a missing file shows up
// only where the expected text is not empty.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Earlier content is truncated. The unnamed stream is flushed and closed at the end of the
// statement, so the file is complete before the next reader opens it.
void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that deflate hardly shrinks, so damage lands well inside a member's data.
std::string noise(std::size_t size, std::uint32_t seed)
{
    std::string out(size, '\0');
    for (char &c : out) {
        // A linear congruential step modulo 2^32. The top byte is taken because the low bits of
        // such a generator repeat after short periods. The same seed gives the same bytes each
        // time, so a test can call noise() again for its expected data.
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return out;
}

// A deflated member of size zero bytes, built without compressing them all: after a full flush every
// block of zeros compresses to the same bytes.
ZipBuilder::Member zeros(const std::string &name, std::uint32_t size)
{
    constexpr std::size_t Block = 1 << 20;
    const std::string block(Block, '\0');
    z_stream stream = {};
    // Negative window bits make zlib write raw deflate data without its own header and trailer,
    // which is the form a ZIP member holds.
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    const auto compress = [&](const std::string &in, int flush) {
        // One block of output space is enough, as zeros shrink to a small fraction of it.
        // deflate() is called once and its result is not looked at, so a larger output would be
        // cut off.
        std::string out(Block, '\0');
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        stream.avail_in = uInt(in.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, flush);
        out.resize(out.size() - stream.avail_out);
        return out;
    };
    // A full flush ends on a byte boundary and forgets the earlier data, so nothing in the next
    // block refers back to this one and the compressed bytes can be repeated.
    const std::string first = compress(block, Z_FULL_FLUSH);
    // The second block is compressed only to prove that it repeats. No partial block is written,
    // so size must be a multiple of 1 MiB: 8 << 20 becomes eight copies of first.
    if (compress(block, Z_FULL_FLUSH) != first || size % Block != 0)
        throw std::runtime_error("zero blocks do not repeat");
    std::string payload;
    for (std::uint32_t i = 0; i < size / Block; ++i)
        payload += first;
    // With no input left, Z_FINISH adds just the closing block, without which the stream would
    // have no end.
    payload += compress({}, Z_FINISH);
    deflateEnd(&stream);
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef *>(block.data()), uInt(Block));
    uLong crc = 0;
    // The checksum of the whole is joined from that of one block, starting at 0, the CRC of no
    // bytes. The cost grows with the number of blocks and not with their bytes, which matters for
    // a member of 256 MiB.
    for (std::uint32_t i = 0; i < size / Block; ++i)
        crc = crc32_combine(crc, blockCrc, Block);

    // The member's data stays empty. The payload, size and CRC set here take the place of what
    // would be derived from it.
    ZipBuilder::Member member = ZipBuilder::dosFile(name, "");
    member.method = 8;
    member.payload = payload;
    member.declaredSize = size;
    member.declaredCrc = std::uint32_t(crc);
    return member;
}

// A newline at the end adds no empty entry, so the size of the result is the number of lines
// printed. Empty lines in between are kept.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

class ExtractorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp() replaces the six X characters in place, so it needs a writable buffer, which
        // afterwards holds the real path.
        std::string pattern = (fs::temp_directory_path() / "zovt-extract-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_folder = m_root / "out";
        fs::create_directory(m_folder);
    }

    void TearDown() override { fs::remove_all(m_root); }

    // The default name is used again by each call, which replaces the archive before it. A test
    // that needs several archives at once must name them.
    fs::path writeArchive(const std::string &bytes, const std::string &name = "archive.zip")
    {
        writeFile(m_root / name, bytes);
        return m_root / name;
    }

    Platform::Result<Outcome> extract(const std::string &bytes, const fs::path &folder,
                                      const Extractor::Options &options = {})
    {
        return extractFlat(writeArchive(bytes), folder, options);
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
        // Closing writes the central directory, so the file is a whole archive only from here on
        // and must not be read earlier.
        archive_write_close(writer);
        archive_write_free(writer);
        std::string bytes = readFile(path);
        // Nothing but the returned bytes is left behind, so a listing of the root is not changed
        // by this helper.
        fs::remove(path);
        return bytes;
    }

    // Everything in a folder, hidden entries (temporaries) included; links and other non-files are marked.
    static std::map<std::string, std::string> contents(const fs::path &folder)
    {
        // The map sorts by name, so a comparison does not depend on the order in which the file
        // system lists its entries.
        std::map<std::string, std::string> result;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // Links are tested first because is_regular_file() follows them: a link to a file
            // would otherwise be read and pass for a written file.
            if (entry.is_symlink())
                result[name] = "symlink to " + fs::read_symlink(entry.path()).string();
            else if (entry.is_regular_file())
                result[name] = readFile(entry.path());
            else
                result[name] = "not a file";
        }
        return result;
    }

    // The answer holds only for the moment of the scan, as a running child may create or rename
    // its temporary at any time.
    static bool hasTemporary(const fs::path &folder)
    {
        for (const fs::directory_entry &entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(Extractor::TempFilePrefix))
                return true;
        return false;
    }

    // The two results exclude each other: a child that exits by itself leaves signal at 0, and one
    // ended by a signal leaves exitCode at -1.
    struct Run
    {
        int exitCode = -1;
        int signal = 0;
        std::string out;
        std::string err;
    };

    // setting: "NAME=value" entries that replace or join the environment the extractor gets.
    pid_t start(std::vector<std::string> args, std::optional<rlim_t> fileSizeLimit = std::nullopt,
                const std::vector<std::string> &setting = {})
    {
        args.insert(args.begin(), ZOVT_EXTRACT_PATH);
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = setting;
        for (char **entry = environ; *entry; ++entry) {
            const std::string_view name(*entry, std::strcspn(*entry, "=") + 1);
            if (std::none_of(setting.begin(), setting.end(),
                             [&](const std::string &set) { return set.starts_with(name); }))
                environment.emplace_back(*entry);
        }
        std::vector<char *> envp;
        for (std::string &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string outPath = (m_root / "stdout").string(), errPath = (m_root / "stderr").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            if (fileSizeLimit) {
                const rlimit limit{*fileSizeLimit, *fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }

    // Waits for the child to end before reading, so the output is complete. The two files are then
    // removed and cannot be taken for those of a later run.
    Run finish(pid_t pid)
    {
        Run run;
        // If the child has been collected already, waitpid() fails and status stays 0, which reads
        // as exit code 0 and no signal.
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        run.out = readFile(m_root / "stdout");
        run.err = readFile(m_root / "stderr");
        fs::remove(m_root / "stdout");
        fs::remove(m_root / "stderr");
        return run;
    }

    Run runExecutable(std::vector<std::string> args, std::optional<rlim_t> fileSizeLimit = std::nullopt,
                      const std::vector<std::string> &setting = {})
    {
        return finish(start(std::move(args), fileSizeLimit, setting));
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
    // All of these go into one archive. An entry with an empty writtenAs names no file, like
    // "dot/.." or "trailing\", and must be passed over without counting as a failure.
    const std::vector<Case> cases = {
        // 节目表\周一.txt in code page 936, from Windows
        {ZipBuilder::dosFile("\xbd\xda\xc4\xbf\xb1\xed\\\xd6\xdc\xd2\xbb.txt", ""), "周一.txt"},
        // 目录\乗车.txt from Unix: 乗 is 0x81 0x5C, whose second byte must not split the name
        {ZipBuilder::unixMember("\xc4\xbf\xc2\xbc\\\x81\\\xb3\xb5.txt", "", S_IFREG | 0644), "乗车.txt"},
        // A name that ends in 乗: its last byte is a backslash, yet it names a file
        {ZipBuilder::dosFile("\x81\\", ""), "乗"},
        // The same two bytes read as code page 936 without the flag, as UTF-8 with it
        {ZipBuilder::dosFile("\xc3\xa9.txt", ""), "茅.txt"},
        {ZipBuilder::utf8File("\xc3\xa9.txt", ""), "é.txt"},
        // Names invalid in their encoding keep their bytes
        {ZipBuilder::dosFile("dir\\raw\xff\xfe.txt", ""), "raw\xff\xfe.txt"},
        {ZipBuilder::dosFile("half\xb1.txt", ""), "half\xb1.txt"},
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
        // libarchive ends a name at its first NUL
        {ZipBuilder::dosFile(std::string("nul\0.txt", 8), ""), "nul"},
    };
    ZipBuilder zip;
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ZipBuilder::Member member = cases[i].member;
        // Each member holds its own index, so content that landed under the wrong name is noticed:
        // the file "nul" must read "member 19".
        member.data = "member " + std::to_string(i);
        if (!cases[i].writtenAs.empty())
            expected[cases[i].writtenAs] = member.data;
        zip.add(std::move(member));
    }

    const auto result = extract(zip.bytes(), m_folder);

    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(result.value().failed, 0u);
    // The expected names all differ, so the size of the map is also the number of files written:
    // 15 of the 20 members.
    EXPECT_EQ(result.value().extracted, expected.size());
    EXPECT_EQ(contents(m_folder), expected);
    // Looks one level up: a member whose "../" was followed out of the folder could show as a
    // third entry here.
    EXPECT_EQ(contents(m_root).size(), 2u) << "only the archive and the folder";
}

TEST_F(ExtractorTest, OnlyRegularFilesAreWritten)
{
    // libarchive hands a FIFO member over as a regular file, so it arrives as one.
    ZipBuilder zip;
    // A ZIP keeps the target of a symbolic link as the member's data, so writing the link out as a
    // file would leave one that reads "/etc/passwd". The name "winfolder" has no slash at its end,
    // so it must be recognised by more than its name.
    zip.add(ZipBuilder::unixMember("link", "/etc/passwd", S_IFLNK | 0777))
        .add(ZipBuilder::unixMember("sub/dir/", "", S_IFDIR | 0755))
        .add(ZipBuilder::unixMember("tty", "", S_IFCHR | 0644))
        .add(ZipBuilder::unixMember("fifo", "", S_IFIFO | 0644))
        .add({"winfolder", "", false, 0, 0x10})
        .add(ZipBuilder::dosFile("kept.txt", "kept"));

    const auto result = extract(zip.bytes(), m_folder);

    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    // Links, folders and devices are passed over silently. They are missing from the folder below,
    // yet they are not failures.
    EXPECT_EQ(result.value().failed, 0u);
    EXPECT_EQ(contents(m_folder), (std::map<std::string, std::string>{{"fifo", ""}, {"kept.txt", "kept"}}));
}

TEST_F(ExtractorTest, ExistingSymlinksAreReplacedNotWrittenThrough)
{
    writeFile(m_root / "victim", "original");
    fs::create_symlink(m_root / "victim", m_folder / "a.txt");
    // This link leads nowhere. An existence check that follows links would call the name free, and
    // creating a file through it would make "absent" outside the folder.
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
    // The old text is longer than the new one, so its tail would remain visible if the file were
    // overwritten without being cut.
    writeFile(m_folder / "old.txt", "a previous content longer than the new one");
    ZipBuilder zip;
    // Once flattened, both members are called dup.txt, and the one that comes later in the archive
    // must win.
    zip.add(ZipBuilder::dosFile("x\\dup.txt", "first"))
        .add(ZipBuilder::utf8File("y/dup.txt", "second"))
        .add(ZipBuilder::dosFile("old.txt", "new"));

    const auto result = extract(zip.bytes(), m_folder);

    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(contents(m_folder),
              (std::map<std::string, std::string>{{"dup.txt", "second"}, {"old.txt", "new"}}));
}

TEST_F(ExtractorTest, TemporaryNamesTakenByAnEarlierRunAreSkipped)
{
    // extract() runs inside the test process, so getpid() here gives the same number that the
    // extraction sees. The old file must survive untouched: it is neither reused nor cleaned away.
    const std::string stale = std::string(Extractor::TempFilePrefix) + std::to_string(::getpid()) + "-0";
    writeFile(m_folder / stale, "left by a killed run");

    const auto result = extract(ZipBuilder().add(ZipBuilder::dosFile("a.txt", "a")).bytes(), m_folder);

    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(contents(m_folder),
              (std::map<std::string, std::string>{{"a.txt", "a"}, {stale, "left by a killed run"}}));
}

TEST_F(ExtractorTest, LargeMembersArriveWholeWithPlainMode)
{
    const std::string stored = noise(3 << 20, 1);
    std::string text;
    while (text.size() < (2 << 20))
        text += "06:30\tMorning news\t" + std::to_string(text.size()) + "\n";
    // The three archives cover stored data, deflate from libarchive's own writer, including an
    // empty file, and a member whose data shrinks to almost nothing. The first asks for mode 0755,
    // which must not reach the disk.
    const std::vector<std::pair<std::string, std::string>> archives = {
        {"stored", ZipBuilder().add(ZipBuilder::unixMember("big.bin", stored, S_IFREG | 0755)).bytes()},
        {"deflated",
         deflatedZip({{"dir/big.txt", text}, {"empty.txt", ""}, {"noise.bin", noise(300000, 2)}})},
        {"zeros", ZipBuilder().add(zeros("zeros.bin", 8 << 20)).bytes()},
    };
    const std::vector<std::map<std::string, std::string>> expected = {
        {{"big.bin", stored}},
        {{"big.txt", text}, {"empty.txt", ""}, {"noise.bin", noise(300000, 2)}},
        {{"zeros.bin", std::string(8 << 20, '\0')}},
    };
    // The mask can only be read by setting it, so a throwaway value is set and the old one put
    // back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);

    for (std::size_t i = 0; i < archives.size(); ++i) {
        SCOPED_TRACE(archives[i].first);
        // Neither this folder nor its parent exists yet, so the extraction has to create both
        // levels.
        const fs::path folder = m_root / archives[i].first / "created";
        const auto result = extract(archives[i].second, folder);
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_EQ(result.value().failed, 0u);
        // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of file content.
        EXPECT_TRUE(contents(folder) == expected[i]);
        for (const auto &[name, data] : expected[i]) {
            struct stat info = {};
            ASSERT_EQ(::stat((folder / name).c_str(), &info), 0);
            // Only the process's mask shapes the mode: with 022 the files get 0644, with 077 they
            // get 0600.
            EXPECT_EQ(info.st_mode & 07777, 0644 & ~mask) << name;
        }
    }
}

TEST_F(ExtractorTest, ArchiveLayoutsOfRealWritersAreRead)
{
    const std::string monday = "\xd6\xdc\xd2\xbb.txt"; // 周一.txt in code page 936
    ZipBuilder::Member unicode = ZipBuilder::dosFile(monday, "unicode");
    // This extra field carries a CRC of the plain name it belongs to, and here it matches, so its
    // Unicode name takes precedence over the code page 936 bytes.
    unicode.extra = ZipBuilder::unicodePathField(monday, "星期一.txt");
    ZipBuilder::Member stale = ZipBuilder::dosFile(monday, "stale");
    // The checksum was made over "other.txt" and does not match this member's name, as when a tool
    // renames a member but keeps the field. The field must be ignored and the plain name decoded.
    stale.extra = ZipBuilder::unicodePathField("other.txt", "星期二.txt");
    const auto twoMembers = [] {
        return ZipBuilder()
            .add(ZipBuilder::dosFile("dir\\a.txt", "stored"))
            .add(ZipBuilder::deflatedFile("b.txt", std::string(5000, 'b')));
    };
    const std::map<std::string, std::string> two = {{"a.txt", "stored"}, {"b.txt", std::string(5000, 'b')}};
    // The archive comment contains "PK\5\6", the signature of the end record, so a search
    // backwards from the end of the file meets a false match before the real record. An archive
    // with no members is valid and succeeds with no files.
    const std::vector<std::tuple<std::string, std::string, std::map<std::string, std::string>>> cases = {
        {"zip64", twoMembers().zip64().bytes(), two},
        {"self-extractor stub", "MZ\x90\0 a program before the archive" + twoMembers().bytes(), two},
        {"comment", twoMembers().comment("ZOVT schedules PK\5\6").bytes(), two},
        {"unicode path", ZipBuilder().add(unicode).bytes(), {{"星期一.txt", "unicode"}}},
        {"stale unicode path", ZipBuilder().add(stale).bytes(), {{"周一.txt", "stale"}}},
        {"no members", ZipBuilder().bytes(), {}},
    };
    for (const auto &[label, bytes, expected] : cases) {
        SCOPED_TRACE(label);
        // The folder is not created here, and contents() throws for one that does not exist. So
        // the extraction must create it even when the archive has no members.
        const fs::path folder = m_root / label;

        const auto result = extract(bytes, folder);

        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        EXPECT_EQ(result.value().failed, 0u);
        EXPECT_EQ(contents(folder), expected);
    }
}

TEST_F(ExtractorTest, AMemberThatCannotBeExtractedFailsAloneAndLeavesNothing)
{
    const std::string bad = noise(200000, 3);
    const auto flipped = [&](ZipBuilder::Member member, std::size_t at, char mask = 0x55) {
        const std::string zip = ZipBuilder().add(member).bytes();
        std::string payload = zip.substr(ZipBuilder::dataOffset(zip, member.name));
        member.payload = payload.substr(0, payload.find("PK\1\2"));
        (*member.payload)[at] ^= mask;
        return member;
    };
    const auto declaring = [](ZipBuilder::Member member, std::uint32_t size) {
        member.declaredSize = size;
        return member;
    };
    const auto emptied = [](ZipBuilder::Member member) {
        member.declaredSize = member.data.size();
        member.payload = std::string();
        return member;
    };
    const auto withFlags = [](ZipBuilder::Member member, std::uint16_t flags, std::uint16_t method) {
        member.flags = flags;
        member.method = method;
        return member;
    };
    struct Case
    {
        const char *label;
        ZipBuilder::Member member;
        const char *reason;
        std::string reportedAs = {}; // when not the member's name
    };
    const std::vector<Case> cases = {
        {"stored bad CRC", flipped(ZipBuilder::dosFile("bad.txt", bad), 1000), "CRC"},
        {"deflated bad CRC", flipped(ZipBuilder::deflatedFile("bad.txt", bad), 1000), "CRC"},
        // The first block's type becomes the reserved one.
        {"deflated corrupt", flipped(ZipBuilder::deflatedFile("bad.txt", bad), 0, 0x06), "damaged"},
        {"deflated cut short", declaring(ZipBuilder::deflatedFile("bad.txt", bad), 300000), "shorter"},
        {"stored longer than declared", declaring(ZipBuilder::dosFile("bad.txt", bad), 150000), "longer"},
        {"deflated longer than declared", declaring(ZipBuilder::deflatedFile("bad.txt", bad), 150000),
         "longer"},
        {"stored shorter than declared", declaring(ZipBuilder::dosFile("bad.txt", bad), 250000), "shorter"},
        // libarchive hands over no block at all for it, and checks neither size nor CRC.
        {"stored without its data", emptied(ZipBuilder::dosFile("bad.txt", bad)), "shorter"},
        {"encrypted", withFlags(ZipBuilder::dosFile("bad.txt", bad), 1, 0), "encrypted"},
        {"AES", withFlags(ZipBuilder::dosFile("bad.txt", bad), 1, 99), "encrypted"},
        // libarchive reads bzip2, which these bytes are not.
        {"bzip2", withFlags(ZipBuilder::dosFile("bad.txt", bad), 0, 12), "bzip2"},
        {"unknown method", withFlags(ZipBuilder::dosFile("bad.txt", bad), 0, 77), "compression method"},
        {"temporary's name", ZipBuilder::dosFile(std::string(Extractor::TempFilePrefix) + "1-0", bad),
         "temporary"},
        // libarchive has no bytes for a name marked as UTF-8 that is not.
        {"invalid UTF-8 name", ZipBuilder::utf8File("bad\xc3(.txt", bad), "UTF-8", "(member 2)"},
    };

    // A name not yet taken is written in place, one already taken through a temporary: both ways.
    for (const Case &c : cases)
        for (const bool previous : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (previous ? ", over a file" : ", new"));
            std::string zip = ZipBuilder()
                                  .add(ZipBuilder::dosFile("good.txt", "good"))
                                  .add(c.member)
                                  .add(ZipBuilder::deflatedFile("after.txt", "after"))
                                  .bytes();
            const fs::path folder = m_root / (std::string(c.label) + (previous ? " over" : " new"));
            fs::create_directory(folder);
            std::map<std::string, std::string> expected{{"good.txt", "good"}, {"after.txt", "after"}};
            if (previous) {
                writeFile(folder / "bad.txt", "previous");
                expected["bad.txt"] = "previous";
            }

            const auto result = extract(zip, folder);

            ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
            EXPECT_EQ(result.value().extracted, 2u);
            ASSERT_EQ(result.value().failed, 1u);
            ASSERT_EQ(result.value().failures.size(), 1u);
            EXPECT_EQ(result.value().failures[0].name, c.reportedAs.empty() ? c.member.name : c.reportedAs);
            EXPECT_NE(result.value().failures[0].reason.find(c.reason), std::string::npos)
                << result.value().failures[0].reason;
            EXPECT_EQ(contents(folder), expected);
        }
}

// libarchive cannot read on past a member whose local header is damaged, nor name the members after it.
TEST_F(ExtractorTest, ADamagedLocalHeaderFailsTheMembersFromThereOn)
{
    std::string zip = ZipBuilder()
                          .add(ZipBuilder::dosFile("good.txt", "good"))
                          .add(ZipBuilder::dosFile("bad.txt", noise(200000, 3)))
                          .add(ZipBuilder::deflatedFile("after.txt", "after"))
                          .bytes();
    // A local header has 30 fixed bytes, followed here by the 7 bytes of "bad.txt". Going back by
    // both from the data reaches the first byte of the header's signature.
    zip[ZipBuilder::dataOffset(zip, "bad.txt") - 30 - 7] = 'X';
    writeFile(m_folder / "bad.txt", "previous");

    const auto result = extract(zip, m_folder);

    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(result.value().extracted, 1u);
    // The broken header counts as one failure, for member 2. after.txt appears in neither count
    // and is absent from the folder.
    ASSERT_EQ(result.value().failed, 1u);
    ASSERT_EQ(result.value().failures.size(), 1u);
    EXPECT_EQ(result.value().failures[0].name, "(member 2)");
    EXPECT_NE(result.value().failures[0].reason.find("header is damaged"), std::string::npos)
        << result.value().failures[0].reason;
    EXPECT_EQ(contents(m_folder),
              (std::map<std::string, std::string>{{"good.txt", "good"}, {"bad.txt", "previous"}}));
}

TEST_F(ExtractorTest, ArchivesWithoutAWholeDirectoryAreRefusedWhole)
{
    const std::string stored = ZipBuilder()
                                   .add(ZipBuilder::dosFile("good.txt", "good"))
                                   .add(ZipBuilder::dosFile("bad.txt", noise(200000, 3)))
                                   .bytes();
    const std::string deflated = deflatedZip({{"good.txt", "good"}, {"bad.txt", noise(200000, 3)}});
    std::string badDirectory = stored;
    // rfind() reaches the directory entry of the last member, bad.txt. The entry of good.txt
    // before it stays readable, so the directory turns out to be broken only after a good start.
    badDirectory[badDirectory.rfind("PK\1\2") + 1] = 'X';
    // The end record without a comment takes 22 bytes, so cutting 30 bytes removes it and the last
    // 8 bytes of the directory. The deflated archive is cut 1000 bytes into bad.txt and has no
    // directory left at all.
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"missing", m_root / "missing.zip"},
        {"empty", writeArchive("", "empty.zip")},
        {"text", writeArchive("06:30 Morning news\n", "text.zip")},
        {"folder", m_folder},
        {"stored truncated", writeArchive(stored.substr(0, stored.size() - 30), "st.zip")},
        {"deflated truncated",
         writeArchive(deflated.substr(0, ZipBuilder::dataOffset(deflated, "bad.txt") + 1000), "dt.zip")},
        {"damaged directory", writeArchive(badDirectory, "bd.zip")},
        // libarchive looks for the zip64 end record only where its locator says, before the stub.
        {"stub and zip64",
         writeArchive(std::string(4096, 'x') +
                          ZipBuilder().add(ZipBuilder::dosFile("good.txt", "good")).zip64().bytes(),
                      "sz.zip")},
    };
    writeFile(m_folder / "bad.txt", "previous");
    for (const auto &[label, path] : cases) {
        SCOPED_TRACE(label);
        const auto result = extractFlat(path, m_folder);
        ASSERT_FALSE(result.ok());
        EXPECT_FALSE(result.error().message.isEmpty());
        // good.txt would be readable in several of these archives, but it must not appear: the
        // refusal has to come before the first file is written.
        EXPECT_EQ(contents(m_folder), (std::map<std::string, std::string>{{"bad.txt", "previous"}}));
    }
}

TEST_F(ExtractorTest, DeclaredSizesMustFitTheFreeSpace)
{
    ZipBuilder zip;
    zip.add(ZipBuilder::dosFile("a.txt", std::string(5000, 'a')))
        .add(ZipBuilder::deflatedFile("b.txt", std::string(100, 'b')))
        .add(ZipBuilder::unixMember("dir/", "", S_IFDIR | 0755))
        .add(ZipBuilder::dosFile("", ""));
    // Whole blocks of 4096 bytes: two for a.txt, one for b.txt; and the margin.
    constexpr std::uint64_t Margin = 8192;
    const std::uint64_t needed = 3 * 4096 + Margin;
    struct Case
    {
        std::uint64_t bytes;
        std::uint64_t files;
        bool fits;
    };
    for (const Case c : {Case{needed, 2, true}, Case{needed - 1, 2, false}, Case{needed * 100, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.files) + " files");
        const fs::path folder = m_root / std::to_string(c.bytes) / std::to_string(c.files);
        Extractor::Options options;
        options.freeSpace = [c](int) {
            return Platform::Result<Extractor::FreeSpace>({c.bytes, 4096, c.files, Margin});
        };

        const auto result = extract(zip.bytes(), folder, options);

        EXPECT_EQ(result.ok(), c.fits);
        if (!result.ok()) {
            const bool bytesShort = c.bytes < needed;
            EXPECT_EQ(result.error().kind,
                      bytesShort ? Platform::ErrorKind::NoRoom : Platform::ErrorKind::NoRoomForFiles);
            EXPECT_EQ(result.error().needed, bytesShort ? needed : 2u);
            EXPECT_EQ(result.error().available, bytesShort ? c.bytes : c.files);
        }
        EXPECT_EQ(contents(folder).size(), c.fits ? 2u : 0u);
    }
}

// Whole blocks plus the reserve, saturated: a sum that wrapped would let a lying archive through.
TEST_F(ExtractorTest, DeclaredSizesAddUpWithoutWrapping)
{
    constexpr std::uint64_t Top = UINT64_MAX;
    constexpr std::uint64_t Huge = (1ull << 63) - 1;
    struct Case
    {
        std::vector<std::uint64_t> sizes;
        std::uint64_t blockSize;
        std::uint64_t needed;
    };
    const Case cases[] = {
        {{}, 4096, 100},
        {{1, 4096, 4097, 0}, 4096, 100 + 4 * 4096},
        {{Huge, Huge}, 4096, Top},
        {{Huge, Huge}, 1, Top},
        {{Top - 4095}, 4096, Top - 4095 + 100},
        {{Top - 4094}, 4096, Top}, // rounds up to 2^64
        {{Top - 100}, 1, Top},
        {{Top - 101}, 0, Top - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sizes.size());
        EXPECT_EQ(Extractor::spaceNeeded(c.sizes, {Top, c.blockSize, Top, 100}), c.needed);
    }

    ZipBuilder zip;
    for (const char *name : {"a.txt", "b.txt"}) {
        ZipBuilder::Member member = ZipBuilder::dosFile(name, "x");
        member.declaredSize = Huge;
        zip.add(member);
    }
    Extractor::Options options;
    options.freeSpace = [](int) { return Platform::Result<Extractor::FreeSpace>({1ull << 40, 4096, 1000}); };
    const auto result = extract(zip.zip64().bytes(), m_folder, options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message.toStdString(),
              "its files need 17592186044416.0 MiB (0.0 MiB of it kept in reserve) and " + m_folder.string() +
                  " has only 1048576.0 MiB free");
    EXPECT_EQ(result.error().kind, Platform::ErrorKind::NoRoom);
    EXPECT_EQ(result.error().needed, Top);
    EXPECT_TRUE(contents(m_folder).empty());
}

TEST_F(ExtractorTest, ASmallFileSystemRefusesALargeDeclaredSizeAndSurvivesFillingUp)
{
    const fs::path mountPoint = m_root / "small";
    fs::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=20m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string tooLarge =
        ZipBuilder().add(ZipBuilder::dosFile("a.txt", "a")).add(zeros("big", 20 << 20)).bytes();
    const auto refused = extract(tooLarge, mountPoint);
    const Run refusedRun =
        runExecutable({"e", writeArchive(tooLarge, "large.zip").string(), mountPoint.string()});
    const auto small = extract(ZipBuilder().add(ZipBuilder::dosFile("a.txt", "a")).bytes(), mountPoint);
    // As if another writer took the space after the check.
    Extractor::Options lying;
    lying.freeSpace = [](int) { return Platform::Result<Extractor::FreeSpace>({1ull << 40, 4096, 1000}); };
    const auto filled = extract(ZipBuilder()
                                    .add(ZipBuilder::dosFile("b.txt", "b"))
                                    .add(zeros("big", 32 << 20))
                                    .add(ZipBuilder::dosFile("c.txt", "c"))
                                    .bytes(),
                                mountPoint, lying);
    const std::map<std::string, std::string> left = contents(mountPoint);
    ::umount(mountPoint.c_str());

    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.indexOf(QStringLiteral("free")), -1)
        << refused.error().message.toStdString();
    // Worded by the caller: the kind by the exit code, the figures on one line.
    EXPECT_EQ(refusedRun.exitCode, Extractor::ExitNoRoom);
    EXPECT_EQ(refusedRun.err, "bytes " + std::to_string(refused.error().needed) + ' ' +
                                  std::to_string(refused.error().available) + '\n');
    EXPECT_GT(refused.error().needed, 20u << 20);
    EXPECT_TRUE(small.ok());
    ASSERT_TRUE(filled.ok());
    ASSERT_EQ(filled.value().failures.size(), 1u);
    EXPECT_EQ(filled.value().failures[0].reason, "cannot write it: No space left on device");
    EXPECT_EQ(left, (std::map<std::string, std::string>{{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}}));
}

TEST_F(ExtractorTest, ExecutableReportsThroughItsExitCodeAndStderr)
{
    const std::string folder = m_folder.string();
    const fs::path good =
        writeArchive(ZipBuilder().add(ZipBuilder::dosFile("dir\\a.txt", "a")).bytes(), "good.zip");
    ZipBuilder mixed;
    mixed.add(ZipBuilder::dosFile("b.txt", "b"));
    for (int i = 0; i < 150; ++i) {
        ZipBuilder::Member member = ZipBuilder::dosFile("sub\\locked" + std::to_string(i) + ".txt", "x");
        member.flags = 1;
        mixed.add(member);
    }
    ZipBuilder::Member newline = ZipBuilder::dosFile("evil\nname.txt", "x");
    newline.flags = 1;
    mixed.add(newline);
    const fs::path some = writeArchive(mixed.bytes(), "some.zip");

    const Run ok = runExecutable({"e", good.string(), folder});
    EXPECT_EQ(ok.exitCode, Extractor::ExitAllExtracted);
    EXPECT_EQ(ok.out + ok.err, "");

    const Run failed = runExecutable({"e", some.string(), folder});
    EXPECT_EQ(failed.exitCode, Extractor::ExitSomeFailed);
    EXPECT_EQ(failed.out, "");
    const std::vector<std::string> errLines = lines(failed.err);
    ASSERT_EQ(errLines.size(), 1 + Extractor::MaxReportedFailures + 1) << failed.err;
    EXPECT_EQ(errLines.front(), "Could not extract 151 of 152 files from " + some.string() + ".");
    // libarchive turns the backslashes of an ASCII name from MS-DOS into slashes.
    EXPECT_EQ(errLines[1], "sub/locked0.txt: it is encrypted");
    EXPECT_EQ(errLines.back(), "... and 146 more");
    EXPECT_EQ(contents(m_folder), (std::map<std::string, std::string>{{"a.txt", "a"}, {"b.txt", "b"}}));

    ZipBuilder::Member longName = ZipBuilder::dosFile(std::string(1000, 'n'), "x");
    longName.flags = 1;
    const Run escaped = runExecutable(
        {"e", writeArchive(ZipBuilder().add(newline).add(longName).bytes(), "odd.zip").string(), folder});
    EXPECT_EQ(escaped.exitCode, Extractor::ExitSomeFailed);
    EXPECT_EQ(lines(escaped.err),
              (std::vector<std::string>{
                  "Could not extract 2 of 2 files from " + (m_root / "odd.zip").string() + ".",
                  "evil\\x0aname.txt: it is encrypted", std::string(200, 'n') + "...: it is encrypted"}));

    const Run missing = runExecutable({"e", (m_root / "missing.zip").string(), folder});
    EXPECT_EQ(missing.exitCode, Extractor::ExitRefused);
    EXPECT_EQ(missing.err,
              "Cannot extract " + (m_root / "missing.zip").string() + ": No such file or directory.\n");

    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{},
                                               {"e"},
                                               {"e", good.string()},
                                               {"x", good.string(), folder},
                                               {"E", good.string(), folder},
                                               {"e", good.string(), folder, "more"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Run run = runExecutable(args);
        EXPECT_EQ(run.exitCode, Extractor::ExitUsage);
        EXPECT_NE(run.err.find("usage"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(ExtractorTest, ExecutableThatCannotWriteAMemberGoesOnAndLeavesNoTemporary)
{
    // Past the file size limit, write() fails as on a full disk.
    const fs::path archive = writeArchive(ZipBuilder()
                                              .add(ZipBuilder::dosFile("small.txt", "small"))
                                              .add(ZipBuilder::dosFile("big.bin", noise(3 << 20, 4)))
                                              .add(zeros("zeros.bin", 2 << 20))
                                              .add(ZipBuilder::dosFile("after.txt", "after"))
                                              .bytes());

    // The limit is 1 MiB, below big.bin with 3 MiB and zeros.bin with 2 MiB. Past it the kernel
    // also sends SIGXFSZ, which ends a process that does not ignore or handle it, so the program
    // must do so for write() to return an error and for after.txt to be reached.
    const Run run = runExecutable({"e", archive.string(), m_folder.string()}, rlim_t(1 << 20));

    EXPECT_EQ(run.exitCode, Extractor::ExitSomeFailed);
    EXPECT_NE(run.err.find("big.bin: cannot write it: File too large"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("zeros.bin: cannot write it"), std::string::npos) << run.err;
    EXPECT_EQ(contents(m_folder),
              (std::map<std::string, std::string>{{"small.txt", "small"}, {"after.txt", "after"}}));
}

TEST_F(ExtractorTest, ExecutableEndedMidMemberLeavesNothingOfIt)
{
    // Writing 256 MiB takes far longer than the poll that sees its temporary appear.
    constexpr std::uint32_t Size = 256u << 20;
    const int rootFd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
    const auto free = Extractor::freeSpaceOf(rootFd);
    ::close(rootFd);
    // The bound is twice the 256 MiB of the member plus the reserve of 8 MiB. With less space the
    // program might refuse the archive, and no signal would ever meet it while writing.
    if (!free || free.value().bytes < 2 * (Size + free.value().reserve))
        GTEST_SKIP() << "less than 528 MiB free in " << m_root;
    const fs::path archive = writeArchive(
        ZipBuilder().add(ZipBuilder::dosFile("first.txt", "first")).add(zeros("huge.bin", Size)).bytes());
    // huge.bin is written in place, or over an earlier huge.bin through a temporary.
    for (const auto &[signal, previous] : {std::pair{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}}) {
        SCOPED_TRACE(std::to_string(signal) + (previous ? ", over a file" : ", new"));
        // SIGTERM occurs twice in the list, so the suffix is needed to keep the folders apart.
        const fs::path folder = m_root / (std::to_string(signal) + (previous ? " over" : " new"));
        fs::create_directory(folder);
        std::map<std::string, std::string> expected{{"first.txt", "first"}};
        if (previous) {
            writeFile(folder / "huge.bin", "previous");
            expected["huge.bin"] = "previous";
        }
        const pid_t pid = start({"e", archive.string(), folder.string()});
        // Bounds the wait, so a program that hangs before it writes anything makes the test fail
        // after a minute and does not block it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // first.txt is in place before huge.bin is begun.
        const auto writingHuge = [&] {
            // With an earlier huge.bin in place, its existence says nothing, and only a temporary
            // shows that writing has begun. Without one, huge.bin itself appears as soon as it is
            // opened.
            return fs::exists(folder / "first.txt") &&
                   (previous ? hasTemporary(folder) : fs::exists(folder / "huge.bin"));
        };
        // waitpid() with WNOHANG returns 0 while the child runs. A child that ends too early stops
        // the loop and is collected here, so finish() then sees no signal and the check below
        // fails.
        while (!writingHuge() && std::chrono::steady_clock::now() < deadline &&
               ::waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Must be read before the signal is sent, because the program removes its unfinished file
        // on the way out and the answer would then be false.
        const bool sawTemporary = writingHuge();
        ::kill(pid, signal);
        const Run run = finish(pid);

        EXPECT_TRUE(sawTemporary);
        // The child has to die of the signal itself. If it cleaned up and then called exit(),
        // run.signal would be 0, and a calling shell could not tell that it was interrupted.
        EXPECT_EQ(run.signal, signal) << run.err;
        EXPECT_FALSE(hasTemporary(folder));
        // first.txt was complete before the signal and stays. huge.bin is either absent or still
        // holds its previous content, never a part of the new one.
        EXPECT_EQ(contents(folder), expected);
    }
}

// A signal the moment a member's file exists, before the extractor could note the file as its own:
// the signal waits until it has, and the file goes with the process.
TEST_F(ExtractorTest, ExecutableSignalledAsItCreatesAMemberLeavesNothingOfIt)
{
    const fs::path archive =
        writeArchive(ZipBuilder().add(ZipBuilder::dosFile("first.txt", "first")).bytes());
    // The sanitizers' runtime, where the extractor has one, must come before the preloaded library.
    const char *asan = std::getenv("ASAN_OPTIONS");
    const Run run =
        runExecutable({"e", archive.string(), m_folder.string()}, std::nullopt,
                      {std::string("LD_PRELOAD=") + ZOVT_SIGNAL_ON_CREATE,
                       std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
    EXPECT_EQ(run.signal, SIGTERM) << run.err;
    EXPECT_EQ(contents(m_folder), (std::map<std::string, std::string>{}));
}

} // namespace
} // namespace Zovt::Test
