#include "Extractor.h"

#include "MemberName.h"

#include <archive.h>
#include <archive_entry.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include <climits>
#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zovt::Extractor {

using Platform::Error;
using Platform::Result;

namespace {

constexpr std::size_t ReadBlockSize = 128 * 1024;
// Keeps the report readable and its size bounded whatever the names.
constexpr std::size_t MaxReportedNameSize = 200;
// More members than a schedule archive ever holds; a directory claiming more is refused.
constexpr std::size_t MaxMembers = 1'000'000;

// The file being written, for the signal handler: set once the file is made, cleared only after it
// was renamed into place or removed, or once it is whole under its own name.
volatile std::sig_atomic_t g_tempActive = 0;
volatile int g_tempFolderFd = -1;
char g_tempName[NAME_MAX + 1];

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

std::string archiveMessage(archive *reader)
{
    const char *message = archive_error_string(reader);
    std::string text = message ? message : "unknown error";
    while (!text.empty() && (text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    return text;
}

// Names are made in the calling thread's locale; it is set for one reader's lifetime.
class ThreadLocale
{
public:
    explicit ThreadLocale(const char *name) : m_locale(::newlocale(LC_CTYPE_MASK, name, locale_t(nullptr)))
    {
        if (m_locale != locale_t(nullptr))
            m_previous = ::uselocale(m_locale);
    }
    ~ThreadLocale()
    {
        if (m_locale != locale_t(nullptr)) {
            ::uselocale(m_previous);
            ::freelocale(m_locale);
        }
    }
    ThreadLocale(const ThreadLocale &) = delete;
    ThreadLocale &operator=(const ThreadLocale &) = delete;

    bool active() const { return m_locale != locale_t(nullptr); }

private:
    locale_t m_locale;
    locale_t m_previous = locale_t(nullptr);
};

using Reader = std::unique_ptr<archive, int (*)(archive *)>;

// A seekable reader from the start of the archive: the members come in the order of their data, with
// types and sizes from the central directory.
Result<Reader> openReader(int archiveFd, bool seekable = true)
{
    Reader reader(archive_read_new(), archive_read_free);
    if (!reader)
        return Error{QStringLiteral("cannot set up the archive reader")};
    if (seekable)
        archive_read_support_format_zip_seekable(reader.get());
    else
        archive_read_support_format_zip_streamable(reader.get());
    if (::lseek(archiveFd, 0, SEEK_SET) != 0)
        return Error{utf8(std::strerror(errno))};
    if (archive_read_open_fd(reader.get(), archiveFd, ReadBlockSize) != ARCHIVE_OK)
        return Error{utf8(archiveMessage(reader.get()))};
    return reader;
}

// What the headers tell of one member, read before anything is written.
struct Header
{
    // As stored: raw bytes, or UTF-8 when the member says so; empty when libarchive gives no name.
    std::optional<std::string> name;
    bool utf8 = false;
    bool regularFile = false;
    bool encrypted = false;
    std::uint64_t size = 0;
};

struct Scan
{
    std::vector<Header> headers;
    // Why the reader stopped before the member after the last header, if it did.
    std::optional<std::string> stop;
};

// In the C locale libarchive hands names without the UTF-8 mark over as their stored bytes, and has
// none for the UTF-8 ones beyond ASCII; those come from a second scan in a UTF-8 locale.
Result<Scan> scanHeaders(int archiveFd, const char *localeName)
{
    ThreadLocale locale(localeName);
    if (!locale.active())
        return Error{QStringLiteral("the %1 locale is missing").arg(QString::fromLatin1(localeName))};
    Result<Reader> reader = openReader(archiveFd);
    if (!reader) {
        // The seekable reader does not take a ZIP without members, which the streaming one sees at once.
        archive_entry *entry = nullptr;
        Result<Reader> streaming = openReader(archiveFd, false);
        if (streaming && archive_read_next_header(streaming.value().get(), &entry) == ARCHIVE_EOF)
            return Scan{};
        return reader.error();
    }
    Scan scan;
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader.value().get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN) {
            scan.stop = archiveMessage(reader.value().get());
            break;
        }
        if (scan.headers.size() == MaxMembers)
            return Error{QStringLiteral("it holds more than %1 members").arg(MaxMembers)};
        Header header;
        if (const char *name = archive_entry_pathname(entry))
            header.name = name;
        header.regularFile = archive_entry_filetype(entry) == AE_IFREG && !archive_entry_hardlink(entry);
        header.encrypted = archive_entry_is_encrypted(entry);
        header.size = archive_entry_size_is_set(entry)
                          ? std::uint64_t(std::max<la_int64_t>(archive_entry_size(entry), 0))
                          : 0;
        scan.headers.push_back(std::move(header));
    }
    return scan;
}

Result<Scan> readHeaders(int archiveFd)
{
    Result<Scan> scan = scanHeaders(archiveFd, "C");
    if (!scan)
        return scan;
    if (scan.value().headers.empty() && scan.value().stop)
        return Error{utf8(*scan.value().stop)};
    std::vector<Header> &headers = scan.value().headers;
    if (std::none_of(headers.begin(), headers.end(), [](const Header &h) { return !h.name; }))
        return scan;
    Result<Scan> named = scanHeaders(archiveFd, "C.UTF-8");
    if (!named)
        return named.error();
    for (std::size_t i = 0; i < headers.size() && i < named.value().headers.size(); ++i) {
        if (!headers[i].name && named.value().headers[i].name) {
            headers[i].name = std::move(named.value().headers[i].name);
            headers[i].utf8 = true;
        }
    }
    return scan;
}

bool writeAll(int fd, const char *data, std::size_t size)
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
    std::size_t index; // in the archive's order
    std::string name;
    std::string fileName;
    std::uint64_t size;
};

