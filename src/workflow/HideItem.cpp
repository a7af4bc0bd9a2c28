// One item into its locker: packed, checked and published; then taken out of its place in one
// rename, compared with what was packed, and only then deleted, through held descriptors.
#include "workflow/uWorkflow.h"

#include "platform/KelvarnError.h"
#include "translation/translation.h"
#include "workflow/WorkflowTree.h"

#include <optional>
#include <sys/stat.h>

namespace {

// A failed locker operation's kind, from what is known without looking at the disk again.
TOutcome KindOf(const TLockerResult& Result, const TWorkflowCallbacks& Callbacks) {
    if (Cancelled(Callbacks))
        return TOutcome::Cancelled;
    if (Result.WrongSecret)
        return TOutcome::WrongSecret;
    return TOutcome::IoError;
}

} // namespace

void SetHiddenAttributes(const QString& Path, bool Hide, bool UseSystem) {
    uint32_t Attributes = Fs::GetFileAttributes(Path);
    if (Attributes == Attr::Invalid)
        throw EKelvarnError(Translate("Path not found: %s").replace(QStringLiteral("%s"), Path));
    if (Hide) {
        Attributes |= Attr::Hidden;
        if (UseSystem)
            Attributes |= Attr::System;
    } else {
        Attributes &= ~(Attr::Hidden | Attr::System);
    }
    // The permission bits are passed back unchanged so that nothing but the two flags moves.
    if (!Fs::SetFileAttributes(Path, Attributes))
        throw EKelvarnError(SystemErrorText(errno));
}

static TWorkflowResult PublishLockerUnguarded(const QString& Source, const QString& LockerPath, const QString& Password,
                                              bool Replace, QString& RecoveryCode,
                                              const TWorkflowCallbacks& Callbacks) {
    const TItemPlace Locker = OpenPlace(LockerPath);
    const TItemPlace Item = OpenPlace(Source);
    TPendingFile Temporary(Locker.Parent);
    const TLockerResult Result = CreateVerifiedLocker(Item.Parent, Item.Name, Temporary.Stream(), Password,
                                                      Callbacks.Progress, Callbacks.Cancel, nullptr);
    if (!Result.Success)
        return Failed(KindOf(Result, Callbacks), Result.MessageText);
    if (Cancelled(Callbacks))
        return Failed(TOutcome::Cancelled, Translate("Operation cancelled by user."));
    Temporary.Commit(Locker.Name, Replace);
    RecoveryCode = Result.RecoveryCode;
    return Finished();
}

namespace {

// Why the item cannot be hidden, before anything is written; empty when it can.
std::optional<TWorkflowResult> RefuseHide(const TListedItem& Place) {
    struct stat St;
    if (Place.Parent.StatChild(Place.LockerName, St) && S_ISREG(St.st_mode))
        return Failed(TOutcome::Exists, Translate("Locker already exists: ") + Place.LockerPath);
    if (!Place.Parent.StatChild(Place.Name, St))
        return Failed(TOutcome::IoError, Translate("Path not found: ") + Place.Path);
    if (S_ISLNK(St.st_mode))
        return Failed(TOutcome::IoError,
                      Translate("A symbolic link cannot be put in a locker.") + QLatin1String(CrLf) + Place.Path);
    // What could not be deleted afterwards is refused now.
    const QString Undeletable = FindUndeletable(Place.Parent, Place.Name);
    if (!Undeletable.isEmpty())
        return Failed(TOutcome::IoError,
                      Translate("An entry of this item cannot be deleted, so the item was not hidden:") +
                          QLatin1String(CrLf) + Undeletable);
    return std::nullopt;
}

// The item once its verified locker is on disk under its final name: set aside, compared with what
// was packed, and deleted. Any step that fails puts back what is left and says why.
class TTakeOut {
public:
    TTakeOut(const TListedItem& Place, const QList<TEntryInfo>& Packed, const TFileIdentity& Written)
        : FPlace(Place), FPacked(Packed), FWritten(Written), FAside(PrivateName("aside")),
          FChangedText(Translate("This item changed while it was being hidden; nothing was deleted.")) {}

    TWorkflowResult Run() {
        if (auto Refused = SetAside())
            return *Refused;
        if (auto Refused = Compare())
            return *Refused;
        return Delete();
    }

private:
    // Out of its place in one step, so that nothing reaches it by its path any more, recorded first
    // so that a crash never strands it under the private name. Its folders are recorded too: a
    // clean-up after a crash deletes no folder that is not one of them.
    std::optional<TWorkflowResult> SetAside() {
        QList<TFileIdentity> Folders;
        for (const TEntryInfo& Entry : FPacked)
            if (Entry.IsDir)
                Folders.append(Entry.Identity);
        const TFileIdentity& Root = FPacked.first().Identity;
        FEntry = TJournalEntry(FPlace.Parent, TLeftoverKind::Aside, FAside, FPlace.Name, Root, Folders);
        RunFileStepHook("Hide:aside", FPlace.Path);
        struct stat St;
        if (!FPlace.Parent.StatChild(FPlace.Name, St) || IdentityOf(St) != Root)
            return Abandon(TOutcome::Changed, FChangedText + QLatin1String(CrLf) + FPlace.Path);
        try {
            FPlace.Parent.RenameNoReplace(FPlace.Name, FPlace.Parent, FAside);
        } catch (const EKelvarnError& Error) {
            return Abandon(TOutcome::IoError, Error.Message());
        }
        return std::nullopt;
    }

