// What ended operations left in a folder, settled by the next one there: temporary files and staging
// folders go, and an item set aside comes back under its name or, when its deletion had begun and
// its locker verifies, is deleted, through a descriptor held since its identity was checked.
#include "workflow/uWorkflow.h"

#include "platform/KelvarnError.h"
#include "workflow/WorkflowTree.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// The item set aside goes back under its name, and nothing else does: a name someone swapped in
// since it was checked is moved back.
void PutBack(const TDirHandle& Folder, TJournalEntry& Entry) {
    const TLeftoverRecord& Record = Entry.Record();
    try {
        Folder.RenameNoReplace(Record.Name, Folder, Record.ItemName);
    } catch (const EKelvarnError&) {
        Entry.Release(); // its name is taken: it stays recorded for a later operation
        return;
    }
    struct stat St;
    if (Folder.StatChild(Record.ItemName, St) && IdentityOf(St) == Record.Identity) {
        try {
            Folder.Sync();
            Entry.Finish();
        } catch (const EKelvarnError&) {
            Entry.Release();
        }
        return;
    }
    try {
        Folder.RenameNoReplace(Record.ItemName, Folder, Record.Name);
    } catch (const EKelvarnError&) {
    }
    Entry.Release();
}

// Finishes a deletion that had begun, once the locker is known to hold the item, and only of what
// is still the item's: the root is held from its identity check on, and below it only the folders
// recorded and files unchanged since the comparison go. True when nothing of it is left.
bool FinishDeletion(const TDirHandle& Folder, const TLeftoverRecord& Record, const QString& Password) {
    THeldItem Held;
    if (!HoldItem(Folder, Record.Name, Record.Identity, Held))
        return false;
    const QString Shown = Folder.ChildPath(Record.ItemName);
    RunFileStepHook("Settle:verify", Shown);
    QString Message;
    const std::unique_ptr<TFileStream> Stream =
        Folder.OpenFileForReading(Record.ItemName + QLatin1String(LockerSuffix));
    if (!VerifyLocker(*Stream, Password, Message))
        return false;
    RunFileStepHook("Settle:delete", Shown);
    if (!DeleteHeldAside(Folder, Record.Name, Held, Record.Folders, Record.DeletingSince, Shown).isEmpty())
        return false;
    Folder.Sync();
    return true;
}

} // namespace

void SettleLeftoversIn(const TDirHandle& Folder, const QString& Password) {
    std::vector<TJournalEntry> Asides;
    try {
        RemoveLeftovers(Folder, &Asides);
    } catch (const EKelvarnError&) {
        // Left for the next operation.
    }
    for (TJournalEntry& Entry : Asides) {
        const TLeftoverRecord& Record = Entry.Record();
        struct stat St;
        if (!Folder.StatChild(Record.Name, St)) {
            if (errno == ENOENT)
                Entry.Finish(); // gone
            else
                Entry.Release();
            continue;
        }
        if (IdentityOf(St) != Record.Identity) {
            // The name is someone else's now; ours may come back to it. Nothing is touched.
            Entry.Release();
            continue;
        }
        bool Deleted = false;
        if (Record.DeletingSince > 0) {
            try {
                Deleted = FinishDeletion(Folder, Record, Password);
            } catch (const EKelvarnError&) {
            }
        }
        if (Deleted)
            Entry.Finish();
        else
            PutBack(Folder, Entry);
    }
}

void SettleLeftovers(const QString& Folder, const QString& Password) {
    try {
        SettleLeftoversIn(TDirHandle::Open(Folder, true), Password);
    } catch (const EKelvarnError&) {
    }
}

void SettleTemporaries(const QString& Folder) {
    try {
        RemoveLeftovers(TDirHandle::Open(Folder, true));
    } catch (const EKelvarnError&) {
    }
}
