#include "Extractor.h"

#include <archive.h>
#include <archive_entry.h>

#include <QString>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

namespace Zovt::Extractor {

using Platform::Error;
using Platform::Result;

namespace {

constexpr size_t ReadBlockSize = 1024 * 1024;

using ArchiveHandle = std::unique_ptr<archive, int (*)(archive *)>;

QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

Error systemError(const QString &what, std::string_view name, int error)
{
    return Error{QStringLiteral("%1 %2: %3").arg(what, utf8(name), utf8(std::strerror(error)))};
}

Error archiveError(archive *reader, const QString &what)
{
    const char *reason = archive_error_string(reader);
    return Error{QStringLiteral("%1: %2").arg(what, reason ? utf8(reason) : QStringLiteral("unknown error"))};
}

bool writeAt(int fd, const char *data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, size, offset);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += done;
        size -= size_t(done);
        offset += done;
    }
    return true;
}

// libarchive compares the CRC when it hands over the last block, so reaching EOF means the data is whole.
Result<void> copyMemberData(archive *reader, int fd, std::string_view name)
{
    for (;;) {
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return {};
        if (status != ARCHIVE_OK)
            return archiveError(reader, QStringLiteral("Cannot read %1").arg(utf8(name)));
        if (!writeAt(fd, static_cast<const char *>(block), size, off_t(offset)))
            return systemError(QStringLiteral("Cannot write"), name, errno);
    }
}

Result<void> writeMember(archive *reader, int folderFd, const std::string &name, unsigned &tempCounter)
{
    std::string tempName;
    int fd = -1;
    do {
        tempName =
            ".zovt-extract-" + std::to_string(::getpid()) + '-' + std::to_string(tempCounter++) + ".part";
        fd = ::openat(folderFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0)
        return systemError(QStringLiteral("Cannot create a temporary file for"), name, errno);

    Result<void> result = copyMemberData(reader, fd, name);
    if (::close(fd) != 0 && result.ok())
        result = systemError(QStringLiteral("Cannot write"), name, errno);
    // Renaming replaces a symbolic link of that name instead of writing through it.
    if (result.ok() && ::renameat(folderFd, tempName.c_str(), folderFd, name.c_str()) != 0)
        result = systemError(QStringLiteral("Cannot write"), name, errno);
    if (!result.ok())
        ::unlinkat(folderFd, tempName.c_str(), 0);
    return result;
}

Result<void> extractMembers(archive *reader, int folderFd)
{
    unsigned tempCounter = 0;
    int undecodableNames = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return archiveError(reader, QStringLiteral("Damaged archive"));

        const char *path = archive_entry_pathname(entry);
        if (path == nullptr) {
            ++undecodableNames;
            continue;
        }
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr)
            continue;
        const std::string name = flatName(path);
        if (name.empty())
            continue;
        if (Result<void> written = writeMember(reader, folderFd, name, tempCounter); !written)
            return written;
    }
    if (undecodableNames > 0)
        return Error{
            QStringLiteral("%1 member name(s) could not be decoded and were left out").arg(undecodableNames)};
    return {};
}

Result<void> extractArchive(const std::filesystem::path &archivePath, int folderFd)
{
    ArchiveHandle reader(archive_read_new(), archive_read_free);
    if (!reader)
        return Error{QStringLiteral("Cannot set up the archive reader")};
    // Only the central directory tells links from files, so a ZIP without one is refused.
    archive_read_support_format_zip_seekable(reader.get());
    // Names without the UTF-8 flag are code page 936; libarchive converts them to the locale's UTF-8.
    if (archive_read_set_format_option(reader.get(), "zip", "hdrcharset", "CP936") != ARCHIVE_OK)
        return archiveError(reader.get(), QStringLiteral("Cannot read code page 936 names"));
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), ReadBlockSize) != ARCHIVE_OK)
        return archiveError(reader.get(), QStringLiteral("Cannot open %1").arg(utf8(archivePath.native())));
    return extractMembers(reader.get(), folderFd);
}

} // namespace

std::string flatName(std::string_view memberName)
{
    const size_t separator = memberName.find_last_of("/\\");
    const std::string_view last =
        separator == std::string_view::npos ? memberName : memberName.substr(separator + 1);
    if (last.empty() || last == "." || last == "..")
        return {};
    return std::string(last);
}

Result<void> extractFlat(const std::filesystem::path &archivePath, const std::filesystem::path &folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return systemError(QStringLiteral("Cannot create the folder"), folder.native(), ec.value());
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return systemError(QStringLiteral("Cannot open the folder"), folder.native(), errno);

    // libarchive names files in the calling thread's locale; make that UTF-8 for this call only.
    const locale_t utf8Locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (utf8Locale == locale_t(nullptr)) {
        ::close(folderFd);
        return Error{QStringLiteral("The C.UTF-8 locale is not available")};
    }
    const locale_t previousLocale = ::uselocale(utf8Locale);
    Result<void> result = extractArchive(archivePath, folderFd);
    ::uselocale(previousLocale);
    ::freelocale(utf8Locale);
    ::close(folderFd);
    return result;
}

} // namespace Zovt::Extractor
