// A change of password over every hidden item: unpacked with the old password, hidden again with the
// new one, all or nothing. Its own file: it is the one transaction that spans many items, and it
// keeps a journal record of its own so that a crash never leaves what it unpacked in plain view.
#include "workflow/uWorkflow.h"

#include "platform/KelvarnError.h"
#include "platform/PlatformDirHandle.h"
#include "platform/PlatformJournal.h"
#include "translation/translation.h"
#include "workflow/WorkflowTree.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char RecordName[] = "password-change";

// The record of a change under way: its phase and the items it is unpacking or has unpacked, one
// hex-encoded path a line; never a password. Replaced whole, flushed, in one rename.
class TChangeRecord {
public:
    static QString Path() { return TJournalEntry::FolderPath() + QLatin1Char('/') + QLatin1String(RecordName); }

    static void Write(bool Hiding, const QStringList& Items) {
        QByteArray Text = Hiding ? "phase hiding\n" : "phase unpacking\n";
        for (const QString& Item : Items)
            Text += "item " + QFile::encodeName(Item).toHex() + '\n';
        const QString Final = Path();
        const QString Temporary = Final + QStringLiteral(".new");
        const QByteArray TemporaryName = QFile::encodeName(Temporary);
        ::unlink(TemporaryName.constData());
        const int Fd = ::open(TemporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool Written = Fd >= 0;
        for (qsizetype Done = 0; Written && Done < Text.size();) {
            const ssize_t Got = ::write(Fd, Text.constData() + Done, static_cast<size_t>(Text.size() - Done));
            if (Got < 0 && errno == EINTR)
                continue;
            Written = Got > 0;
            Done += Got > 0 ? Got : 0;
        }
        Written = Written && ::fsync(Fd) == 0;
        const int Saved = errno;
        if (Fd >= 0)
            ::close(Fd);
        if (!Written || ::rename(TemporaryName.constData(), QFile::encodeName(Final).constData()) != 0) {
            const int Failed = Written ? errno : Saved;
            ::unlink(TemporaryName.constData());
            throw EKelvarnError(
                QStringLiteral("Cannot write the journal \"%1\". %2").arg(Final, SystemErrorText(Failed)));
        }
        TDirHandle::Open(TJournalEntry::FolderPath()).Sync();
    }

    // False when no change is recorded.
    static bool Read(bool& Hiding, QStringList& Items) {
        QFile File(Path());
        if (!File.open(QIODevice::ReadOnly))
            return false;
        Hiding = false;
        Items.clear();
        for (const QByteArray& Line : File.readAll().split('\n')) {
            if (Line == "phase hiding")
                Hiding = true;
            else if (Line.startsWith("item "))
                Items.append(QFile::decodeName(QByteArray::fromHex(Line.mid(5))));
        }
        return true;
    }

    static void Remove() {
        ::unlink(QFile::encodeName(Path()).constData());
        try {
            TDirHandle::Open(TJournalEntry::FolderPath()).Sync();
        } catch (const EKelvarnError&) {
            // At worst the next start finds every item hidden already.
        }
    }
};

// Hides Path again, never to be stopped: an item left unpacked would stay in plain view. Empty
// when it is hidden, else why not.
QString HideAgain(const QString& Path, const QString& Password, bool StrongHide, const TLockerProgressProc& Progress) {
    const TWorkflowResult Result = HideItem(Path, Password, StrongHide, {Progress, nullptr});
    return Result.Ok() ? QString() : Result.Text;
}

bool LockerExists(const QString& Path) {
    struct stat St;
    return ::lstat(QFile::encodeName(Path + QLatin1String(LockerSuffix)).constData(), &St) == 0 && S_ISREG(St.st_mode);
}

bool ItemExists(const QString& Path) {
    struct stat St;
    return ::lstat(QFile::encodeName(Path).constData(), &St) == 0;
}

} // namespace