    std::optional<TWorkflowResult> Compare() {
        RunFileStepHook("Hide:compare", FPlace.Path);
        // Stamped before the comparison: a change that lands after it, even before the deletion
        // is recorded, is never taken for one that was compared.
        FComparedSince = CoarseNow();
        const QString Changed = FindChanged(FPlace.Parent, FAside, FPacked, FPlace.Path);
        if (Changed.isEmpty())
            return std::nullopt;
        const QString NotBack = PutBack();
        RemoveNewLocker();
        return Failed(TOutcome::Changed, FChangedText + QLatin1String(CrLf) + Changed + NotBack);
    }

    TWorkflowResult Delete() {
        RunFileStepHook("Hide:compared", FPlace.Path);
        FEntry.MarkDeleting(FComparedSince);
        RunFileStepHook("Hide:delete", FPlace.Path);
        const QStringList Kept = DeleteAside(FPlace.Parent, FAside, FPacked, FPlace.Path);
        if (!Kept.isEmpty()) {
            // Never success while plaintext stays: what is left goes back under its name, beside
            // the locker that holds it all.
            const QString NotBack = PutBack();
            return Failed(TOutcome::IoError,
                          Translate("Some entries could not be deleted; they were put back and the locker was kept:") +
                              QLatin1String(CrLf) + Kept.mid(0, 10).join(QLatin1String(CrLf)) + NotBack);
        }
        // The record goes once the deletion is on disk.
        try {
            FPlace.Parent.Sync();
            FEntry.Finish();
        } catch (const EKelvarnError&) {
            FEntry.Release(); // the next operation here finds nothing left to delete
        }
        return Finished();
    }

    // The new locker goes again, but only while its name still leads to the file that was written.
    void RemoveNewLocker() {
        struct stat St;
        if (FPlace.Parent.StatChild(FPlace.LockerName, St) && IdentityOf(St) == FWritten)
            FPlace.Parent.Unlink(FPlace.LockerName);
    }

    TWorkflowResult Abandon(TOutcome Kind, const QString& Text) {
        RemoveNewLocker();
        FEntry.Finish();
        return Failed(Kind, Text);
    }

    // Empty when the item is back under its name; else why not, on a line of its own.
    QString PutBack() {
        try {
            FPlace.Parent.RenameNoReplace(FAside, FPlace.Parent, FPlace.Name);
            FEntry.Finish();
            return QString();
        } catch (const EKelvarnError& Error) {
            // Stays recorded: the next operation in this folder brings it back.
            FEntry.Release();
            return QString(QLatin1String(CrLf) + Error.Message());
        }
    }

    const TListedItem& FPlace;
    const QList<TEntryInfo>& FPacked;
    const TFileIdentity FWritten;
    const QString FAside;
    const QString FChangedText;
    TJournalEntry FEntry;
    int64_t FComparedSince = 0;
};

} // namespace

static TWorkflowResult HideItemUnguarded(const QString& Path, const QString& Password, bool StrongHide,
                                         const TWorkflowCallbacks& Callbacks) {
    if (Password.isEmpty())
        return Failed(TOutcome::IoError, Translate("General password is not set."));
    const TListedItem Place = OpenListedItem(Path, Password);
    if (auto Refused = RefuseHide(Place))
        return *Refused;

    // Written, checked and flushed through one descriptor under a private name, and named only then.
    TPendingFile Temporary(Place.Parent);
    QList<TEntryInfo> Packed;
    // The application's recovery key, when the user made one, opens every locker the window makes.
    const TLockerResult Result =
        CreateVerifiedLocker(Place.Parent, Place.Name, Temporary.Stream(), Password, Callbacks.Progress,
                             Callbacks.Cancel, &Packed, RecoveryKeyForNewLockers());
    if (!Result.Success)
        return Failed(KindOf(Result, Callbacks), Result.MessageText);
    if (Cancelled(Callbacks))
        return Failed(TOutcome::Cancelled, Translate("Operation cancelled by user."));
    RunFileStepHook("Hide:flush", Place.LockerPath);
    Temporary.Commit(Place.LockerName, false);
    RunFileStepHook("Hide:flushed", Place.LockerPath);

    TWorkflowResult Done = TTakeOut(Place, Packed, Temporary.Identity()).Run();
    if (!Done.Ok())
        return Done;
    try {
        SetHiddenAttributes(Place.LockerPath, true, StrongHide);
    } catch (const EKelvarnError& Error) {
        Done.Warning = Translate("The item was hidden, but its locker could not be hidden from file managers:") +
                       QLatin1String(CrLf) + Place.LockerPath + QLatin1String(CrLf) + Error.Message();
    }
    return Done;
}

TWorkflowResult PublishLocker(const QString& Source, const QString& LockerPath, const QString& Password, bool Replace,
                              QString& RecoveryCode, const TWorkflowCallbacks& Callbacks) {
    return GuardedWork(
        [&] { return PublishLockerUnguarded(Source, LockerPath, Password, Replace, RecoveryCode, Callbacks); });
}

TWorkflowResult HideItem(const QString& Path, const QString& Password, bool StrongHide,
                         const TWorkflowCallbacks& Callbacks) {
    return GuardedWork([&] { return HideItemUnguarded(Path, Password, StrongHide, Callbacks); });
}
