// Hides or restores one path in a process of its own, for the transaction tests: ends abruptly at
// a named step, as a crash would there, so that the tests can look at what the next operation makes
// of it; or, with "meet:" before the step's name, says "at" on its output when it gets there and
// goes on only when a line comes on its input, so that a test can hold two operations at the same
// step. A process of its own, so that no test process forks while other threads run.
// Usage: transaction_helper PATH PASSWORD STEP [hide|restore]. Status 9 when it ended at STEP, 0 when
// the operation was done without a warning, else 1 with the text on its error output.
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
    const bool Restore = argc == 5 && QByteArray(argv[4]) == "restore";
    SetFileStepHookForTest([&Step, Meet](const char* At, const QString&) {
        if (Step != At)
            return;
        if (!Meet)
            ::_exit(9);
        std::fputs("at\n", stdout);
        std::fflush(stdout);
        char Line[16];
        (void)std::fgets(Line, sizeof Line, stdin);
    });
    const QString Path = QString::fromLocal8Bit(argv[1]);
    const QString Password = QString::fromLocal8Bit(argv[2]);
    const TWorkflowResult Result =
        Restore ? RestoreItem(Path, Password, false, nullptr) : HideItem(Path, Password, false);
    if (Result.Ok() && Result.Warning.isEmpty())
        return 0;
    std::fputs(qPrintable(Result.Text + Result.Warning), stderr);
    return 1;
}
