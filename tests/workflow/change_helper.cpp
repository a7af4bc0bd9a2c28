// Runs a change of password over ROOT/Alpha, ROOT/Beta and ROOT/Gamma and ends abruptly at the
// Nth time a named step is reached, as a crash would there. The new password is "stored" as the
// settings would store it: ROOT/stored, replaced whole in one rename.
// Usage: change_helper ROOT OLD NEW STEP N; status 9 when it ended at the step, 0 when the change
// ran to its end.
#include "platform/PlatformDirHandle.h"
#include "workflow/uWorkflow.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 6)
        return 2;
    QCoreApplication App(argc, argv);
    const QString Root = QString::fromLocal8Bit(argv[1]);
    const QByteArray Step = argv[4];
    const int Nth = QByteArray(argv[5]).toInt();
    int Seen = 0;
    SetFileStepHookForTest([&](const char* At, const QString&) {
        if (Step == At && ++Seen == Nth)
            ::_exit(9);
    });
    TPasswordChangeHooks Hooks;
    Hooks.StorePassword = [&Root](const QString& Password) {
        QSaveFile File(Root + QStringLiteral("/stored"));
        if (!File.open(QIODevice::WriteOnly) || File.write(Password.toUtf8()) < 0 || !File.commit())
            throw std::runtime_error("cannot store the password");
        const int Dir = ::open(QFile::encodeName(Root).constData(), O_RDONLY | O_DIRECTORY);
        ::fsync(Dir);
        ::close(Dir);
    };
    QStringList Paths;
    for (const char* Name : {"Alpha", "Beta", "Gamma"})
        Paths.append(Root + QLatin1Char('/') + QLatin1String(Name));
    const TPasswordChangeResult Result =
        ChangeLockersPassword(Paths, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), false, Hooks);
    return Result.Changed && Result.LeftVisible.isEmpty() ? 0 : 1;
}
