#pragma once

#include "platform/Result.h"

#include <QtGlobal>

#include <sys/types.h>

namespace Zovt::Platform {

// What a deletion must know of an entry before it acts on it: what it is, and which file system
// and mount it is reached through. Looked at without following a link or triggering an automount.
struct EntryStatus
{
    mode_t mode = 0;
    dev_t device = 0;
    ino_t inode = 0;
    quint64 mount = 0; // the mount's id, where the kernel tells it
    bool mountKnown = false;
    bool mountRoot = false; // another file system (or a bind mount) is mounted here

    bool isFolder() const;
    // Whether this entry lies on folder's file system through the same mount, so that a removal
    // that started in folder may act on it.
    bool onMountOf(const EntryStatus &folder) const;
};

// The entry name in the folder open as folderFd; an empty name stands for that folder itself.
Result<EntryStatus> entryStatus(int folderFd, const char *name);

} // namespace Zovt::Platform
