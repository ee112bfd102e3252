#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zovt::Test {

// Lays out a stored (uncompressed) ZIP byte by byte, so a test controls exactly the name bytes,
// the UTF-8 flag, the system that made a member and its file type.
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
    };

    static Member dosFile(std::string name, std::string data);
    static Member utf8File(std::string name, std::string data);
    static Member unixMember(std::string name, std::string data, std::uint32_t mode);

    ZipBuilder &add(Member member);
    std::string bytes() const;

    // Where a member's data start in an archive's bytes, found by its local header's name.
    static std::size_t dataOffset(const std::string &archive, const std::string &name);

private:
    std::vector<Member> m_members;
};

} // namespace Zovt::Test
