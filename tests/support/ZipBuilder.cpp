/*
 * Builds ZIP archives in memory from members gathered by chained calls. bytes() walks the members
 * once, appending local header, name, extra fields and payload to the output while a second string
 * collects the matching central directory entries; that string and the end records follow last.
 * What a member declares is written without being checked against its payload, so a test can make
 * contradictory archives. Numbers in the headers go through the put helpers, low byte first, and
 * dataOffset() relies on the same layout to find a member in finished bytes.
 */
#include "ZipBuilder.h"

#include <array>
#include <stdexcept>

#include <zlib.h>

namespace Zovt::Test {

namespace {

// Takes and returns a finished CRC, so calls chain: the CRC of "ab" is updateCrc(updateCrc(0,
// "a"), "b"). The inversion on entry undoes the one on exit, and empty data return crc unchanged.
std::uint32_t updateCrc(std::uint32_t crc, const std::string &data)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> result{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            // Each entry is its index sent through eight shift steps. For n = 128 seven plain
            // shifts lead to 1, and the eighth turns that into 0xEDB88320.
            std::uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            result[n] = c;
        }
        return result;
    }();
    crc ^= 0xFFFFFFFFu;
    for (unsigned char byte : data)
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Bits above the low 16 are dropped silently; put32 splits its value before calling this.
void put16(std::string &out, std::uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void put32(std::string &out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void put64(std::string &out, std::uint64_t value)
{
    put32(out, std::uint32_t(value));
    put32(out, std::uint32_t(value >> 32));
}

// Without the unsigned casts a byte from 0x80 up could be sign-extended and spoil the upper bits.
// at() throws std::out_of_range when the archive ends too early.
std::uint32_t get16(const std::string &in, std::size_t at)
{
    return std::uint32_t(static_cast<unsigned char>(in.at(at))) |
           std::uint32_t(static_cast<unsigned char>(in.at(at + 1))) << 8;
}

} // namespace

ZipBuilder::Member ZipBuilder::dosFile(std::string name, std::string data)
{
    return Member{std::move(name), std::move(data), false, 0, 0x20};
}

// The mode, a regular file with 0644, goes into the high half: 0100644 << 16 is 0x81A40000.
ZipBuilder::Member ZipBuilder::utf8File(std::string name, std::string data)
{
    return Member{std::move(name), std::move(data), true, 3, 0100644u << 16};
}

// mode needs its file type bits too, e.g. 0120777 for a symbolic link. The UTF-8 flag stays off,
// whatever bytes the name holds.
ZipBuilder::Member ZipBuilder::unixMember(std::string name, std::string data, std::uint32_t mode)
{
    return Member{std::move(name), std::move(data), false, 3, mode << 16};
}

ZipBuilder::Member ZipBuilder::deflatedFile(std::string name, std::string data)
{
    Member member = dosFile(std::move(name), std::move(data));
    // Only marks the member; bytes() compresses the data, unless a payload is set.
    member.method = 8;
    return member;
}

std::string ZipBuilder::deflate(const std::string &data)
{
    z_stream stream = {};
    // Negative window bits give raw deflate, without the zlib header and checksum that a ZIP
    // member must not have.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // The bound is asked for after the initialisation because it depends on the stream's settings.
    // With that much room a single Z_FINISH call can complete the stream.
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = ::deflate(&stream, Z_FINISH);
    // Comes before the status check so that the throw does not leak zlib's state.
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    out.resize(stream.total_out);
    return out;
}

std::uint32_t ZipBuilder::crc32(const std::string &data, std::uint32_t crc)
{
    return updateCrc(crc, data);
}

ZipBuilder &ZipBuilder::add(Member member)
{
    m_members.push_back(std::move(member));
    return *this;
}

// Applies to the whole archive, including members added earlier, because the flag is read in
// bytes().
ZipBuilder &ZipBuilder::zip64()
{
    m_zip64 = true;
    return *this;
}

ZipBuilder &ZipBuilder::comment(std::string text)
{
    m_comment = std::move(text);
    return *this;
}

std::string ZipBuilder::unicodePathField(const std::string &storedName, const std::string &utf8Name)
{
    std::string field;
    put16(field, 0x7075);
    // The 5 counts the version byte and the four CRC bytes: a name of 6 bytes gives length 11, and
    // 15 bytes with the field's own header.
    put16(field, std::uint32_t(5 + utf8Name.size()));
    field += char(1);
    // Readers compare this CRC with the name in the header, so storedName must match the member's
    // name byte for byte.
    put32(field, updateCrc(0, storedName));
    return field + utf8Name;
}

std::string ZipBuilder::bytes() const
{
    constexpr std::uint32_t Saturated = 0xFFFFFFFFu;
    std::string out;
    std::string directory;
    for (const Member &member : m_members) {
        // Taken before anything of this member is appended, so it is where the local header
        // starts.
        const std::uint64_t offset = out.size();
        // A payload wins over the method.
        const std::string payload = member.payload       ? *member.payload
                                    : member.method == 8 ? deflate(member.data)
                                                         : member.data;
        // Covers the uncompressed data. A member with a payload therefore needs either the
        // matching data or its own declaredCrc to be consistent.
        const std::uint32_t crc = member.declaredCrc.value_or(updateCrc(0, member.data));
        const std::uint32_t flags = (member.utf8Flag ? 1u << 11 : 0) | member.flags;
        const std::uint64_t size = member.declaredSize.value_or(member.data.size());
        // Always the real payload length, even if declaredSize differs, so a reader can still step
        // to the next member.
        const auto storedSize = std::uint32_t(payload.size());
        const auto nameLength = std::uint32_t(member.name.size());
        std::string localExtra = member.extra, directoryExtra = member.extra;
        // The lengths count 8-byte values: 16 for the two sizes, 24 with the offset, which has no
        // place in a local header. Uncompressed size comes first here, while the fixed header
        // fields below put the stored size first.
        if (m_zip64) {
            put16(localExtra, 0x0001);
            put16(localExtra, 16);
            put64(localExtra, size);
            put64(localExtra, storedSize);
            put16(directoryExtra, 0x0001);
            put16(directoryExtra, 24);
            put64(directoryExtra, size);
            put64(directoryExtra, storedSize);
            put64(directoryExtra, offset);
        }

        put32(out, 0x04034B50);
        put16(out, m_zip64 ? 45 : 20);
        put16(out, flags);
        put16(out, member.method);
        put16(out, 0);    // time
        put16(out, 0x21); // date: 1980-01-01
        put32(out, crc);
        // The saturated value sends the reader to the zip64 extra field for the real one.
        put32(out, m_zip64 ? Saturated : storedSize);
        put32(out, m_zip64 ? Saturated : std::uint32_t(size));
        put16(out, nameLength);
        put16(out, std::uint32_t(localExtra.size()));
        out += member.name;
        out += localExtra;
        out += payload;

        put32(directory, 0x02014B50);
        // The system goes into the high byte: Unix, 3, gives 0x0314.
        put16(directory, std::uint32_t(member.system) << 8 | 20);
        put16(directory, 20);
        put16(directory, flags);
        put16(directory, member.method);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, m_zip64 ? Saturated : storedSize);
        put32(directory, m_zip64 ? Saturated : std::uint32_t(size));
        put16(directory, nameLength);
        put16(directory, std::uint32_t(directoryExtra.size()));
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, member.attributes);
        put32(directory, m_zip64 ? Saturated : std::uint32_t(offset));
        directory += member.name;
        directory += directoryExtra;
    }
    // Must be read before the directory is appended, as the end records point to its start.
    const std::uint64_t directoryOffset = out.size();
    out += directory;
    if (m_zip64) {
        const std::uint64_t recordOffset = out.size();
        put32(out, 0x06064B50);
        // Counts the record's bytes after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, m_members.size());
        put64(out, m_members.size());
        put64(out, directory.size());
        put64(out, directoryOffset);
        // The locator, which leads a reader from the end of the archive back to the zip64 record.
        put32(out, 0x07064B50);
        put32(out, 0);
        put64(out, recordOffset);
        put32(out, 1);
    }
    // Written in zip64 mode too, since readers look for this record first. With no members and no
    // comment, a plain archive is just these 22 bytes.
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, m_zip64 ? 0xFFFF : std::uint32_t(m_members.size()));
    put16(out, m_zip64 ? 0xFFFF : std::uint32_t(m_members.size()));
    put32(out, m_zip64 ? Saturated : std::uint32_t(directory.size()));
    put32(out, m_zip64 ? Saturated : std::uint32_t(directoryOffset));
    put16(out, std::uint32_t(m_comment.size()));
    out += m_comment;
    return out;
}

// Goes by signatures and not by sizes, so a wrong declaredSize does not mislead it. The first
// member with exactly this name wins. With a header at 0, the name "a.txt" and no extra fields,
// the data start at 30 + 5 = 35.
std::size_t ZipBuilder::dataOffset(const std::string &archive, const std::string &name)
{
    for (std::size_t at = archive.find("PK\3\4"); at != std::string::npos;
         at = archive.find("PK\3\4", at + 4)) {
        const std::uint32_t nameLength = get16(archive, at + 26);
        const std::uint32_t extraLength = get16(archive, at + 28);
        if (archive.compare(at + 30, nameLength, name) == 0)
            return at + 30 + nameLength + extraLength;
    }
    throw std::runtime_error("no member named " + name);
}

} // namespace Zovt::Test
