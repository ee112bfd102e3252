// Extracts each input as an archive into a fresh folder and aborts when anything but whole regular
// files ends up in that folder, or anything appears beside it, or a written file is not one the
// archive declares: every file's size and its CRC-32 must each be one that some header of the
// archive gives (central directory, local header or data descriptor, zip64 sizes included). Each
// on its own, since where the headers of a member disagree libarchive takes the size from the
// central directory and checks the data against the local header's CRC. Found by scanning for every
// header signature, so no reading of the layout is trusted. An empty file needs no declared CRC:
// libarchive does not check the CRC of a member that declares no data.
#include "Extractor.h"

#include <zlib.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// libFuzzer ends without running exit handlers, so each input gets its own folder, removed after it.
fs::path makeScratch()
{
    std::string pattern = (fs::temp_directory_path() / "zovt-fuzz-extract-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return fs::path(pattern);
}

using SizeAndCrc = std::pair<std::uint64_t, std::uint32_t>;

std::uint64_t little(const std::uint8_t *at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

// The uncompressed size from a zip64 extra field, when the 32-bit one says it is there.
std::uint64_t zip64Size(const std::uint8_t *extra, std::size_t length, std::uint64_t size)
{
    if (size != 0xFFFFFFFFu)
        return size;
    for (std::size_t at = 0; at + 4 <= length;) {
        const std::uint64_t id = little(extra + at, 2);
        const std::size_t fieldLength = std::size_t(little(extra + at + 2, 2));
        if (id == 1 && fieldLength >= 8 && at + 4 + 8 <= length)
            return little(extra + at + 4, 8);
        at += 4 + fieldLength;
    }
    return size;
}

std::set<SizeAndCrc> declaredMembers(const std::uint8_t *data, std::size_t size)
{
    std::set<SizeAndCrc> declared;
    for (std::size_t at = 0; at + 4 <= size; ++at) {
        if (data[at] != 'P' || data[at + 1] != 'K')
            continue;
        const std::uint8_t *h = data + at;
        const std::size_t left = size - at;
        if (h[2] == 1 && h[3] == 2 && left >= 46) { // central directory
            const std::size_t name = std::size_t(little(h + 28, 2)), extra = std::size_t(little(h + 30, 2));
            const std::uint64_t length = little(h + 24, 4);
            const bool whole = 46 + name + extra <= left;
            declared.insert(
                {whole ? zip64Size(h + 46 + name, extra, length) : length, std::uint32_t(little(h + 16, 4))});
        } else if (h[2] == 3 && h[3] == 4 && left >= 30) { // local header
            const std::size_t name = std::size_t(little(h + 26, 2)), extra = std::size_t(little(h + 28, 2));
            const std::uint64_t length = little(h + 22, 4);
            const bool whole = 30 + name + extra <= left;
            declared.insert(
                {whole ? zip64Size(h + 30 + name, extra, length) : length, std::uint32_t(little(h + 14, 4))});
        } else if (h[2] == 7 && h[3] == 8 && left >= 16) { // data descriptor, 32 or 64-bit sizes
            const std::uint32_t crc = std::uint32_t(little(h + 4, 4));
            declared.insert({little(h + 12, 4), crc});
            if (left >= 24)
                declared.insert({little(h + 16, 8), crc});
        }
    }
    return declared;
}

SizeAndCrc sizeAndCrcOf(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(64 * 1024);
    std::uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
        crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer.data()), uInt(in.gcount()));
        total += std::uint64_t(in.gcount());
    }
    return {total, std::uint32_t(crc)};
}

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_extractor: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fs::path scratch = makeScratch();
    const fs::path archive = scratch / "archive.zip";
    const fs::path destination = scratch / "out";
    fs::create_directory(destination);
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char *>(data), std::streamsize(size));

    Zovt::Extractor::Options options;
    // The real free space, capped so that no input makes the run write more than 256 MiB.
    options.freeSpace = [](int folderFd) {
        Zovt::Platform::Result<Zovt::Extractor::FreeSpace> free = Zovt::Extractor::freeSpaceOf(folderFd);
        if (free)
            free.value().bytes =
                std::min<std::uint64_t>(free.value().bytes, free.value().reserve + (256ull << 20));
        return free;
    };
    const auto outcome = Zovt::Extractor::extractFlat(archive, destination, options);

    std::size_t inScratch = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(scratch)) {
        check(entry.path() == archive || entry.path() == destination,
              "something appeared outside the destination");
        ++inScratch;
    }
    check(inScratch == 2, "the archive or the destination went missing");
    check(fs::file_size(archive) == size, "the archive changed");
    std::size_t files = 0;
    const std::set<SizeAndCrc> declared = declaredMembers(data, size);
    for (const fs::directory_entry &entry : fs::directory_iterator(destination)) {
        check(entry.is_regular_file() && !entry.is_symlink(),
              "something other than a regular file was written");
        check(!entry.path().filename().string().starts_with(Zovt::Extractor::TempFilePrefix),
              "a temporary file was left behind");
        const SizeAndCrc written = sizeAndCrcOf(entry.path());
        const bool sizeDeclared = std::any_of(declared.begin(), declared.end(),
                                              [&](const SizeAndCrc &d) { return d.first == written.first; });
        const bool crcDeclared = written.first == 0 ||
                                 std::any_of(declared.begin(), declared.end(),
                                             [&](const SizeAndCrc &d) { return d.second == written.second; });
        if (!sizeDeclared || !crcDeclared) {
            std::fprintf(stderr, "%s: %llu bytes, CRC %08x\n", entry.path().filename().c_str(),
                         static_cast<unsigned long long>(written.first), written.second);
            check(false, "a written file has a size or CRC no header declares");
        }
        ++files;
    }
    if (outcome)
        check(files <= outcome.value().extracted, "more files than members extracted");
    else
        check(files == 0, "a refused archive wrote files");

    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
