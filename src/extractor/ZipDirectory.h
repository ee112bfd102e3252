#pragma once

#include "platform/Result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Zovt::Extractor {

// One entry of a ZIP's central directory, with zip64 sizes applied.
struct ZipMember
{
    std::string storedName;  // raw bytes
    std::string unicodeName; // from an Info-ZIP Unicode Path field that matches storedName; else empty
    bool utf8Flag = false;
    bool encrypted = false;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0; // from the start of the file, prepended bytes accounted for
    std::uint8_t system = 0;
    std::uint32_t attributes = 0;

    // Neither a folder, a link, a device nor any other special file, by its attributes; a name that
    // ends in a separator also marks a folder, which only the decoded name can tell.
    bool isRegularFile() const;
};

// Reads size bytes at offset of the archive; fewer when the archive ends first.
using ReadAt = std::function<Platform::Result<std::string>(std::uint64_t offset, std::size_t size)>;

// The central directory is at most this large; a larger one is refused rather than held in memory.
inline constexpr std::uint64_t MaxDirectorySize = 64ull << 20;

// Every entry of the central directory of the ZIP of fileSize bytes, in directory order. A ZIP whose
// end record or directory is missing, truncated, spanned or malformed is refused as a whole.
Platform::Result<std::vector<ZipMember>> readDirectory(std::uint64_t fileSize, const ReadAt &readAt);

// Where a member's data start: its local header of at least 30 bytes is at the start of header.
Platform::Result<std::uint64_t> dataOffset(const ZipMember &member, std::string_view header);

} // namespace Zovt::Extractor
