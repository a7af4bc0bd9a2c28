// A locker back into its item: extracted out of sight, put in place in one step, and the locker
// deleted only while its name still leads to the very file that was decrypted.
#include "workflow/uWorkflow.h"

#include "platform/KelvarnError.h"
#include "platform/PlatformFiles.h"
#include "translation/translation.h"
#include "workflow/WorkflowTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>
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

// What is done with an unpacked locker's item before the locker goes: put in place, or found
// already there. Not done: the locker stays, as it was.
using TPlaceItem = std::function<TWorkflowResult(TLockerStaging& Staging)>;

// Unpacks the locker LockerName of Folder out of sight with Secret, lets Place do its part, and
// only then deletes the locker, while its name still leads to the very file that was decrypted.
// Whatever fails before that leaves the locker as it was; a locker that cannot be deleted stays,
// hidden again when HideAgain. The one way a locker is opened and dropped: restore, conflict "No"
// and import differ only in Place.
TWorkflowResult UnpackThenDropLocker(const TDirHandle& Folder, const QString& LockerName, const QString& Secret,
                                     const TWorkflowCallbacks& Callbacks, std::optional<bool> HideAgain,
                                     const TPlaceItem& Place) {
    TLockerStaging Staging;
    const std::unique_ptr<TFileStream> Stream = Folder.OpenFileForReading(LockerName);
    const TLockerResult Result = Staging.Extract(Folder, *Stream, Secret, Callbacks.Progress, Callbacks.Cancel);
    if (!Result.Success)
        return ExtractFailed(Result, Callbacks);
    if (Cancelled(Callbacks))
        return Failed(TOutcome::Cancelled, Translate("Operation cancelled by user."));
    TWorkflowResult Done = Place(Staging);
    if (!Done.Ok())
        return Done;

    const QString LockerPath = Folder.ChildPath(LockerName);
    Done.Warning = UnhideLocker(LockerPath);
    try {
        DeleteLockerChecked(Folder, LockerName, Staging.LockerIdentity());
    } catch (const EKelvarnError& Error) {
        // The item is whole where Place left it; the locker stays, and the row shows both.
        if (HideAgain)
            HideLockerAgain(LockerPath, *HideAgain);
        Done.Kind = TOutcome::IoError;
        Done.Text = Error.Message();
        Done.Warning.clear();
    }
    try {
        Staging.Discard(); // what is still staged: the item an exchange replaced
    } catch (const EKelvarnError& Error) {
        if (!Done.Warning.isEmpty())
            Done.Warning += QLatin1String(CrLf) + QLatin1String(CrLf);
        Done.Warning += Translate("The item was restored, but the item it replaced could not be deleted in full:") +
                        QLatin1String(CrLf) + Error.Message();
    }
    return Done;
}

// Conflict "No": the locker goes only when the item already there holds every file of it byte for
// byte. The same names and sizes are not enough: a sync tool that brought back an older copy of the
// same length would otherwise cost the only copy of the newer one.
TPlaceItem FoundInPlace(const TListedItem& Place, const TWorkflowCallbacks& Callbacks) {
    return [&Place, &Callbacks](TLockerStaging& Staging) {
        constexpr qsizetype Shown = 10;
        // Names, kinds and sizes first, so that a missing file is told without reading any content.
        QString Why = Translate("The locker was kept, because the existing item does not hold everything in it:");
        QStringList NotHeld = FindNotHeld(Staging.StagedFolder(), Staging.RootName(), Place.Parent, Place.Name, false,
                                          Shown, Callbacks.Cancel);
        if (NotHeld.isEmpty() && !Cancelled(Callbacks)) {
            Why =
                Translate("The locker was kept, because these files of the existing item differ from the ones in it:");
            NotHeld = FindNotHeld(Staging.StagedFolder(), Staging.RootName(), Place.Parent, Place.Name, true, Shown,
                                  Callbacks.Cancel);
        }
        if (Cancelled(Callbacks))
            return Failed(TOutcome::Cancelled, Translate("Operation cancelled by user."));
        if (!NotHeld.isEmpty())
            return Failed(TOutcome::Exists, Why + QLatin1String(CrLf) + NotHeld.join(QLatin1String(CrLf)));
        TWorkflowResult Done = Finished(Place.Path);
        Done.Skipped = true;
        return Done;
    };
}

// The item the user chose to replace, still the one they were asked about, moved to the desktop's
// Trash, where its file manager can put it back. Its place in the Trash; nothing where the file
// system has no Trash.
std::optional<QString> MoveToTrash(const TListedItem& Place, const TFileIdentity& Existing) {
    struct stat St;
    if (!Place.Parent.StatChild(Place.Name, St) || IdentityOf(St) != Existing)
        throw EKelvarnError(Translate("The item changed after you chose to replace it; nothing was replaced.") +
                            QLatin1String(CrLf) + Place.Path);
    return Fs::MoveToTrash(Place.Path);
}

