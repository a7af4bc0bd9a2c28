// The application's recovery key: carried by the lockers the window makes, put into the lockers it
// made before, and checked with every listed locker on demand.
#include "workflow/uWorkflow.h"

#include "crypto/uSecurityUtils.h"
#include "platform/KelvarnError.h"
#include "translation/translation.h"
#include "workflow/WorkflowTree.h"

#include <QFile>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QMutex KeyLock;
// Kept as the canonical code, so that every locker's slot is derived from the same text.
QString KeyForNewLockers;

} // namespace

void SetRecoveryKeyForNewLockers(const QString& Key) {
    const QMutexLocker Locked(&KeyLock);
    KeyForNewLockers = Key.isEmpty() ? QString() : CanonicalRecoveryCode(Key).value_or(QString());
}

QString RecoveryKeyForNewLockers() {
    const QMutexLocker Locked(&KeyLock);
    return KeyForNewLockers;
}

TWorkflowResult PutRecoveryKey(const QString& Path, const QString& Password, const QString& Key,
                               const TWorkflowCallbacks& Callbacks) {
    const TWorkflowResult Result = GuardedWork([&] {
        const TItemPlace Place = OpenPlace(Path + QLatin1String(LockerSuffix));
        // Never through a link, and only a regular file: the slot is written where the name leads now.
        const int Fd = ::openat(Place.Parent.Fd(), QFile::encodeName(Place.Name).constData(),
                                O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (Fd < 0) {
            if (errno == ENOENT)
                return Failed(TOutcome::IoError, Translate("Locker file not found: ") + Place.Path);
            throw EKelvarnError(QStringLiteral("Cannot open file \"%1\". %2").arg(Place.Path, SystemErrorText(errno)));
        }
        TFileStream Locker(Fd, Place.Path, TFileStream::TMode::OpenReadWrite);
        const TLockerResult Written = ReplaceRecoverySlot(Locker, Password, Key, Callbacks.Progress, Callbacks.Cancel);
        if (!Written.Success)
            return Failed(Written.WrongSecret ? TOutcome::WrongSecret : TOutcome::Damaged,
                          WithItem(Written.MessageText, Place.Path));
        return Finished(Path);
    });
    if (!Result.Ok() && Cancelled(Callbacks))
        return Failed(TOutcome::Cancelled, Translate("Operation cancelled by user."));
    return Result;
}

TLockerCheck CheckLocker(const QString& Path, const QString& Password, const QString& Key,
                         const TWorkflowCallbacks& Callbacks) {
    TLockerCheck Check;
    try {
        const TItemPlace Place = OpenPlace(Path);
        const QString LockerName = Place.Name + QLatin1String(LockerSuffix);
        struct stat St;
        const bool HasItem = Place.Parent.StatChild(Place.Name, St);
        if (!Place.Parent.StatChild(LockerName, St)) {
            Check.Verdict = HasItem ? TLockerVerdict::OriginalInPlainView : TLockerVerdict::Missing;
            Check.Text = Translate("Locker file not found: ") + Place.Parent.ChildPath(LockerName);
            return Check;
        }
        const std::unique_ptr<TFileStream> Stream = Place.Parent.OpenFileForReading(LockerName);
        const TLockerProbe Probe = ProbeLocker(*Stream, Password, Key, Callbacks.Progress, Callbacks.Cancel);
        Check.KeyOpens = Probe.CodeOpens;
        Check.Text = Probe.Message;
        if (HasItem)
            Check.Verdict = TLockerVerdict::OriginalInPlainView;
        else
            Check.Verdict = Probe.PasswordOpens ? TLockerVerdict::Sound : TLockerVerdict::DamagedOrWrongPassword;
    } catch (const std::exception& Error) {
        Check.Cancelled = Cancelled(Callbacks);
        Check.Verdict = TLockerVerdict::DamagedOrWrongPassword;
        // What cannot be read to its end opens with no secret.
        if (!Key.isEmpty() && !Check.Cancelled)
            Check.KeyOpens = false;
        Check.Text = ErrorTextOf(Error);
    }
    return Check;
}
