#pragma once

#include "platform/Result.h"
#include "platform/files/DiskSpace.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Zovt::Extractor {

// The command line is "zovt-extract e <archive> <folder>". Exit codes:
//   0  every file member was extracted; nothing on stderr
//   1  some members could not be extracted; the others were. stderr: a summary line, then one line
//      per failed member ("<name>: <reason>"), at most MaxReportedFailures, then "... and N more"
//   2  wrong usage; stderr: a usage line
//   3  the archive was refused as a whole and nothing was written; stderr: one line with the reason
//   4  its members do not fit in the folder's free space beside its margin, and nothing was written;
//      stderr: one line for the caller to word, "bytes <needed> <free>" or "files <needed> <free>"
//   A signal (SIGTERM, SIGINT, SIGHUP) ends it by that signal, after removing the file it was writing.
//   SIGKILL can leave a part of a member under its own name: a caller that keeps what was written
//   only after exit code 0 or 1 never sees one.
enum ExitCode : int
{
    ExitAllExtracted = 0,
    ExitSomeFailed = 1,
    ExitUsage = 2,
    ExitRefused = 3,
    ExitNoRoom = 4,
};

// Every temporary file is made in the destination folder under a name starting with this prefix, and
// nothing else is. A member whose name starts with it is not extracted.
inline constexpr std::string_view TempFilePrefix = ".zovt-extract-";

// Few enough for the report to fit in a message box.
inline constexpr std::size_t MaxReportedFailures = 5;

struct MemberFailure
{
    std::string name; // as stored in the archive, decoded when it decodes; "(member N)" when it has none
    std::string reason;
};

struct Outcome
{
    std::size_t extracted = 0;
    std::size_t failed = 0;
    std::vector<MemberFailure> failures; // the first MaxReportedFailures of them
};

// Its margin (the reserve) stays free beyond what the members declare.
using FreeSpace = Platform::DiskSpace;

// What the destination's file system has free, for an unprivileged writer.
Platform::Result<FreeSpace> freeSpaceOf(int folderFd);

// Room the members of these sizes take in whole blocks, with the reserve; UINT64_MAX when that
// does not fit in 64 bits.
std::uint64_t spaceNeeded(const std::vector<std::uint64_t> &sizes, const FreeSpace &free);

struct Options
{
    std::function<Platform::Result<FreeSpace>(int folderFd)> freeSpace = freeSpaceOf;
};

// Writes every regular file member of the ZIP at archivePath straight into folder (created when
// missing), named by flatName(decodeName()). A member counts once it was read in full, no longer than
// declared, and its CRC matched: under a new name it is written in place and removed if it fails;
// over a name already taken it goes through a temporary file that replaces the entry only then. A
// member that fails leaves nothing behind and does not stop the members after it, except where
// libarchive cannot read on: past a damaged local header no member is read, and the failure is named
// by the damaged member's position, "(member N)". The archive is refused as a whole, before anything
// is written, when its central directory cannot be read or when the sizes its members declare do not
// fit in the folder's free space.
Platform::Result<Outcome> extractFlat(const std::filesystem::path &archivePath,
                                      const std::filesystem::path &folder, const Options &options = {});

// The text for stderr after members failed: a summary line, then one line per reported failure.
std::string failureReport(const Outcome &outcome, std::string_view archiveName);

// Makes SIGTERM, SIGINT and SIGHUP remove the temporary file being written before the process ends.
void removeTemporaryOnSignals();

} // namespace Zovt::Extractor