TPasswordChangeResult ChangeLockersPassword(const QStringList& Paths, const QString& Old, const QString& New,
                                            bool StrongHide, const TPasswordChangeHooks& Hooks) {
    TPasswordChangeResult Result;
    int Operation = 0;
    auto Starting = [&](const QString& Path) {
        ++Operation;
        if (Hooks.Starting)
            Hooks.Starting(Operation, Path);
    };
    QStringList Unpacked;
    QStringList Recorded;
    const TWorkflowCallbacks Unpacking{Hooks.Progress, Hooks.Cancel};
    try {
        TChangeRecord::Write(false, Recorded);
        for (const QString& Path : Paths) {
            if (Hooks.Cancel && Hooks.Cancel()) {
                Result.Stopped = true;
                break;
            }
            Starting(Path);
            // Recorded before it is unpacked: a crash right after must still find it.
            Recorded.append(Path);
            TChangeRecord::Write(false, Recorded);
            RunFileStepHook("Change:unpack", Path);
            const TWorkflowResult Restored = RestoreItem(Path, Old, StrongHide, Hooks.Prompt, Unpacking);
            if (!Restored.Ok()) {
                Result.Stopped = Restored.Kind == TOutcome::Cancelled;
                Result.FailedPath = Path;
                Result.FailedText = Result.Stopped ? Translate("Operation cancelled by user.") : Restored.Text;
                break;
            }
            // Skipped at the conflict prompt, its locker is still under the old password: the change
            // cannot go on without leaving it behind.
            if (Restored.Skipped && LockerExists(Path)) {
                Result.FailedPath = Path;
                Result.Skipped = true;
                break;
            }
            Unpacked.append(Path);
        }
        if (Result.FailedPath.isEmpty() && !Result.Stopped) {
            RunFileStepHook("Change:store", QString());
            Hooks.StorePassword(New);
            Result.Changed = true;
        }
    } catch (const std::exception& Error) {
        Result.FailedText = ErrorTextOf(Error);
    }

    // Every item unpacked goes back into a locker: under the new password once the settings hold
    // it, else under the old one, as before.
    const QString& Password = Result.Changed ? New : Old;
    try {
        if (Result.Changed)
            TChangeRecord::Write(true, Unpacked);
    } catch (const EKelvarnError&) {
        // The unpacking record still names every item, and the settings name the password.
    }
    if (Hooks.HidingAgain)
        Hooks.HidingAgain();
    for (const QString& Path : Unpacked) {
        Starting(Path);
        RunFileStepHook("Change:hide", Path);
        const QString Why = HideAgain(Path, Password, StrongHide, Hooks.Progress);
        if (!Why.isEmpty())
            Result.LeftVisible.append(Path + QLatin1String(CrLf) + Why);
    }
    TChangeRecord::Remove();
    return Result;
}

TPasswordChangeRecovery FinishPasswordChange(const QString& Password, bool StrongHide,
                                             const TWorkflowCallbacks& Callbacks) {
    TPasswordChangeRecovery Recovery;
    QStringList Items;
    try {
        Recovery.Found = TChangeRecord::Read(Recovery.WhileHiding, Items);
    } catch (const EKelvarnError&) {
    }
    if (!Recovery.Found)
        return Recovery;
    for (const QString& Path : Items) {
        const qsizetype Slash = Path.lastIndexOf(QLatin1Char('/'));
        // What the operation itself left in the folder first: an item set aside comes back, or goes
        // once its locker verifies.
        SettleLeftovers(Slash <= 0 ? QStringLiteral("/") : Path.left(Slash), Password);
        if (!ItemExists(Path))
            continue; // still in its locker
        if (LockerExists(Path)) {
            // Unpacked, but its locker not yet deleted: the locker goes only when the item holds
            // everything in it.
            const TWorkflowResult Kept = RestoreItem(
                Path, Password, StrongHide, [](const QString&) { return TConflictChoice::KeepItem; }, Callbacks);
            if (!Kept.Ok() || LockerExists(Path)) {
                Recovery.LeftVisible.append(Path + QLatin1String(CrLf) + Kept.Text);
                continue;
            }
        }
        const QString Why = HideAgain(Path, Password, StrongHide, Callbacks.Progress);
        if (Why.isEmpty())
            Recovery.HiddenAgain.append(Path);
        else
            Recovery.LeftVisible.append(Path + QLatin1String(CrLf) + Why);
    }
    TChangeRecord::Remove();
    return Recovery;
}