class MemberWriter
{
public:
    MemberWriter(archive *reader, int folderFd) : m_reader(reader), m_folderFd(folderFd)
    {
        g_tempFolderFd = folderFd;
    }

    // Empty when the member now lies in the folder under its file name; else why it does not.
    // A name not yet taken is written in place and removed again if the member fails, so a failing
    // member leaves nothing either way. A name already taken (an earlier member's, a link, anything)
    // keeps what it holds until a whole member replaces it: through a temporary and a rename, which
    // also replaces a link instead of writing through it.
    std::optional<std::string> write(const Planned &planned)
    {
        std::string writtenName = planned.fileName;
        int fd = createNamed(writtenName);
        const bool inPlace = fd >= 0;
        const char *creating = "cannot create it";
        if (!inPlace && errno == EEXIST) {
            creating = "cannot create a temporary file for it";
            fd = createTemporary(writtenName);
        }
        std::optional<std::string> failure;
        if (fd < 0) {
            failure = systemReason(creating, errno);
        } else {
            failure = copy(planned.size, fd);
            if (::close(fd) != 0 && !failure)
                failure = systemReason("cannot write it", errno);
            if (!failure && !inPlace &&
                ::renameat(m_folderFd, writtenName.c_str(), m_folderFd, planned.fileName.c_str()) != 0)
                failure = systemReason("cannot write it", errno);
            if (failure)
                ::unlinkat(m_folderFd, writtenName.c_str(), 0);
        }
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_tempActive = 0;
        return failure;
    }

private:
    // Creates the file under a name nothing holds yet; -1 with errno EEXIST when something does. The
    // signal handler learns the name only once the file is this run's, with the signals held off
    // till then, so it never removes what was there before.
    int createNamed(const std::string &name)
    {
        if (name.size() >= sizeof g_tempName) {
            errno = ENAMETOOLONG;
            return -1;
        }
        sigset_t ending, previous;
        sigemptyset(&ending);
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&ending, signal);
        ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
        const int fd =
            ::openat(m_folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        const int error = errno;
        if (fd >= 0) {
            std::memcpy(g_tempName, name.c_str(), name.size() + 1);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            g_tempActive = 1;
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = error;
        return fd;
    }

    // Opens a new temporary and names it to the signal handler. A temporary left by a killed earlier
    // run under the same process id keeps its name taken, so the next number is tried.
    int createTemporary(std::string &tempName)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            tempName = std::string(TempFilePrefix) + m_pid + '-' + std::to_string(m_tempCounter++);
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

    // libarchive checks the sizes and the CRC once it hands over the last block, but only then: a
    // member is cut off here as soon as it passes its declared size.
    std::optional<std::string> copy(std::uint64_t declared, int fd)
    {
        std::uint64_t written = 0;
        for (;;) {
            const void *block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(m_reader, &block, &size, &offset);
            // A stored member with no data at all reaches its end with neither check made.
            if (status == ARCHIVE_EOF)
                return written < declared
                           ? std::optional<std::string>("its data are shorter than its declared size")
                           : std::nullopt;
            if (size > declared - written)
                return std::string("its data are longer than its declared size");
            if (status == ARCHIVE_WARN && written + size < declared)
                return std::string("its data are shorter than its declared size");
            if (status == ARCHIVE_FAILED)
                return "cannot read it: " + archiveMessage(m_reader);
            if (status != ARCHIVE_OK)
                return "its data are damaged: " + archiveMessage(m_reader);
            if (offset < 0 || std::uint64_t(offset) != written)
                return std::string("its data are damaged: they do not follow on");
            if (!writeAll(fd, static_cast<const char *>(block), size))
                return systemReason("cannot write it", errno);
            written += size;
        }
    }

    archive *m_reader;
    int m_folderFd;
    std::string m_pid = std::to_string(::getpid());
    unsigned m_tempCounter = 0;
};

void addFailure(Outcome &outcome, const std::string &name, std::string reason)
{
    ++outcome.failed;
    if (outcome.failures.size() < MaxReportedFailures)
        outcome.failures.push_back({name, std::move(reason)});
}

std::string positionName(std::size_t index)
{
    return "(member " + std::to_string(index + 1) + ")";
}

Result<void> checkFreeSpace(const std::vector<Planned> &plan, const FreeSpace &free, const QString &folder)
{
    std::vector<std::uint64_t> sizes;
    sizes.reserve(plan.size());
    for (const Planned &planned : plan)
        sizes.push_back(planned.size);
    const std::uint64_t needed = spaceNeeded(sizes, free);
    if (needed > free.bytes)
        return Error{QStringLiteral("its files need %1 (%2 of it kept in reserve) and %3 has only %4 free")
                         .arg(Platform::mebibytes(needed), Platform::mebibytes(free.reserve), folder,
                              Platform::mebibytes(free.bytes)),
                     Platform::ErrorKind::NoRoom, needed, free.bytes};
    if (plan.size() > free.files)
        return Error{QStringLiteral("it holds %1 files and %2 has room for only %3 more")
                         .arg(plan.size())
                         .arg(folder)
                         .arg(free.files),
                     Platform::ErrorKind::NoRoomForFiles, plan.size(), free.files};
    return {};
}

class ArchiveFd
{
public:
    ~ArchiveFd()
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
        return {};
    }

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

Result<Outcome> extractInto(const std::filesystem::path &archivePath, const std::filesystem::path &folder,
                            int folderFd, const Options &options)
{
    ArchiveFd archiveFd;
    if (Result<void> opened = archiveFd.open(archivePath); !opened)
        return opened.error();
    Result<Scan> scan = readHeaders(archiveFd.fd());
    if (!scan)
        return scan.error();
    const std::vector<Header> &headers = scan.value().headers;

    Outcome outcome;
    std::vector<Planned> plan;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const Header &header = headers[i];
        if (!header.regularFile)
            continue;
        if (!header.name) {
            addFailure(outcome, positionName(i), "its name, given as UTF-8, is not valid UTF-8");
            continue;
        }
        std::string name = decodeName(*header.name, header.utf8);
        std::string fileName = flatName(name);
        if (fileName.empty())
            continue;
        if (std::string_view(fileName).starts_with(TempFilePrefix))
            addFailure(outcome, name, "its name is kept for the extractor's temporary files");
        else if (header.encrypted)
            addFailure(outcome, name, "it is encrypted");
        else
            plan.push_back({i, std::move(name), std::move(fileName), header.size});
    }

