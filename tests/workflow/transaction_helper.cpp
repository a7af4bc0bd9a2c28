// Runs one hide or restore and stops at a named step, as a crash or a slow process would there: the
// transaction tests then look at what another process or the next operation makes of it. A process
// of its own, so that no test process forks while other threads run.
// Usage: transaction_helper PATH PASSWORD STEP [MODE]. MODE "kill" (the default) ends the hide
// abruptly at STEP with status 9; "pause-hide" and "pause-restore" print "at STEP" at STEP and wait
// for a line on standard input before going on, then end with 0 when the operation succeeded; the
// line "kill" makes it end with 9 at the next step instead.
#include "platform/PlatformDirHandle.h"
#include "workflow/uWorkflow.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5)
        return 2;
    QCoreApplication App(argc, argv);
    const QByteArray Step = argv[3];
    const QByteArray Mode = argc == 5 ? QByteArray(argv[4]) : QByteArray("kill");
    const bool Pause = Mode.startsWith("pause-");
    bool Paused = false;
    bool KillNext = false;
    SetFileStepHookForTest([&](const char* At, const QString&) {
        if (KillNext)
            ::_exit(9);
        if (Step != At)
            return;
        if (!Pause)
            ::_exit(9);
        if (Paused)
            return;
        Paused = true;
        std::printf("at %s\n", At);
        std::fflush(stdout);
        char Line[16];
        if (!std::fgets(Line, sizeof Line, stdin))
            ::_exit(8);
        KillNext = QByteArray(Line).startsWith("kill");
    });
    const QString Path = QString::fromLocal8Bit(argv[1]);
    const QString Password = QString::fromLocal8Bit(argv[2]);
    const TWorkflowResult Result =
        Mode == "pause-restore" ? RestoreItem(Path, Password, false, nullptr) : HideItem(Path, Password, false);
    if (!Result.Ok())
        std::fprintf(stderr, "%s\n", qPrintable(Result.Text));
    return Result.Ok() ? 0 : 1;
}
