// A locker back into its item: extracted out of sight, put in place in one step, and the locker
// deleted only while its name still leads to the very file that was decrypted.
#include "workflow/uWorkflow.h"

#include "platform/KelvarnError.h"
#include "translation/translation.h"
#include "workflow/WorkflowTree.h"

#include <sys/stat.h>

namespace {

TWorkflowResult ExtractFailed(const TLockerResult& Result, const TWorkflowCallbacks& Callbacks) {
    if (Cancelled(Callbacks))
        return Failed(TOutcome::Cancelled, Result.MessageText);
    return Failed(Result.WrongSecret ? TOutcome::WrongSecret : TOutcome::Damaged, Result.MessageText);
}

// Clears the locker's hidden and system attributes before it goes, so that no line of the folder's
// .hidden outlives it. Never a reason to fail: anyone who may write in the folder can put a list of
// their own there, which is theirs to keep, and a stale line hides nothing. Empty when done, else
// the warning to show.
QString UnhideLocker(const QString& LockerPath) {
    try {
        SetHiddenAttributes(LockerPath, false, false);
        return QString();
    } catch (const EKelvarnError& Error) {
        return Translate("The item is in place, but its locker's name could not be removed from the folder's .hidden "
                         "file:") +
               QLatin1String(CrLf) + LockerPath + QLatin1String(CrLf) + Error.Message();
    }
}

// A locker that stays is hidden as it was; failing that changes nothing about what is kept.
void HideLockerAgain(const QString& LockerPath, bool StrongHide) {
    try {
        SetHiddenAttributes(LockerPath, true, StrongHide);
    } catch (const EKelvarnError&) {
    }
}

} // namespace

namespace {

// Conflict "No": the locker goes only when the item already there holds every file of it byte for
// byte. The same names and sizes are not enough: a sync tool that brought back an older copy of the
// same length would otherwise cost the only copy of the newer one.
TWorkflowResult KeepItemDropLocker(const TListedItem& Place, const QString& Password, bool StrongHide,
                                   const TWorkflowCallbacks& Callbacks) {
    constexpr qsizetype Shown = 10;
    const std::unique_ptr<TFileStream> Stream = Place.Parent.OpenFileForReading(Place.LockerName);
    TLockerStaging Staging;
    const TLockerResult Result = Staging.Extract(Place.Parent, *Stream, Password, Callbacks.Progress, Callbacks.Cancel);
    if (!Result.Success)
        return ExtractFailed(Result, Callbacks);
    // Names, kinds and sizes first, so that a missing file is told without reading any content.
    QString Why = Translate("The locker was kept, because the existing item does not hold everything in it:");
    QStringList NotHeld = FindNotHeld(Staging.StagedFolder(), Staging.RootName(), Place.Parent, Place.Name, false,
                                      Shown, Callbacks.Cancel);
    if (NotHeld.isEmpty() && !Cancelled(Callbacks)) {
        Why = Translate("The locker was kept, because these files of the existing item differ from the ones in it:");
        NotHeld = FindNotHeld(Staging.StagedFolder(), Staging.RootName(), Place.Parent, Place.Name, true, Shown,
                              Callbacks.Cancel);
    }
    Staging.Discard();
    if (Cancelled(Callbacks))
        return Failed(TOutcome::Cancelled, Translate("Operation cancelled by user."));
    if (!NotHeld.isEmpty())
        return Failed(TOutcome::Exists, Why + QLatin1String(CrLf) + NotHeld.join(QLatin1String(CrLf)));
    TWorkflowResult Done = Finished(Place.Path);
    Done.Skipped = true;
    Done.Warning = UnhideLocker(Place.LockerPath);
    try {
        DeleteLockerChecked(Place.Parent, Place.LockerName, Staging.LockerIdentity());
    } catch (const EKelvarnError& Error) {
        HideLockerAgain(Place.LockerPath, StrongHide);
        return Failed(TOutcome::IoError, Error.Message());
    }
    return Done;
}

} // namespace

