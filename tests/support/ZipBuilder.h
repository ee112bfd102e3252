#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zovt::Test {

// Lays out a ZIP byte by byte, so a test controls exactly the name bytes, the UTF-8 flag, the system
// that made a member, its file type, its method and what its headers declare.
class ZipBuilder
{
public:
    struct Member
    {
        std::string name; // stored as given
        std::string data;
        bool utf8Flag = false;
        std::uint8_t system = 0;      // of "version made by": 0 MS-DOS, 3 Unix
        std::uint32_t attributes = 0; // external attributes; Unix keeps st_mode in the high half
        std::uint16_t method = 0;     // 0 stored; 8 deflated by the builder; any other stores data as is
        std::uint16_t flags = 0;      // general purpose bits besides UTF-8, e.g. 1 for encrypted
        // What the headers declare instead of data's size and CRC.
        std::optional<std::uint64_t> declaredSize = std::nullopt; // beyond 32 bits: zip64() only
        std::optional<std::uint32_t> declaredCrc = std::nullopt;
        // The bytes stored instead of data, already compressed by method.
        std::optional<std::string> payload = std::nullopt;
        std::string extra = {}; // extra fields of both headers
    };

    static Member dosFile(std::string name, std::string data);
    static Member utf8File(std::string name, std::string data);
    static Member unixMember(std::string name, std::string data, std::uint32_t mode);

    static Member deflatedFile(std::string name, std::string data);

    // Raw deflate, as a ZIP member stores it.
    static std::string deflate(const std::string &data);
    static std::uint32_t crc32(const std::string &data, std::uint32_t crc = 0);

    // Extra field bytes for an Info-ZIP Unicode Path, for the member stored under storedName.
    static std::string unicodePathField(const std::string &storedName, const std::string &utf8Name);

    ZipBuilder &add(Member member);
    // Every size and offset through zip64 fields and the zip64 end records.
    ZipBuilder &zip64();
    ZipBuilder &comment(std::string text);
    std::string bytes() const;

    // Where a member's data start in an archive's bytes, found by its local header's name.
    static std::size_t dataOffset(const std::string &archive, const std::string &name);

private:
    std::vector<Member> m_members;
    bool m_zip64 = false;
    std::string m_comment;
};

} // namespace Zovt::Test