// Restore: under its name, never over anything. When the user chose to replace the item there,
// that one goes to the Trash first, and comes back from it if the new one cannot take its name;
// without a Trash, the two change places in one step and the old one is deleted, so that the name
// is never empty. Either way the locker is still there until the item is in place.
TPlaceItem IntoPlace(const TListedItem& Place, const std::optional<TFileIdentity>& Existing) {
    return [&Place, Existing](TLockerStaging& Staging) {
        if (!Existing) {
            Staging.MoveIntoPlace(Place.Name);
            return Finished(Place.Path);
        }
        TWorkflowResult Done = Finished(Place.Path);
        if (const std::optional<QString> InTrash = MoveToTrash(Place, *Existing)) {
            try {
                Staging.MoveIntoPlace(Place.Name);
            } catch (const EKelvarnError&) {
                // Back from the Trash, and its entry there gone with it.
                Fs::RenameNoReplace(*InTrash, Place.Path);
                QDir Trash = QFileInfo(*InTrash).dir();
                if (Trash.cdUp())
                    QFile::remove(Trash.filePath(QStringLiteral("info/") + QFileInfo(*InTrash).fileName() +
                                                 QStringLiteral(".trashinfo")));
                throw;
            }
            Done.Note = Translate("The item it replaced was moved to the Trash:") + QLatin1String(CrLf) + *InTrash;
        } else {
            Staging.ExchangeIntoPlace(Place.Name, *Existing);
            Done.Note = Translate("The item it replaced was deleted, as its file system has no Trash.");
        }
        return Done;
    };
}

// What the user chose when the item and its locker both exist; nothing when only the locker does.
std::optional<TConflictChoice> AskConflict(const TListedItem& Place, const TConflictPrompt& Prompt,
                                           TFileIdentity& Existing) {
    struct stat St;
    if (!Place.Parent.StatChild(Place.Name, St))
        return std::nullopt;
    Existing = IdentityOf(St);
    return Prompt ? Prompt(Place.Path) : TConflictChoice::Skip;
}

} // namespace

static TWorkflowResult RestoreItemUnguarded(const QString& Path, const QString& Password, bool StrongHide,
                                            const TConflictPrompt& Prompt, const TWorkflowCallbacks& Callbacks) {
    if (Password.isEmpty())
        return Failed(TOutcome::IoError, Translate("General password is not set."));
    const TListedItem Place = OpenListedItem(Path, Password);
    struct stat St;
    if (!Place.Parent.StatChild(Place.LockerName, St) || !S_ISREG(St.st_mode))
        return Failed(TOutcome::IoError, Translate("Locker file not found: ") + Place.LockerPath);
    TFileIdentity Existing;
    const std::optional<TConflictChoice> Choice = AskConflict(Place, Prompt, Existing);
    if (Choice == TConflictChoice::Skip) {
        TWorkflowResult Skipped = Finished();
        Skipped.Skipped = true;
        return Skipped;
    }
    const TPlaceItem Placing = Choice == TConflictChoice::KeepItem
                                   ? FoundInPlace(Place, Callbacks)
                                   : IntoPlace(Place, Choice ? std::optional(Existing) : std::nullopt);
    return UnpackThenDropLocker(Place.Parent, Place.LockerName, Password, Callbacks, StrongHide, Placing);
}

static TWorkflowResult ImportLockerUnguarded(const QString& LockerPath, const QString& Secret,
                                             const TWorkflowCallbacks& Callbacks) {
    const TItemPlace Place = OpenPlace(LockerPath);
    SettleLeftoversIn(Place.Parent, Secret);
    TWorkflowResult Done = UnpackThenDropLocker(
        Place.Parent, Place.Name, Secret, Callbacks, std::nullopt, [&Place](TLockerStaging& Staging) {
            // The item comes back under the name it was packed with, which a renamed locker no longer shows.
            const QString Restored = Place.Parent.ChildPath(Staging.RootName());
            struct stat St;
            if (Place.Parent.StatChild(Staging.RootName(), St))
                return Failed(TOutcome::Exists,
                              Translate("Nothing was imported, because this item already exists beside the locker "
                                        "file:") +
                                  QLatin1String(CrLf) + Restored);
            Staging.MoveIntoPlace();
            return Finished(Restored);
        });
    if (!Done.Ok() && Done.Text.isEmpty())
        Done.Text = Translate("Failed to import locker file.");
    return Done;
}

TWorkflowResult RestoreItem(const QString& Path, const QString& Password, bool StrongHide,
                            const TConflictPrompt& Prompt, const TWorkflowCallbacks& Callbacks) {
    return GuardedWork([&] { return RestoreItemUnguarded(Path, Password, StrongHide, Prompt, Callbacks); });
}

TWorkflowResult ImportLocker(const QString& LockerPath, const QString& Secret, const TWorkflowCallbacks& Callbacks) {
    return GuardedWork([&] { return ImportLockerUnguarded(LockerPath, Secret, Callbacks); });
}
