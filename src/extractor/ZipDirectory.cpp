/*
 * Reads a ZIP's central directory from the end of the file backwards, through a caller-supplied
 * read function. readDirectory has locate find the end record and any zip64 record, fetches the
 * whole directory in one read, and lets parseDirectory turn it into members. Offsets are shifted
 * on the way, so that they count from the start of the file even when other bytes precede the
 * archive. A structural error anywhere gives an error instead of a partial list. dataOffset is a
 * later step for one member, once its local header has been read.
 */
#include "ZipDirectory.h"

#include "MemberName.h"

#include <QString>

#include <sys/stat.h>
#include <zlib.h>

namespace Zovt::Extractor {

using Platform::Error;
using Platform::Result;

namespace {

// Signatures are written as little-endian numbers: 0x06054B50 stands in the file as the bytes 50
// 4B 05 06.
constexpr std::uint32_t EndSignature = 0x06054B50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t Zip64EndSignature = 0x06064B50;
constexpr std::uint32_t DirectorySignature = 0x02014B50;
constexpr std::uint32_t LocalSignature = 0x04034B50;
// Sizes of the fixed parts only; names, extra fields and comments follow them and are added from
// their length fields.
constexpr std::size_t EndSize = 22;
constexpr std::size_t Zip64LocatorSize = 20;
constexpr std::size_t Zip64EndSize = 56;
constexpr std::size_t DirectoryEntrySize = 46;
constexpr std::size_t LocalHeaderSize = 30;
constexpr std::size_t MaxCommentSize = 0xFFFF;

// Reads a little-endian number from its highest byte down: 50 4B with width 2 gives 0x4B50. It
// checks no bounds, so callers make sure that at + width lies inside bytes.
std::uint64_t get(std::string_view bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

std::uint16_t get16(std::string_view bytes, std::size_t at)
{
    return std::uint16_t(get(bytes, at, 2));
}
std::uint32_t get32(std::string_view bytes, std::size_t at)
{
    return std::uint32_t(get(bytes, at, 4));
}
std::uint64_t get64(std::string_view bytes, std::size_t at)
{
    return get(bytes, at, 8);
}

Error damaged(const char *what)
{
    return Error{QStringLiteral("the archive is damaged (%1)").arg(QString::fromLatin1(what))};
}

// offset is what the archive claims, while end is where the following record was really found; the
// two disagree when bytes were put before the archive.
struct Location
{
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t end = 0; // where the directory must end: the record that follows it
};

// Applies the zip64 extra field, which holds, in order, each 32-bit field that is saturated.
bool applyZip64(std::string_view field, ZipMember &member)
{
    // Moves on only past values that are present: if just the header offset is saturated, its
    // eight bytes are at position 0.
    std::size_t at = 0;
    for (std::uint64_t *value :
         {&member.uncompressedSize, &member.compressedSize, &member.localHeaderOffset}) {
        if (*value != 0xFFFFFFFFu)
            continue;
        if (at + 8 > field.size())
            return false;
        *value = get64(field, at);
        at += 8;
    }
    return true;
}

bool applyExtraFields(std::string_view extra, ZipMember &member)
{
    // Each block is a two-byte id, a two-byte size and the data. Fewer than four bytes left, or a
    // block that claims more than is left, ends the walk without an error.
    while (extra.size() >= 4) {
        const std::uint16_t id = get16(extra, 0);
        const std::size_t size = get16(extra, 2);
        if (4 + size > extra.size())
            break;
        const std::string_view field = extra.substr(4, size);
        if (id == 0x0001 && !applyZip64(field, member))
            return false;
        // The data are a version byte, a CRC-32 of the stored name and the UTF-8 name. The CRC
        // ties the two names together: if the stored name was changed later without this field,
        // they no longer match and the field is ignored.
        if (id == 0x7075 && field.size() >= 5 && field[0] == 1) {
            const std::string_view name = field.substr(5);
            const auto nameCrc =
                std::uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(member.storedName.data()),
                                      uInt(member.storedName.size())));
            if (get32(field, 1) == nameCrc && isValidUtf8(name))
                member.unicodeName = std::string(name);
        }
        extra.remove_prefix(4 + size);
    }
    return true;
}

Result<Location> locate(std::uint64_t fileSize, const ReadAt &readAt)
{
    // Also keeps tail.size() - EndSize below from wrapping.
    if (fileSize < EndSize)
        return Error{QStringLiteral("it is not a ZIP archive")};
    // At most 22 + 65535 + 20 = 65577 bytes, so one read covers the end record with the longest
    // comment and the zip64 locator before it.
    const std::uint64_t tailSize =
        std::min<std::uint64_t>(fileSize, EndSize + MaxCommentSize + Zip64LocatorSize);
    const std::uint64_t tailOffset = fileSize - tailSize;
    Result<std::string> tailRead = readAt(tailOffset, std::size_t(tailSize));
    if (!tailRead)
        return tailRead.error();
    const std::string &tail = tailRead.value();
    if (tail.size() != tailSize)
        return damaged("short read");

    // The last end record whose comment fits in the file; a comment may itself hold the signature.
    std::size_t end = std::string::npos;
    // Starts at the last place a whole record fits: with a tail of 22 bytes, at begins as 1 and is
    // tested as 0.
    for (std::size_t at = tail.size() - EndSize + 1; at-- > 0;) {
        if (get32(tail, at) == EndSignature && at + EndSize + get16(tail, at + 20) <= tail.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos)
        return Error{QStringLiteral("it is not a ZIP archive, or its end is missing")};
    if (get16(tail, end + 4) != 0 || get16(tail, end + 6) != 0)
        return Error{QStringLiteral("it is one part of a spanned archive")};

    Location location;
    const std::uint64_t endOffset = tailOffset + end;
    location.size = get32(tail, end + 12);
    location.offset = get32(tail, end + 16);
    location.end = endOffset;
    // A saturated field means that the real value is only in the zip64 record, so the archive
    // cannot be read without one.
    const bool zip64 =
        location.size == 0xFFFFFFFFu || location.offset == 0xFFFFFFFFu || get16(tail, end + 10) == 0xFFFF;
    if (end >= Zip64LocatorSize && get32(tail, end - Zip64LocatorSize) == Zip64LocatorSignature) {
        const std::uint64_t locatorOffset = endOffset - Zip64LocatorSize;
        if (locatorOffset < Zip64EndSize)
            return damaged("zip64 end record out of place");
        // Bytes before the archive move the record from where the locator says; it then lies just
        // before the locator.
        std::string record;
        // With 1000 bytes prepended, a locator naming 5000 misses the record at 6000; the second
        // candidate, just before the locator, finds it.
        for (std::uint64_t recordOffset :
             {get64(tail, end - Zip64LocatorSize + 8), locatorOffset - Zip64EndSize}) {
            // The record must end no later than the locator begins. The second candidate meets
            // this by construction.
            if (recordOffset > locatorOffset - Zip64EndSize)
                continue;
            Result<std::string> read = readAt(recordOffset, Zip64EndSize);
            if (!read)
                return read.error();
            if (read.value().size() == Zip64EndSize && get32(read.value(), 0) == Zip64EndSignature) {
                record = std::move(read.value());
                // The directory now ends at the zip64 record, not at the ordinary end record.
                location.end = recordOffset;
                break;
            }
        }
        if (record.empty())
            return damaged("zip64 end record missing");
        if (get32(record, 16) != 0 || get32(record, 20) != 0)
            return Error{QStringLiteral("it is one part of a spanned archive")};
        location.size = get64(record, 40);
        location.offset = get64(record, 48);
    } else if (zip64) {
        return damaged("zip64 end record missing");
    }
    // Checked before readDirectory asks for that many bytes.
    if (location.size > MaxDirectorySize)
        return Error{
            QStringLiteral("its central directory is larger than %1 MiB").arg(MaxDirectorySize >> 20)};
    // Without this, end - size in readDirectory would wrap below zero.
    if (location.size > location.end)
        return damaged("central directory out of place");
    return location;
}

// Entries must fill the directory exactly; stray bytes between or after them refuse the archive.
// claimedStart and start correct the header offsets: with 5000 claimed and 6000 found, a member
// recorded at 200 is at 1200.
Result<std::vector<ZipMember>> parseDirectory(std::string_view directory, std::uint64_t claimedStart,
                                              std::uint64_t start)
{
    std::vector<ZipMember> members;
    while (!directory.empty()) {
        if (directory.size() < DirectoryEntrySize || get32(directory, 0) != DirectorySignature)
            return damaged("central directory entry");
        const std::size_t nameLength = get16(directory, 28);
        const std::size_t extraLength = get16(directory, 30);
        const std::size_t commentLength = get16(directory, 32);
        const std::size_t entrySize = DirectoryEntrySize + nameLength + extraLength + commentLength;
        if (entrySize > directory.size())
            return damaged("central directory entry");

        ZipMember member;
        // The high byte names the system that wrote the entry, which decides how isRegularFile
        // reads the attributes.
        member.system = std::uint8_t(get16(directory, 4) >> 8);
        const std::uint16_t flags = get16(directory, 8);
        member.utf8Flag = (flags & (1u << 11)) != 0;
        // Bit 0 marks encryption, bit 6 strong encryption.
        member.encrypted = (flags & (1u | 1u << 6)) != 0;
        member.method = get16(directory, 10);
        member.crc = get32(directory, 16);
        member.compressedSize = get32(directory, 20);
        member.uncompressedSize = get32(directory, 24);
        member.attributes = get32(directory, 38);
        member.localHeaderOffset = get32(directory, 42);
        member.storedName = std::string(directory.substr(DirectoryEntrySize, nameLength));
        // Has to follow the assignments above: zip64 replaces only values already seen as
        // saturated, and the Unicode name is checked against storedName.
        if (!applyExtraFields(directory.substr(DirectoryEntrySize + nameLength, extraLength), member))
            return damaged("zip64 field");
        // Wraps harmlessly: an offset outside the file fails that member when its header is read.
        member.localHeaderOffset = member.localHeaderOffset - claimedStart + start;
        members.push_back(std::move(member));
        directory.remove_prefix(entrySize);
    }
    return members;
}

} // namespace

bool ZipMember::isRegularFile() const
{
    // System 3 is Unix, with the file mode in the upper 16 bits: 0x81A40000 gives 0100644, a
    // regular file. A type of 0 means that no type was recorded and counts as a file.
    if (system == 3) {
        const std::uint32_t type = (attributes >> 16) & S_IFMT;
        return type == 0 || type == S_IFREG;
    }
    // MS-DOS attributes: 0x10 marks a folder.
    return (attributes & 0x10) == 0;
}

Result<std::vector<ZipMember>> readDirectory(std::uint64_t fileSize, const ReadAt &readAt)
{
    Result<Location> located = locate(fileSize, readAt);
    if (!located)
        return located.error();
    const Location location = located.value();

    // Bytes before the archive (a self-extractor's stub) move the directory from where the end record says.
    const std::uint64_t start = location.end - location.size;
    Result<std::string> directory = readAt(start, std::size_t(location.size));
    if (!directory)
        return directory.error();
    // readAt returns fewer bytes when the file ends early.
    if (directory.value().size() != location.size)
        return damaged("short read");
    return parseDirectory(directory.value(), location.offset, start);
}

// The name and extra lengths come from the local header because they may differ from those in the
// directory. For a header at 1200 with an 8-byte name and 28 extra bytes, the data start at 1200 +
// 30 + 8 + 28 = 1266.
Result<std::uint64_t> dataOffset(const ZipMember &member, std::string_view header)
{
    if (header.size() < LocalHeaderSize || get32(header, 0) != LocalSignature)
        return Error{QStringLiteral("its local header is damaged")};
    return member.localHeaderOffset + LocalHeaderSize + get16(header, 26) + get16(header, 28);
}

} // namespace Zovt::Extractor
