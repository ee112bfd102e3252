// Extracts each input as an archive into a fresh folder and aborts when anything but whole regular
// files ends up in that folder, or anything appears beside it.
#include "Extractor.h"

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
    // The real free space, capped so that no input makes the run write more than this.
    options.freeSpace = [](int folderFd) {
        Zovt::Platform::Result<Zovt::Extractor::FreeSpace> free = Zovt::Extractor::freeSpaceOf(folderFd);
        if (free)
            free.value().bytes = std::min<std::uint64_t>(free.value().bytes, 256ull << 20);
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
    for (const fs::directory_entry &entry : fs::directory_iterator(destination)) {
        check(entry.is_regular_file() && !entry.is_symlink(),
              "something other than a regular file was written");
        check(!entry.path().filename().string().starts_with(Zovt::Extractor::TempFilePrefix),
              "a temporary file was left behind");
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
