// Hides or restores one path in a process of its own, for the transaction tests, and stops at a
// named step as a crash or a slow process would there: the tests then look at what another process
// or the next operation makes of it. A process of its own, so that no test process forks while
// other threads run.
// Usage: transaction_helper PATH PASSWORD STEP [MODE]. MODE is hide (the default), restore or
// recovery-key (which puts the key read from standard input into PATH's locker), which end abruptly
// at STEP with status 9; or pause-hide or pause-restore, which print "at STEP" the first
// time STEP is reached and go on when a line comes on standard input (the line "kill" makes them end
// with 9 at the next step instead). With "meet:" before the step's name, every time it is reached
// the helper prints "at" and waits for a line, so that a test can hold two operations at one step.
// Otherwise the status is 0 when the operation was done without a warning, else 1 with the text on
// its error output.
#include "platform/PlatformDirHandle.h"
#include "workflow/uWorkflow.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5)
        return 2;
    QCoreApplication App(argc, argv);
    QByteArray Step = argv[3];
    const bool Meet = Step.startsWith("meet:");
    if (Meet)
        Step.remove(0, 5);
    const QByteArray Mode = argc == 5 ? QByteArray(argv[4]) : QByteArray("hide");
    const bool Restore = Mode.endsWith("restore");
    const bool Pause = Mode.startsWith("pause-");
    bool Paused = false;
    bool KillNext = false;
    SetFileStepHookForTest([&](const char* At, const QString&) {
        if (KillNext)
            ::_exit(9);
        if (Step != At)
            return;
        char Line[16];
        if (Meet) {
            std::fputs("at\n", stdout);
            std::fflush(stdout);
            (void)std::fgets(Line, sizeof Line, stdin);
            return;
        }
        if (!Pause)
            ::_exit(9);
        if (Paused)
            return;
        Paused = true;
        std::printf("at %s\n", At);
        std::fflush(stdout);
        if (!std::fgets(Line, sizeof Line, stdin))
            ::_exit(8);
        KillNext = QByteArray(Line).startsWith("kill");
    });
    const QString Path = QString::fromLocal8Bit(argv[1]);
    const QString Password = QString::fromLocal8Bit(argv[2]);
    TWorkflowResult Result;
    if (Mode == "recovery-key") {
        // The key comes on standard input, never in an argument.
        char Key[128] = {};
        if (!std::fgets(Key, sizeof Key, stdin))
            return 2;
        Result = PutRecoveryKey(Path, Password, QString::fromLatin1(Key).trimmed());
    } else {
        Result = Restore ? RestoreItem(Path, Password, false, nullptr) : HideItem(Path, Password, false);
    }
    if (Result.Ok() && Result.Warning.isEmpty())
        return 0;
    std::fputs(qPrintable(Result.Text + Result.Warning), stderr);
    return 1;
}
