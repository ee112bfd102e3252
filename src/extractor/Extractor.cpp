#include "Extractor.h"

#include "MemberName.h"
#include "ZipDirectory.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

namespace Zovt::Extractor {

using Platform::Error;
using Platform::Result;

namespace {

constexpr std::size_t InputBlockSize = 256 * 1024;
constexpr std::size_t OutputBlockSize = 1024 * 1024;
// Keeps the report readable and its size bounded whatever the names.
constexpr std::size_t MaxReportedNameSize = 200;

// The temporary being written, for the signal handler: named before the file is created, cleared
// only after it was renamed or removed.
volatile std::sig_atomic_t g_tempActive = 0;
volatile int g_tempFolderFd = -1;
char g_tempName[64];

extern "C" void removeTemporaryAndDie(int signal)
{
    if (g_tempActive)
        ::unlinkat(g_tempFolderFd, g_tempName, 0);
    // The handler was reset to the default, so the signal ends the process once this returns.
    ::raise(signal);
}

QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string systemReason(const char *what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

QString mebibytes(std::uint64_t bytes)
{
    return QString::number(double(bytes) / double(1 << 20), 'f', 1) + QStringLiteral(" MiB");
}

class ArchiveFile
{
public:
    ~ArchiveFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    Result<void> open(const std::filesystem::path &path)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return Error{utf8(std::strerror(errno))};
        struct stat info = {};
        if (::fstat(m_fd, &info) != 0)
            return Error{utf8(std::strerror(errno))};
        if (!S_ISREG(info.st_mode))
            return Error{QStringLiteral("it is not a file")};
        m_size = std::uint64_t(info.st_size);
        return {};
    }

    std::uint64_t size() const { return m_size; }

    // Fills buffer from offset; fewer bytes only at the end of the file.
    Result<std::size_t> read(std::uint64_t offset, char *buffer, std::size_t size) const
    {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = ::pread(m_fd, buffer + done, size - done, off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return Error{QStringLiteral("cannot read the archive: %1").arg(utf8(std::strerror(errno)))};
            if (got == 0)
                break;
            done += std::size_t(got);
        }
        return done;
    }

    Result<std::string> readAt(std::uint64_t offset, std::size_t size) const
    {
        if (offset >= m_size)
            return std::string();
        std::string bytes(std::min<std::uint64_t>(size, m_size - offset), '\0');
        Result<std::size_t> got = read(offset, bytes.data(), bytes.size());
        if (!got)
            return got.error();
        bytes.resize(got.value());
        return bytes;
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

bool writeAll(int fd, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return false;
        data += done;
        size -= std::size_t(done);
    }
    return true;
}

struct Planned
{
    const ZipMember *member;
    std::string name;
    std::string fileName;
};

class MemberWriter
{
public:
    MemberWriter(const ArchiveFile &archive, int folderFd)
        : m_archive(archive), m_folderFd(folderFd), m_input(InputBlockSize), m_output(OutputBlockSize)
    {
        g_tempFolderFd = folderFd;
    }
    ~MemberWriter()
    {
        if (m_inflateReady)
            ::inflateEnd(&m_stream);
    }
    MemberWriter(const MemberWriter &) = delete;
    MemberWriter &operator=(const MemberWriter &) = delete;

    // Empty when the member now lies in the folder under its file name; else why it does not.
    std::optional<std::string> write(const Planned &planned)
    {
        const ZipMember &member = *planned.member;
        Result<std::string> header = m_archive.readAt(member.localHeaderOffset, 30);
        if (!header)
            return header.error().message.toStdString();
        Result<std::uint64_t> start = dataOffset(member, header.value());
        if (!start)
            return start.error().message.toStdString();
        if (start.value() > m_archive.size() || member.compressedSize > m_archive.size() - start.value())
            return std::string("its data run past the end of the archive");

        std::string tempName;
        const int fd = createTemporary(tempName);
        std::optional<std::string> failure;
        if (fd < 0) {
            failure = systemReason("cannot create a temporary file for it", errno);
        } else {
            m_crc = ::crc32(0, nullptr, 0);
            m_written = 0;
            failure = member.method == 0 ? copyStored(member, start.value(), fd)
                                         : inflate(member, start.value(), fd);
            if (!failure && m_crc != member.crc)
                failure = "its data fail the CRC check";
            if (::close(fd) != 0 && !failure)
                failure = systemReason("cannot write it", errno);
            // Renaming replaces a symbolic link of that name instead of writing through it.
            if (!failure &&
                ::renameat(m_folderFd, tempName.c_str(), m_folderFd, planned.fileName.c_str()) != 0)
                failure = systemReason("cannot write it", errno);
            if (failure)
                ::unlinkat(m_folderFd, tempName.c_str(), 0);
        }
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_tempActive = 0;
        return failure;
    }

private:
    // Opens a new temporary and names it to the signal handler. A temporary left by a killed earlier
    // run under the same process id keeps its name taken, so the next number is tried.
    int createTemporary(std::string &tempName)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            tempName = std::string(TempFilePrefix) + std::to_string(::getpid()) + '-' +
                       std::to_string(m_tempCounter++);
            std::memcpy(g_tempName, tempName.c_str(), std::min(tempName.size() + 1, sizeof g_tempName));
            std::atomic_signal_fence(std::memory_order_seq_cst);
            g_tempActive = 1;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            const int fd = ::openat(m_folderFd, tempName.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0)
                return fd;
            const int error = errno;
            g_tempActive = 0;
            if (error != EEXIST) {
                errno = error;
                return -1;
            }
        }
        return -1;
    }