static TWorkflowResult RestoreItemUnguarded(const QString& Path, const QString& Password, bool StrongHide,
                                            const TConflictPrompt& Prompt, const TWorkflowCallbacks& Callbacks) {
    if (Password.isEmpty())
        return Failed(TOutcome::IoError, Translate("General password is not set."));
    const TListedItem Place = OpenListedItem(Path, Password);
    const QString& LockerName = Place.LockerName;
    const QString& LockerPath = Place.LockerPath;

    struct stat St;
    if (!Place.Parent.StatChild(LockerName, St) || !S_ISREG(St.st_mode))
        return Failed(TOutcome::IoError, Translate("Locker file not found: ") + LockerPath);
    bool Replace = false;
    TFileIdentity Existing;
    if (Place.Parent.StatChild(Place.Name, St)) {
        const TConflictChoice Choice = Prompt ? Prompt(Place.Path) : TConflictChoice::Skip;
        if (Choice == TConflictChoice::Skip) {
            TWorkflowResult Skipped = Finished();
            Skipped.Skipped = true;
            return Skipped;
        }
        if (Choice == TConflictChoice::KeepItem)
            return KeepItemDropLocker(Place, Password, StrongHide, Callbacks);
        Replace = true;
        Existing = IdentityOf(St);
    }

    const QString Unhidden = UnhideLocker(LockerPath);
    auto HideAgain = [&] { HideLockerAgain(LockerPath, StrongHide); };
    TLockerStaging Staging;
    try {
        const std::unique_ptr<TFileStream> Stream = Place.Parent.OpenFileForReading(LockerName);
        const TLockerResult Result =
            Staging.Extract(Place.Parent, *Stream, Password, Callbacks.Progress, Callbacks.Cancel);
        if (!Result.Success) {
            HideAgain();
            return ExtractFailed(Result, Callbacks);
        }
        if (Cancelled(Callbacks)) {
            Staging.Discard();
            HideAgain();
            return Failed(TOutcome::Cancelled, Translate("Operation cancelled by user."));
        }
        // The user's item is never gone before the new one is in place: exchanged in one step.
        if (Replace)
            Staging.ExchangeIntoPlace(Place.Name, Existing);
        else
            Staging.MoveIntoPlace(Place.Name);
    } catch (const EKelvarnError& Error) {
        try {
            Staging.Discard();
        } catch (const EKelvarnError&) {
        }
        HideAgain();
        return Failed(TOutcome::IoError, Error.Message());
    }

    TWorkflowResult Done = Finished(Place.Path);
    Done.Warning = Unhidden;
    try {
        DeleteLockerChecked(Place.Parent, LockerName, Staging.LockerIdentity());
    } catch (const EKelvarnError& Error) {
        // The item is back and whole; the locker stays, hidden again, and the row shows both.
        HideAgain();
        Done = Failed(TOutcome::IoError, Error.Message());
        Done.ItemPath = Place.Path;
    }
    try {
        Staging.Discard(); // the replaced item, now staged
    } catch (const EKelvarnError& Error) {
        if (!Done.Warning.isEmpty())
            Done.Warning += QLatin1String(CrLf) + QLatin1String(CrLf);
        Done.Warning += Translate("The item was restored, but the item it replaced could not be deleted in full:") +
                        QLatin1String(CrLf) + Error.Message();
    }
    return Done;
}

static TWorkflowResult ImportLockerUnguarded(const QString& LockerPath, const QString& Secret,
                                             const TWorkflowCallbacks& Callbacks) {
    const TItemPlace Place = OpenPlace(LockerPath);
    SettleLeftoversIn(Place.Parent, Secret);
    const std::unique_ptr<TFileStream> Stream = Place.Parent.OpenFileForReading(Place.Name);
    TLockerStaging Staging;
    const TLockerResult Result = Staging.Extract(Place.Parent, *Stream, Secret, Callbacks.Progress, Callbacks.Cancel);
    if (!Result.Success) {
        TWorkflowResult Failure = ExtractFailed(Result, Callbacks);
        if (Failure.Text.isEmpty())
            Failure.Text = Translate("Failed to import locker file.");
        return Failure;
    }
    // The item comes back under the name it was packed with, which a renamed locker no longer shows.
    const QString Restored = Place.Parent.ChildPath(Staging.RootName());
    struct stat St;
    if (Place.Parent.StatChild(Staging.RootName(), St)) {
        Staging.Discard();
        return Failed(TOutcome::Exists,
                      Translate("Nothing was imported, because this item already exists beside the locker file:") +
                          QLatin1String(CrLf) + Restored);
    }
    Staging.MoveIntoPlace();
    TWorkflowResult Done = Finished(Restored);
    Done.Warning = UnhideLocker(LockerPath);
    try {
        DeleteLockerChecked(Place.Parent, Place.Name, Staging.LockerIdentity());
    } catch (const EKelvarnError& Error) {
        Done.Kind = TOutcome::IoError;
        Done.Text = Error.Message();
    }
    return Done;
}

TWorkflowResult RestoreItem(const QString& Path, const QString& Password, bool StrongHide,
                            const TConflictPrompt& Prompt, const TWorkflowCallbacks& Callbacks) {
    return GuardedWork([&] { return RestoreItemUnguarded(Path, Password, StrongHide, Prompt, Callbacks); });
}

TWorkflowResult ImportLocker(const QString& LockerPath, const QString& Secret, const TWorkflowCallbacks& Callbacks) {
    return GuardedWork([&] { return ImportLockerUnguarded(LockerPath, Secret, Callbacks); });
}
