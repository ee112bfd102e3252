#pragma once

#include "platform/Result.h"

#include <QString>

namespace Zovt::Platform {

// Replaces the contents of a folder as one step that can be undone. The old contents are kept
// aside beside the folder (renamed, never copied) while a new set is put into the folder; they go
// only once the new set is accepted, and come back whole when it is not, or when the program
// ended in between. The state lives in the file system alone, so a kill or a power cut at any
// point leaves either the old set kept aside or the new one accepted.
class StagedFolder
{
public:
    explicit StagedFolder(QString folder);

    // Puts the folder's current contents aside and leaves an empty folder. While a replacement
    // is already open, what the folder holds is unproven and is emptied; the kept set stays.
    Result<void> keepAside();
    // A replacement is open: the old set is aside.
    bool pending() const;
    // The folder's new contents stay; the old set goes.
    Result<void> accept();
    // Whatever the folder holds goes; the old set comes back as it was.
    Result<void> rollBack();
    // At start: finishes what a previous run left open, rolling an open replacement back.
    Result<void> recover();

    QString asidePath() const { return m_aside; }

private:
    QString m_folder;
    QString m_aside;   // the old set, while a replacement is open
    QString m_discard; // an accepted replacement's old set, on its way out
};

} // namespace Zovt::Platform