    std::optional<std::string> deliver(const unsigned char *data, std::size_t size, std::uint64_t declared,
                                       int fd)
    {
        // Declared sizes were checked against the free space, so nothing is written beyond them.
        if (size > declared - m_written)
            return std::string("its data are longer than its declared size");
        m_crc = ::crc32_z(m_crc, data, size);
        m_written += size;
        if (!writeAll(fd, data, size))
            return systemReason("cannot write it", errno);
        return std::nullopt;
    }

    std::optional<std::string> copyStored(const ZipMember &member, std::uint64_t offset, int fd)
    {
        std::uint64_t remaining = member.compressedSize;
        while (remaining > 0) {
            const std::size_t chunk = std::size_t(std::min<std::uint64_t>(remaining, m_output.size()));
            Result<std::size_t> got =
                m_archive.read(offset, reinterpret_cast<char *>(m_output.data()), chunk);
            if (!got)
                return got.error().message.toStdString();
            if (got.value() != chunk)
                return std::string("its data run past the end of the archive");
            if (std::optional<std::string> failure =
                    deliver(m_output.data(), chunk, member.uncompressedSize, fd))
                return failure;
            offset += chunk;
            remaining -= chunk;
        }
        if (m_written < member.uncompressedSize)
            return std::string("its data are shorter than its declared size");
        return std::nullopt;
    }

    std::optional<std::string> inflate(const ZipMember &member, std::uint64_t offset, int fd)
    {
        if (!m_inflateReady) {
            m_stream = {};
            if (::inflateInit2(&m_stream, -MAX_WBITS) != Z_OK)
                return std::string("cannot set up the decompressor");
            m_inflateReady = true;
        } else {
            ::inflateReset(&m_stream);
        }
        std::uint64_t remaining = member.compressedSize;
        m_stream.avail_in = 0;
        for (;;) {
            if (m_stream.avail_in == 0 && remaining > 0) {
                const std::size_t chunk = std::size_t(std::min<std::uint64_t>(remaining, m_input.size()));
                Result<std::size_t> got =
                    m_archive.read(offset, reinterpret_cast<char *>(m_input.data()), chunk);
                if (!got)
                    return got.error().message.toStdString();
                if (got.value() != chunk)
                    return std::string("its data run past the end of the archive");
                offset += chunk;
                remaining -= chunk;
                m_stream.next_in = m_input.data();
                m_stream.avail_in = uInt(chunk);
            }
            m_stream.next_out = m_output.data();
            m_stream.avail_out = uInt(m_output.size());
            const int status = ::inflate(&m_stream, Z_NO_FLUSH);
            const std::size_t produced = m_output.size() - m_stream.avail_out;
            if (produced > 0)
                if (std::optional<std::string> failure =
                        deliver(m_output.data(), produced, member.uncompressedSize, fd))
                    return failure;
            if (status == Z_STREAM_END)
                break;
            if (status == Z_BUF_ERROR && m_stream.avail_in == 0 && remaining == 0)
                return std::string("its compressed data end too early");
            if (status != Z_OK && status != Z_BUF_ERROR)
                return std::string("its compressed data are damaged");
        }
        if (m_written < member.uncompressedSize)
            return std::string("its data are shorter than its declared size");
        return std::nullopt;
    }

