// A locker's secrets checked in one read, its recovery slot rewritten in place, and the name it
// claims read from its first bytes: what a recovery key and an early refusal need from the format.
#include "locker/uLockerReading.h"
#include "platform/PlatformDirHandle.h"
#include "platform/PlatformThreads.h"

#include <cerrno>
#include <unistd.h>

using namespace LockerReading;

namespace {

// A slot's master key for Secret, or an empty array when the slot's parameters cannot be used.
QByteArray TryUnwrap(const TLockerSlot& Slot, const QString& Secret) {
    if (Slot.Iterations > LockerFormat::MaxIterations)
        return QByteArray();
    try {
        return UnwrapSlot(Slot, Secret);
    } catch (const EKelvarnError&) {
        return QByteArray();
    }
}

} // namespace

TLockerProbe ProbeLocker(TFileStream& Stream, const QString& Password, const QString& Code,
                         const TLockerProgressProc& Progress, const TLockerCancelFunc& Cancel, QByteArray* Master) {
    TLockerProbe Probe;
    const TLockerHeader Header = ReadHeader(Stream);
    // The recovery slot was derived from the code's canonical form, whatever case or grouping is typed.
    const TSecretText Canonical(CanonicalRecoveryCode(Code).value_or(Code));
    TSecretBytes ByPassword;
    TSecretBytes ByCode;
    RunSideBySide([&] { ByPassword.Value = TryUnwrap(Header.Password, Password); },
                  [&] {
                      if (!Code.isEmpty())
                          ByCode.Value = TryUnwrap(Header.Recovery, Canonical.Value);
                  });
    const bool Same = !ByPassword.Value.isEmpty() && ByPassword.Value == ByCode.Value;
    const QByteArray* Lead = !ByPassword.Value.isEmpty() ? &ByPassword.Value : &ByCode.Value;
    const QByteArray* Other = !Same && !ByCode.Value.isEmpty() && Lead != &ByCode.Value ? &ByCode.Value : nullptr;
    if (Lead->isEmpty()) {
        Probe.Message = Header.Password.Iterations > LockerFormat::MaxIterations
                            ? Translate("Unsupported key derivation cost.")
                            : Translate("Invalid password or recovery code.");
        if (!Code.isEmpty())
            Probe.CodeOpens = false;
        return Probe;
    }
    CheckCancelled(Cancel);
    TProgressThrottle Throttle(Progress);
    const QString Name = Stream.FileName();
    TAuthenticatedPass Pass(Stream, Header, *Lead, PassCapacity(Header.Length), Other);
    const QString Problem = StructureProblem(Pass.Reader());
    const bool Authentic = Pass.Finish([&](int64_t Read) {
        CheckCancelled(Cancel);
        Throttle.Report(Name, Read, Header.Length);
    });
    const bool LeadIsPassword = Lead == &ByPassword.Value;
    Probe.PasswordOpens = LeadIsPassword && Authentic && Problem.isEmpty();
    if (!Code.isEmpty())
        // The payload's first fields are read under the lead key only; for the other, the MAC decides.
        Probe.CodeOpens = LeadIsPassword ? (Same && Authentic && Problem.isEmpty()) || (Other && Pass.OtherAuthentic())
                                         : Authentic && Problem.isEmpty();
    if (!Authentic && !(Other && Pass.OtherAuthentic()))
        Probe.Message = Translate("Locker verification failed (MAC mismatch).");
    else if (!Problem.isEmpty())
        Probe.Message = Problem;
    if (Master && Probe.PasswordOpens)
        *Master = ByPassword.Value;
    return Probe;
}

TLockerResult ReplaceRecoverySlot(TFileStream& Locker, const QString& Password, const QString& Code,
                                  const TLockerProgressProc& Progress, const TLockerCancelFunc& Cancel) {
    TLockerResult Result;
    const std::optional<QString> Canonical = CanonicalRecoveryCode(Code);
    if (!Canonical) {
        Result.MessageText = Translate("Invalid password or recovery code.");
        return Result;
    }
    TSecretBytes Master;
    const TLockerProbe Probe = ProbeLocker(Locker, Password, QString(), Progress, Cancel, &Master.Value);
    if (!Probe.PasswordOpens) {
        // A wrong password and a changed locker look alike, as they do to extraction.
        Result.MessageText = Translate("Invalid password or recovery code.");
        Result.WrongSecret = true;
        return Result;
    }
    CheckCancelled(Cancel);
    // Only the recovery slot's bytes are written: whatever a crash leaves of them, the password
    // slot, the nonce and the payload are as they were, so the password still opens the locker.
    Locker.Seek(0);
    const TLockerHeader Header = ReadHeader(Locker);
    const TLockerSlot Slot =
        WrapMasterKey(Master.Value, *Canonical, RandomBytes(LockerFormat::SaltSize), LockerFormat::Iterations);
    const QByteArray Bytes = EncodeLockerHeader(Header.Password, Slot, Header.Nonce)
                                 .mid(LockerFormat::RecoverySlotOffset, LockerFormat::SlotSize);
    RunFileStepHook("Recovery:write", Locker.FileName());
    for (qsizetype Done = 0; Done < Bytes.size();) {
        const ssize_t Put =
            ::pwrite(Locker.Handle(), Bytes.constData() + Done, static_cast<size_t>(Bytes.size() - Done),
                     static_cast<off_t>(LockerFormat::RecoverySlotOffset + Done));
        if (Put < 0 && errno == EINTR)
            continue;
        if (Put <= 0)
            throw EKelvarnError(
                QStringLiteral("Stream write error. %1").arg(SystemErrorText(Put < 0 ? errno : ENOSPC)));
        Done += Put;
    }
    if (::fdatasync(Locker.Handle()) != 0)
        throw EKelvarnError(QStringLiteral("Stream write error. %1").arg(SystemErrorText(errno)));
    RunFileStepHook("Recovery:written", Locker.FileName());
    // Read back from the file, not from what was meant to be written.
    Locker.Seek(0);
    const TLockerHeader Written = ReadHeader(Locker);
    if (TryUnwrap(Written.Recovery, *Canonical) != Master.Value) {
        Result.MessageText = Translate("The recovery key could not be written into the locker.");
        return Result;
    }
    Result.Success = true;
    return Result;
}

QString PeekLockerRootName(TFileStream& Stream, const QString& Secret) {
    const TLockerHeader Header = ReadHeader(Stream);
    const TSecretText Canonical(CanonicalRecoveryCode(Secret).value_or(Secret));
    TSecretBytes Masters[2];
    RunSideBySide([&] { Masters[0].Value = TryUnwrap(Header.Password, Secret); },
                  [&] { Masters[1].Value = TryUnwrap(Header.Recovery, Canonical.Value); });
    for (const TSecretBytes& Master : Masters) {
        QString Name;
        if (!Master.Value.isEmpty() && PreludeLooksSound(Stream, Header, Master.Value, &Name))
            return Name;
    }
    return QString();
}
