#pragma once

#include <string>
#include <vector>

// Every call that changes the file system (an entry made, renamed or removed, a file opened for
// writing or written, a sync), as the process makes it once faults are armed. The k-th such call
// can fail with EIO or kill the process, as a full disk, a failing device or a kill would.
namespace FileSystemFaults {

enum class Mode
{
    Count,
    Fail,
    Kill
};

struct Step
{
    std::string call;
    std::string path;   // the entry it names; for an fsync, the file or folder the descriptor is
    std::string target; // a rename's new name
};

// From now on steps are recorded, and the step numbered `at` (from 1) fails or kills.
void arm(Mode mode, int at = 0);
// Steps are no longer recorded; returns those since arm().
std::vector<Step> disarm();

} // namespace FileSystemFaults
