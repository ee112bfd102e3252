#pragma once

#include "FileDescriptor.h"
#include "platform/Result.h"
#include "platform/WaitPump.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace Zovt::Platform {

// Replaces the contents of a folder as one step that can be undone, one update at a time. The old
// contents are kept aside beside the folder (renamed, never copied) while a new set is put into
// the folder; they go only once the new set is accepted, and come back whole when it is not, or
// when the program ended in between.
//
// Beside the folder "name" live:
// - ".name.lock", whose advisory lock an open update holds (and any child given its descriptor);
// - ".name.journal", written durably when an update opens and replaced whole once the new set's
//   folder is made: it names the folders, the old set and the new one by their inodes, so that
//   only what this program put aside or made is ever acted on;
// - ".name.previous" (the old set while the new one is unproven) and ".name.discard" (the set on
//   its way out: the old one once the new one is accepted, the new one when it is not). An entry of
//   either name that the journal does not account for (by inode, as a real folder on the folder's
//   own file system and mount) is left alone, and no update opens while it is there;
// - ".name.leftover-N": what an update could not delete (a mount inside, an entry the user may not
//   delete), moved out of the way and reported once; no update touches it again.
//
// Every step but the deletion of the set on its way out is a rename or a small file: finish(pump)
// may run on another thread, which then owns the update and its lock until it ends.
class StagedFolder
{
public:
    // temporaries: names beside the folder that an update writes; they go when it ends, and when
    // an interrupted one is finished.
    explicit StagedFolder(QString folder, QStringList temporaries = {});

    // Opens an update: takes the lock, finishes what an interrupted update left open, makes the
    // folder when missing and writes the journal. Touches nothing when another update holds the
    // lock or a name the update needs is taken.
    Result<void> begin();
    bool begun() const { return m_lock.isOpen(); }
    // For a child that works on the update: it holds the lock for as long as it runs.
    int lockDescriptor() const { return m_lock.get(); }

    // Puts the folder's current contents aside and leaves an empty folder. While a replacement
    // is already open, what the folder holds is unproven and is emptied; the kept set stays.
    Result<void> keepAside();
    // A replacement is open: the old set is aside.
    bool pending() const;
    // The folder's new contents stay, once on the disk; from here on the old set is only on its
    // way out, and finish() lets it go.
    Result<void> accept();
    // As accept(), pumping while the new set goes to the disk. False when the pump gave up first:
    // nothing was accepted, and rollBack() or putBack() brings the old set back.
    Result<bool> accept(WaitPump &pump);
    // Ends an accepted update: the old set, the temporaries, the journal and the lock go.
    Result<void> finish();
    // As finish(), pumping while the old set goes. False when the pump gave up first: the update
    // ends with the rest of the old set and the journal left, for the next begin() or recover().
    Result<bool> finish(WaitPump &pump);
    // Whatever the folder holds goes, the old set comes back as it was, the update ends. After
    // accept(), as finish().
    Result<void> rollBack();
    // The first half of rollBack(), renames only: what the folder holds steps aside to the
    // discard name and the old set comes back; finish() then deletes the rest.
    Result<void> putBack();
    // The update is open and a set is on its way out, for finish() to delete.
    bool discarding() const;

    // At start: when an interrupted update left a journal and no other one holds the lock,
    // finishes it, rolling an open replacement back. Otherwise touches nothing.
    static Result<void> recover(const QString &folder, const QStringList &temporaries = {});
    // As recover(), but for what it has to delete: the old set is back by renames alone, and the
    // update is handed back, lock held, for its finish(). Nothing when there is nothing to finish.
    static Result<std::optional<StagedFolder>> recoverAside(const QString &folder,
                                                            const QStringList &temporaries = {});

    QString asidePath() const { return m_aside; }

private:
    enum class Journal
    {
        Missing,
        Torn,
        Ours,
        Foreign
    };
    struct JournalState
    {
        Journal kind = Journal::Missing;
        ino_t inode = 0;
        ino_t newInode = 0;
    };

    // busy: set when another update holds the lock.
    Result<void> takeLock(bool *busy = nullptr);
    JournalState readJournal() const;
    QByteArray journalText(ino_t inode, ino_t newInode) const;
    Result<void> writeJournal();
    Result<void> replaceJournal();
    // left: what could not be deleted, moved out of the way.
    Result<void> putBackRecorded(std::optional<Error> &left);
    // With the lock held: acts on what a journal of this program records, then ends it.
    // False when the pump gave up while the old set went.
    Result<bool> finishRecorded(const JournalState &journal, WaitPump *pump);
    // The folder's old set is back or on its way out: that goes, and temporaries, journal and lock.
    Result<bool> end(WaitPump *pump);
    bool holdsOldSet(const QString &path, ino_t inode) const;

    QString m_folder;
    QString m_parent;
    QString m_aside;   // the old set, while a replacement is open
    QString m_discard; // an accepted replacement's old set, on its way out
    QString m_journal;
    QString m_journalDraft; // the journal's replacement, until it takes the journal's place
    QString m_lockFile;
    QString m_leftover; // what an update could not delete goes to this name and a number
    QStringList m_temporaries;
    FileDescriptor m_lock;
    ino_t m_inode = 0;    // the old set's, while begun
    ino_t m_newInode = 0; // the new set's folder, once made
};

} // namespace Zovt::Platform
