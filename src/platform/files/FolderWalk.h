#pragma once

#include "EntryStatus.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayList>

namespace Zovt::Platform {

// Walks a folder tree depth first, relative to open folders, for trees of any depth: at most
// OpenFolderLimit folders stay open, and a folder closed on the way down is found again on the
// way up through "..", checked to be the same folder. Links are never followed, and the walk stays
// on the file system and mount of the folder it starts in: a subfolder that another file system
// (or a bind mount) is mounted on is never entered.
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
    virtual bool enterFolder(int folderFd, const char *name, const EntryStatus &status) = 0;
    // After a subfolder's walk.
    virtual bool leaveFolder(int folderFd, const char *name) = 0;
    // A subfolder not walked: a mount point, or one that could not be opened as the folder
    // looked at. What it holds stays unvisited.
    virtual bool folderNotEntered(int folderFd, const char *name, const Error &why);

    // The path of an entry of the folder being walked, relative to the walk's top folder.
    QByteArray pathOf(const char *name) const;

private:
    bool m_stopped = false;
    QByteArrayList m_below; // the names of the folders walked into from the top, in order
};

} // namespace Zovt::Platform
