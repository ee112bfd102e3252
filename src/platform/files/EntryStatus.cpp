#include "EntryStatus.h"

#include "OpenPath.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace Zovt::Platform {

bool EntryStatus::isFolder() const
{
    return S_ISDIR(mode);
}

bool EntryStatus::onMountOf(const EntryStatus &folder) const
{
    if (device != folder.device || mountRoot)
        return false;
    return !mountKnown || !folder.mountKnown || mount == folder.mount;
}

Result<EntryStatus> entryStatus(int folderFd, const char *name)
{
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    struct statx info;
    if (statx(folderFd, name, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &info) != 0)
        return systemError(errno);
    EntryStatus status;
    status.mode = info.stx_mode;
    status.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    status.inode = info.stx_ino;
    status.mountKnown = (info.stx_mask & STATX_MNT_ID) != 0;
    status.mount = status.mountKnown ? info.stx_mnt_id : 0;
    status.mountRoot = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                       (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return status;
}

} // namespace Zovt::Platform
