// The private journal that names every private name before it is made (docs/ARCHITECTURE.md).
#pragma once

#include "platform/PlatformFiles.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

class TDirHandle;

// The private journal of leftovers: before a temporary file, a staging folder or an item set aside
// is made under a private name, a record of it is written into a folder of the user's own
// ($XDG_STATE_HOME/NVL Kelvarn/journal, else ~/.local/state/NVL Kelvarn/journal, mode 0700). A
// leftover is recognised by its record and by its identity, never by its name alone: a folder that
// someone else gave a look-alike name is never touched. A record is born whole and locked: written,
// locked and flushed under a temporary name, and only then renamed to the name clean-up looks for,
// so that only the records of ended processes are ever taken up as leftovers.

enum class TLeftoverKind { TemporaryFile, StagingFolder, Aside };

struct TLeftoverRecord {
    TLeftoverKind Kind = TLeftoverKind::TemporaryFile;
    TFileIdentity Folder;         // the folder that holds it
    QString FolderPath;           // for messages
    QString Name;                 // its private name in Folder
    QString ItemName;             // Aside: the name it is put back under
    TFileIdentity Identity;       // zero until it exists
    int64_t DeletingSince = 0;    // Aside: coarse clock (ns) when its comparison began; 0 until deleting
    QList<TFileIdentity> Folders; // Aside: every folder of the item as it was packed, the root included
};

class TJournalEntry {
public:
    TJournalEntry() = default;
    // Writes the record, locked and on disk, before the caller makes the thing it names: a power cut
    // then leaves no private name that the journal does not know. Raises when it cannot.
    TJournalEntry(const TDirHandle& Folder, TLeftoverKind Kind, const QString& Name,
                  const QString& ItemName = QString(), const TFileIdentity& Identity = TFileIdentity(),
                  const QList<TFileIdentity>& Folders = {});
    ~TJournalEntry();
    TJournalEntry(TJournalEntry&& Other) noexcept;
    TJournalEntry& operator=(TJournalEntry&& Other) noexcept;
    TJournalEntry(const TJournalEntry&) = delete;
    TJournalEntry& operator=(const TJournalEntry&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    const TLeftoverRecord& Record() const { return FRecord; }
    // Flushed before anything is written into the thing: without the line, clean-up removes only an
    // empty one. Does not raise: a line that is lost costs only the tidying of one leftover.
    void SetIdentity(const TFileIdentity& Identity);
    // The item's deletion begins; Since is the coarse clock stamp (CoarseNow) taken before it was
    // compared with what was packed, so that an entry changed at or after it is never taken for one
    // that was compared. Flushed; without the line, a crash puts the item back: the safe side.
    void MarkDeleting(int64_t Since);
    // The thing is gone (or was given its final name): the record goes.
    void Finish();
    // Ends this process's hold, leaving the record for the next operation in that folder.
    void Release();

    // The records of Folder whose owners have ended, each locked for the caller. Records of ended
    // owners elsewhere are pruned on the way when their thing is gone, or, for a temporary file or
    // staging folder, when their folder is.
    static std::vector<TJournalEntry> LeftoversIn(const TDirHandle& Folder);
    // The journal's folder, created when missing.
    static QString FolderPath();

private:
    bool WriteUnnamed(int Dir, const QString& Journal, const QByteArray& Lines);
    void WritePending(int Dir, const QString& Journal, const QByteArray& Lines);
    void Append(const QByteArray& Lines, bool Flush);
    // Whether this record of an ended owner may go: its thing is gone, or it is litter whose
    // folder is gone. Its owner has ended (the caller holds the lock).
    bool Obsolete() const;

    TLeftoverRecord FRecord;
    QString FFile;
    int FFd = -1;
};

// The coarse clock (ns) that file times are stamped from: a change made after this call is stamped
// at or after what it returns.
int64_t CoarseNow();

// A fresh private name for Kind ("tmp", "aside", "staging"): short, so that it fits wherever the
// item's own name does.
QString PrivateName(const char* Kind);
