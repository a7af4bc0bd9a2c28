// Sets up and inspects what the recovery-key desktop session needs, through the engine itself:
//   recovery_fixture hide PASSWORD ITEM...    hides each item and lists it in settings.dt
//   recovery_fixture opens SECRET LOCKER...   exit 0 when SECRET opens every locker (either slot)
//   recovery_fixture shut SECRET LOCKER...    exit 0 when SECRET opens none of them
// The secret is read as the first line of standard input when given as "-", so that a key never
// stands in the arguments of a process.
#include "locker/uLocker.h"
#include "platform/KelvarnError.h"
#include "settings/uSettings.h"
#include "workflow/uWorkflow.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    QStringList Args = App.arguments().mid(1);
    if (Args.size() < 3)
        return 2;
    const QString Command = Args.takeFirst();
    QString Secret = Args.takeFirst();
    if (Secret == QLatin1String("-"))
        Secret = QTextStream(stdin).readLine();
    if (Command == QLatin1String("hide")) {
        for (const QString& Item : Args) {
            const TWorkflowResult Result = HideItem(Item, Secret, false);
            if (!Result.Ok()) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(Item), qPrintable(Result.Text));
                return 1;
            }
        }
        GeneralPassword = Secret;
        PathList = Args;
        return SaveSettings() ? 0 : 1;
    }
    const bool WantOpen = Command == QLatin1String("opens");
    for (const QString& Locker : Args) {
        // The engine's reader, which tries the secret on both slots.
        // A locker the program is still writing cannot be opened: that is an answer of "not yet".
        const QTemporaryDir Out;
        TLockerResult Result;
        try {
            Result = ExtractLocker(Locker, Out.path(), Secret);
        } catch (const std::exception& Error) {
            Result.MessageText = ErrorTextOf(Error);
            if (!WantOpen)
                return 1;
        }
        if (Result.Success != WantOpen) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(Locker), WantOpen ? qPrintable(Result.MessageText) : "opens");
            return 1;
        }
    }
    return 0;
}
