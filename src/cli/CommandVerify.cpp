// kvlocker verify: a locker authenticated without writing anything.
#include "cli/CliCommands.h"
#include "cli/CliInterrupt.h"
#include "cli/ProgressBar.h"
#include "cli/SecretPrompt.h"
#include "crypto/uSecurityUtils.h"
#include "locker/uLocker.h"
#include "platform/KelvarnError.h"
#include "platform/PlatformFiles.h"

int RunVerify(const TCliArguments& Args) {
    const QString Locker = CleanCliPath(Args.Operands.at(0));
    if (!Fs::FileExists(Locker))
        return ReportFailure(QStringLiteral("Locker file does not exist."));
    TSecretText Password;
    try {
        Password.Value = AskSecret(Args.PasswordStdin, QStringLiteral("Password or recovery code: "), false);
    } catch (const EKelvarnError& E) {
        return ReportFailure(E.Message());
    }
    // The engine's check takes no cancel query, and there is nothing to clean up after it.
    InstallExitOnInterrupt();
    if (InterruptRequested())
        return ReportFailure(QStringLiteral("Operation cancelled by user."));
    TProgressBar Bar(QString{});
    Bar.Status(QStringLiteral("Checking the locker..."));
    // The secret is tried as the password and as a recovery code in the same read.
    TLockerProbe Probe;
    try {
        TFileStream Stream(Locker, TFileStream::TMode::OpenReadShared);
        Probe = ProbeLocker(Stream, Password.Value, Password.Value);
    } catch (const std::exception& E) {
        Bar.Finish();
        return ReportFileFailure(Locker, ErrorTextOf(E));
    }
    Bar.Finish();
    if (Probe.PasswordOpens) {
        PrintErr(QStringLiteral("Locker verified: the password opens it and its contents are authentic."));
        return ExitSuccess;
    }
    if (Probe.CodeOpens.value_or(false)) {
        PrintErr(QStringLiteral("Locker verified: the recovery code opens it and its contents are authentic."));
        return ExitSuccess;
    }
    return ReportFileFailure(Locker, Probe.Message +
                                         QStringLiteral(" The locker is damaged, or this secret does not open it."));
}
