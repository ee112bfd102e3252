#pragma once

#include "platform/Result.h"

#include <sys/stat.h>

namespace Zovt::Platform {

// Walks a folder tree depth first, relative to open folders, for trees of any depth: at most
// OpenFolderLimit folders stay open, and a folder closed on the way down is found again on the
// way up through "..", checked to be the same folder. Links are never followed.
class FolderWalk
{
public:
    static constexpr int OpenFolderLimit = 32;

    virtual ~FolderWalk() = default;

    // Walks the folder open as folderFd (which stays the caller's). True when no hook reported a
    // failure; an error when the tree changed under the walk so that it could not go on.
    Result<bool> walk(int folderFd);
    // A hook called stop(): the walk ended there, with the rest of the tree not visited.
    bool stopped() const { return m_stopped; }

protected:
    // From a hook: the walk ends after it, closing what it holds open.
    void stop() { m_stopped = true; }

    // An entry that is not a folder: a file, a link of any kind, a device, a pipe.
    virtual bool visitFile(int folderFd, const char *name) = 0;
    // Whether to go into a subfolder; may prepare it first.
    virtual bool enterFolder(int folderFd, const char *name, const struct stat &info) = 0;
    // After a subfolder's walk.
    virtual bool leaveFolder(int folderFd, const char *name) = 0;

private:
    bool m_stopped = false;
};

} // namespace Zovt::Platform