    Result<FreeSpace> free = options.freeSpace(folderFd);
    if (!free)
        return free.error();
    if (Result<void> fits = checkFreeSpace(plan, free.value(), utf8(folder.native())); !fits)
        return fits.error();

    ThreadLocale locale("C");
    Result<Reader> reader =
        plan.empty() ? Result<Reader>(Reader(nullptr, archive_read_free)) : openReader(archiveFd.fd());
    if (!reader)
        return reader.error();
    MemberWriter writer(reader.value().get(), folderFd);
    std::size_t index = 0;
    std::optional<std::string> stop;
    auto next = plan.begin();
    for (; next != plan.end(); ++next) {
        archive_entry *entry = nullptr;
        while (!stop && index <= next->index) {
            const int status = archive_read_next_header(reader.value().get(), &entry);
            if (status == ARCHIVE_EOF)
                stop = "the archive ended early";
            else if (status < ARCHIVE_WARN)
                stop = archiveMessage(reader.value().get());
            else
                ++index;
        }
        if (stop)
            break;
        if (std::uint64_t(std::max<la_int64_t>(archive_entry_size(entry), 0)) != next->size)
            addFailure(outcome, next->name, "the archive changed while it was read");
        else if (std::optional<std::string> failure = writer.write(*next))
            addFailure(outcome, next->name, std::move(*failure));
        else
            ++outcome.extracted;
    }
    for (; next != plan.end(); ++next)
        addFailure(outcome, next->name,
                   "not read: the archive could not be read past an earlier damaged member");
    if (scan.value().stop)
        addFailure(outcome, positionName(headers.size()),
                   "its header is damaged, so neither it nor any member after it was read: " +
                       *scan.value().stop);
    return outcome;
}

} // namespace

Result<FreeSpace> freeSpaceOf(int folderFd)
{
    Result<FreeSpace> free = Platform::diskSpaceOf(folderFd);
    if (!free)
        return Error{QStringLiteral("cannot read the free space: %1").arg(free.error().message)};
    return free;
}

std::uint64_t spaceNeeded(const std::vector<std::uint64_t> &sizes, const FreeSpace &free)
{
    const std::uint64_t block = std::max<std::uint64_t>(free.blockSize, 1);
    std::uint64_t needed = free.reserve;
    for (const std::uint64_t size : sizes) {
        const std::uint64_t blocks = size / block + (size % block != 0);
        needed = Platform::saturatingSum(needed, Platform::saturatingProduct(blocks, block));
    }
    return needed;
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
    // What becomes of the others is the caller's to say.
    std::string text = "Could not extract " + std::to_string(outcome.failed) + " of " +
                       std::to_string(total) + " files from " + displayName(archiveName) + ".\n";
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
