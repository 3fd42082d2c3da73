#pragma once

#include "FileOutcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

// How a save lets time pass while it waits for another program's lock: the
// window lets its events through (and can end the wait), a plain program
// sleeps.
class SavePump
{
public:
    virtual ~SavePump() = default;
    // Lets about ms milliseconds pass. False ends the wait, and the save
    // with it, writing nothing (the program is ending).
    virtual bool wait(int ms) = 0;
};

// How long a save waits for another program's lock, in all and between two
// looks; the wait is counted in the looks' intervals. A save holds its lock
// for milliseconds: ten seconds is far past any other save, and still short
// for someone looking at the window.
struct LockWait
{
    int limitMs = 10000;
    int intervalMs = 10;
};

struct SaveOptions
{
    // The file as it was read or last saved: where it is not so any more,
    // nothing is written. None: no such check.
    std::optional<FileIdentity> expected;
    SavePump *pump = nullptr; // none: the save sleeps while it waits
    LockWait lockWait;
};

// Whether a save of this process has begun changing the disk and not yet
// ended: ending the process then could leave a temporary file or a file
// half rewritten. Safe to ask from any thread.
bool saveIsWriting();

// Puts bytes into the file at path so that a success means they are on the
// disk and a failure leaves the old file as it was (or says plainly that it
// could not).
//
// - A symbolic link stays a link: its final target is written. A loop, a
//   link into a folder that does not exist, or a link the kernel's link
//   protection would not follow (fs.protected_symlinks=1) is refused. A
//   link of /proc's (/proc/PID/fd/N) leads where the kernel opens it, not
//   where its text says: that file is saved in place.
// - The save holds a write lock on the file (an open file description lock)
//   and a flock from start to end, so saves of one file by two programs
//   never mix; it waits (SaveOptions::lockWait: ten seconds unless the
//   caller says otherwise) for another program that holds either to let go,
//   holding neither meanwhile, and lets its pump run while it waits.
// - Given the file as it was read (SaveOptions::expected), it writes
//   nothing where the path now leads to another file or one changed since,
//   and says so (FileOutcome::changedMeanwhile); a file that is gone is
//   created.
// - Only a regular file is written; a new file is created, and locked as
//   soon as it is made: where its locks cannot be had, nothing is written
//   and the empty file goes again.
// - From the file's folder on, the save works relative to the folder's
//   descriptor: a folder moved meanwhile keeps no temporary file. It says
//   saved only where the path given leads to what was written.
// - Normally a temporary file in the same folder gets the attribute flags
//   and project id (while still empty), the bytes, the owner, group, mode
//   (special bits too), ACL and extended attributes of the old file, is
//   synced and renamed over it, and the folder is synced.
// - Where that would lose something (the file has other hard links, it is a
//   mount point, its owner cannot be kept, the folder cannot be written or
//   is append-only, the temporary name would be too long, its flags cannot be
//   read; or, found late, owner, mode, ACL, attributes, flags or project id
//   are refused or not there after the calls said they were), the file's own
//   inode is rewritten instead: a copy of the new bytes is put behind the old
//   ones and synced (the reader takes a key's last value, so the file reads
//   as new), then the new bytes padded with line ends are written from the
//   start and synced, then the file is cut after them and synced. A crash
//   leaves the old or the new settings, provided the copy (a page) reaches
//   the disk whole and the new settings name every setting the old file
//   gave a value. The old bytes are kept first; on any failure they are
//   written back (in the same order) and the reason says whether the file
//   holds them.
FileOutcome writeFileSafely(const QString &path, const QByteArray &bytes, const SaveOptions &options = {});


// Above this size an old file is not rewritten in place: its bytes are kept in
// memory for putting back.
inline constexpr qint64 maxInPlaceBytes = 16 * 1024 * 1024;

// Called inside a save, with the new bytes written but not yet in place; for
// tests that need something to happen at that moment. Null in the program.
extern void (*saveMidwayHook)();

// The steps of a rewrite in place, each reached once it succeeded.
enum class InPlaceStep {
    Appended,        // the copy of the new bytes is behind the old ones
    AppendSynced,    // ... and on the disk
    Overwritten,     // the new bytes, padded, are at the start
    OverwriteSynced, // ... and on the disk
    Cut,             // the file ends after the new bytes
    CutSynced,       // ... on the disk too
};

// Called at each step of a rewrite in place, the put-back's too; for tests
// that stop a save there. Null in the program.
extern void (*inPlaceStepHook)(InPlaceStep step);