    const ArchiveFile &m_archive;
    int m_folderFd;
    std::vector<unsigned char> m_input;
    std::vector<unsigned char> m_output;
    z_stream m_stream = {};
    bool m_inflateReady = false;
    unsigned m_tempCounter = 0;
    unsigned long m_crc = 0;
    std::uint64_t m_written = 0;
};

void addFailure(Outcome &outcome, const std::string &name, std::string reason)
{
    ++outcome.failed;
    if (outcome.failures.size() < MaxReportedFailures)
        outcome.failures.push_back({name, std::move(reason)});
}

// Why a member that is a file will not be written, before its data are read.
std::optional<std::string> refusal(const ZipMember &member, const std::string &fileName)
{
    if (fileName.find('\0') != std::string::npos)
        return std::string("its name contains a NUL byte");
    if (std::string_view(fileName).starts_with(TempFilePrefix))
        return std::string("its name is kept for the extractor's temporary files");
    if (member.encrypted)
        return std::string("it is encrypted");
    if (member.method != 0 && member.method != 8)
        return "it is compressed with method " + std::to_string(member.method) + ", which is not supported";
    return std::nullopt;
}

Result<void> checkFreeSpace(const std::vector<Planned> &plan, const FreeSpace &free, const QString &folder)
{
    const std::uint64_t block = std::max<std::uint64_t>(free.blockSize, 1);
    std::uint64_t needed = FreeSpaceMargin;
    for (const Planned &planned : plan) {
        const std::uint64_t size = planned.member->uncompressedSize;
        const std::uint64_t blocks = size / block + (size % block != 0);
        needed = blocks > (UINT64_MAX - needed) / block ? UINT64_MAX : needed + blocks * block;
    }
    if (needed > free.bytes)
        return Error{QStringLiteral("its files need %1 (%2 of it kept in reserve) and %3 has only %4 free")
                         .arg(mebibytes(needed), mebibytes(FreeSpaceMargin), folder, mebibytes(free.bytes))};
    if (plan.size() > free.files)
        return Error{QStringLiteral("it holds %1 files and %2 has room for only %3 more")
                         .arg(plan.size())
                         .arg(folder)
                         .arg(free.files)};
    return {};
}

Result<Outcome> extractInto(const std::filesystem::path &archivePath, const std::filesystem::path &folder,
                            int folderFd, const Options &options)
{
    ArchiveFile archive;
    if (Result<void> opened = archive.open(archivePath); !opened)
        return opened.error();
    Result<std::vector<ZipMember>> directory = readDirectory(
        archive.size(), [&](std::uint64_t offset, std::size_t size) { return archive.readAt(offset, size); });
    if (!directory)
        return directory.error();

    Outcome outcome;
    std::vector<Planned> plan;
    for (const ZipMember &member : directory.value()) {
        if (!member.isRegularFile())
            continue;
        std::string name =
            member.unicodeName.empty() ? decodeName(member.storedName, member.utf8Flag) : member.unicodeName;
        std::string fileName = flatName(name);
        if (fileName.empty())
            continue;
        if (std::optional<std::string> reason = refusal(member, fileName))
            addFailure(outcome, name, std::move(*reason));
        else
            plan.push_back({&member, std::move(name), std::move(fileName)});
    }

    Result<FreeSpace> free = options.freeSpace(folderFd);
    if (!free)
        return free.error();
    if (Result<void> fits = checkFreeSpace(plan, free.value(), utf8(folder.native())); !fits)
        return fits.error();

    MemberWriter writer(archive, folderFd);
    for (const Planned &planned : plan) {
        if (std::optional<std::string> failure = writer.write(planned))
            addFailure(outcome, planned.name, std::move(*failure));
        else
            ++outcome.extracted;
    }
    return outcome;
}

} // namespace

Result<FreeSpace> freeSpaceOf(int folderFd)
{
    struct statvfs info = {};
    if (::fstatvfs(folderFd, &info) != 0)
        return Error{QStringLiteral("cannot read the free space: %1").arg(utf8(std::strerror(errno)))};
    FreeSpace free;
    free.blockSize = info.f_frsize;
    free.bytes = std::uint64_t(info.f_bavail) * info.f_frsize;
    if (info.f_files != 0)
        free.files = info.f_favail;
    return free;
}

Result<Outcome> extractFlat(const std::filesystem::path &archivePath, const std::filesystem::path &folder,
                            const Options &options)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Error{
            QStringLiteral("cannot create the folder %1: %2").arg(utf8(folder.native()), utf8(ec.message()))};
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return Error{QStringLiteral("cannot open the folder %1: %2")
                         .arg(utf8(folder.native()), utf8(std::strerror(errno)))};
    Result<Outcome> outcome = extractInto(archivePath, folder, folderFd, options);
    ::close(folderFd);
    return outcome;
}

std::string failureReport(const Outcome &outcome, std::string_view archiveName)
{
    const std::size_t total = outcome.extracted + outcome.failed;
    std::string text = "Could not extract " + std::to_string(outcome.failed) + " of " +
                       std::to_string(total) + " files from " + displayName(archiveName) + "; the other " +
                       std::to_string(outcome.extracted) + " were extracted.\n";
    for (const MemberFailure &failure : outcome.failures)
        text += displayName(failure.name, MaxReportedNameSize) + ": " + failure.reason + '\n';
    if (outcome.failed > outcome.failures.size())
        text += "... and " + std::to_string(outcome.failed - outcome.failures.size()) + " more\n";
    return text;
}

void removeTemporaryOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = removeTemporaryAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&action.sa_mask, signal);
    }
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // Past a file size limit, write() then fails like on a full disk instead of killing the process.
    ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace Zovt::Extractor
