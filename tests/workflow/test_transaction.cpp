// Hide and restore against late writers, neighbours and crashes at each named step.
#include "TestFiles.h"
#include "locker/uLocker.h"
#include "platform/KelvarnError.h"
#include "platform/PlatformDirHandle.h"
#include "platform/PlatformJournal.h"
#include "workflow/uWorkflow.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The hide and restore transaction under a hostile neighbour, late writers and kills: nothing
// outside the locker is ever deleted, no other locker is removed, and the data stays whole.

namespace {

const QString Password = QStringLiteral("transaction pw");

bool Exchange(const QString& A, const QString& B) {
    return ::syscall(SYS_renameat2, AT_FDCWD, Enc(A).constData(), AT_FDCWD, Enc(B).constData(), RENAME_EXCHANGE) == 0;
}

// Sets or clears the immutable flag; false where the file system has none.
bool SetImmutable(const QString& Path, bool On) {
    const int Fd = ::open(Enc(Path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0)
        return false;
    int Flags = 0;
    bool Done = ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0;
    if (Done) {
        Flags = On ? (Flags | FS_IMMUTABLE_FL) : (Flags & ~FS_IMMUTABLE_FL);
        Done = ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags) == 0;
    }
    ::close(Fd);
    return Done;
}

// Runs Action in a child process, as another user when Uid >= 0; true when it succeeded.
bool AsNeighbour(int Uid, const std::function<bool()>& Action) {
    const pid_t Child = ::fork();
    if (Child == 0) {
        if (Uid >= 0 && (::setgid(static_cast<gid_t>(Uid)) != 0 || ::setuid(static_cast<uid_t>(Uid)) != 0))
            ::_exit(3);
        ::_exit(Action() ? 0 : 1);
    }
    int Status = 0;
    return ::waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// A helper process paused at a step of a hide or a restore, until Resume.
class TPausedHelper {
public:
    TPausedHelper(const QString& Path, const QByteArray& Step, const char* Mode) {
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QStringLiteral(KELVARN_TRANSACTION_HELPER),
                       {Path, Password, QString::fromLatin1(Step), QLatin1String(Mode)});
    }
    ~TPausedHelper() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }
    // True once it stands at its step.
    bool Paused() {
        while (!FProcess.canReadLine())
            if (!FProcess.waitForReadyRead(60000))
                return false;
        return FProcess.readLine().startsWith("at ");
    }
    // Lets it go on (Line "kill": it ends at its next step); its exit status.
    int Resume(const QByteArray& Line = "go") {
        FProcess.write(Line + '\n');
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(60000) || FProcess.exitStatus() != QProcess::NormalExit)
            return -1;
        return FProcess.exitCode();
    }

private:
    QProcess FProcess;
};

// The journal's records (their text), as clean-up sees them.
QStringList JournalRecords() {
    const QString Journal = TJournalEntry::FolderPath();
    QStringList Records;
    for (const QString& Name : QDir(Journal).entryList({QStringLiteral("*.rec")}, QDir::Files | QDir::Hidden))
        Records.append(QString::fromLatin1(ReadTestFile(Journal + QLatin1Char('/') + Name)));
    return Records;
}

// How many of them name a thing in Folder.
qsizetype RecordsNaming(const QString& Folder) {
    const QString Line = QStringLiteral("path ") + QString::fromLatin1(QFile::encodeName(Folder).toHex());
    qsizetype Count = 0;
    for (const QString& Record : JournalRecords())
        Count += Record.contains(Line + QLatin1Char('\n'));
    return Count;
}

// The names a folder's .hidden lists.
QSet<QString> ListedNames(const QString& Folder) {
    QSet<QString> Names;
    for (const QByteArray& Line : ReadTestFile(Folder + QStringLiteral("/.hidden")).split('\n'))
        if (!Line.isEmpty())
            Names.insert(QString::fromUtf8(Line));
    return Names;
}

// While it lives, the desktop has no Trash to give: its data folder cannot be made.
class TNoTrash {
public:
    explicit TNoTrash(const QString& Scratch) : FSaved(qgetenv("XDG_DATA_HOME")) {
        const QString Blocker = Scratch + QStringLiteral("/not-a-folder");
        WriteTestFile(Blocker, "x");
        qputenv("XDG_DATA_HOME", Enc(Blocker + QStringLiteral("/data")));
    }
    ~TNoTrash() { qputenv("XDG_DATA_HOME", FSaved); }

private:
    QByteArray FSaved;
};

QString PrivateEntry(const QString& Folder, const char* Kind) {
    return QDir(Folder)
        .entryList({QStringLiteral(".kvlocker-%1-*").arg(QLatin1String(Kind))},
                   QDir::AllEntries | QDir::Hidden | QDir::System)
        .value(0);
}

} // namespace

class TestTransaction : public QObject {
    Q_OBJECT

    QTemporaryDir FWork;
    QString FShared; // a folder others may write to (0777, no sticky bit)
    QString FBox;    // the item's folder, inside FShared
    QString FItem;
    QString FVictim; // the victim's own folder, outside
    QMap<QString, QString> FOriginal;

    QString At(const QString& Name) const { return FWork.path() + QLatin1Char('/') + Name; }

    void MakeFixture() {
        // What the last case left goes with its records, so that each case counts only its own.
        if (!FBox.isEmpty() && QFileInfo::exists(FBox))
            SettleLeftovers(FBox, Password);
        QDir(FWork.path()).removeRecursively();
        QDir().mkpath(FWork.path());
        FShared = At(QStringLiteral("shared"));
        FBox = FShared + QStringLiteral("/box");
        FItem = FBox + QStringLiteral("/Data");
        FVictim = At(QStringLiteral("home"));
        QVERIFY(WriteTestFile(FItem + QStringLiteral("/a.txt"), "alpha"));
        QVERIFY(WriteTestFile(FItem + QStringLiteral("/sub/b.bin"), QByteArray(70000, 'b')));
        QVERIFY(WriteTestFile(FItem + QStringLiteral("/sub/deeper/c.txt"), "gamma"));
        QVERIFY(WriteTestFile(FVictim + QStringLiteral("/Documents/only-copy.txt"), "precious"));
        QVERIFY(WriteTestFile(FVictim + QStringLiteral("/Documents.kvlocker"), "the victim's other locker"));
        QVERIFY(WriteTestFile(FVictim + QStringLiteral("/Data/mine.txt"), "the victim's own Data"));
        QVERIFY(::chmod(Enc(FShared).constData(), 0777) == 0);
        QVERIFY(::chmod(Enc(FBox).constData(), 0777) == 0);
        FOriginal = TreeSnapshot(FItem, false);
    }

    // DataAt: where the victim's own "Data" folder is now.
    bool VictimWhole(const QString& DataAt = QString()) const {
        return ReadTestFile(FVictim + QStringLiteral("/Documents/only-copy.txt")) == "precious" &&
               ReadTestFile(FVictim + QStringLiteral("/Documents.kvlocker")) == "the victim's other locker" &&
               ReadTestFile((DataAt.isEmpty() ? FVictim + QStringLiteral("/Data") : DataAt) +
                            QStringLiteral("/mine.txt")) == "the victim's own Data";
    }

    // The data is whole: under its name, or in a locker (wherever its folder now is) that holds it.
    bool DataWhole(const QString& Folder) {
        if (QFileInfo::exists(Folder + QStringLiteral("/Data")) &&
            TreeSnapshot(Folder + QStringLiteral("/Data"), false) == FOriginal)
            return true;
        QTemporaryDir Scratch;
        const TLockerResult Result = ExtractLocker(Folder + QStringLiteral("/Data.kvlocker"), Scratch.path(), Password);
        return Result.Success && TreeSnapshot(Scratch.path() + QStringLiteral("/Data"), false) == FOriginal;
    }

    // Hides the item in a process of its own that ends at Step; its exit status.
    int HideKilledAt(const QByteArray& Step) {
        QProcess Helper;
        Helper.setProcessChannelMode(QProcess::ForwardedChannels);
        Helper.start(QStringLiteral(KELVARN_TRANSACTION_HELPER), {FItem, Password, QString::fromLatin1(Step)});
        if (!Helper.waitForFinished(60000) || Helper.exitStatus() != QProcess::NormalExit)
            return -1;
        return Helper.exitCode();
    }

    // Runs Operation ("hide" or "restore") on each of Paths at once, each in a helper process held
    // at Step until every one has reached it or ended, so that each reads what it edits before any
    // writes it back. Where a lock keeps the others from the step, the one there goes on once they
    // have had a while to come. What went wrong, one line per helper; empty when each was done
    // without a warning.
    QStringList RunMeeting(const QStringList& Paths, const QByteArray& Step, const QString& Operation) {
        struct THelper {
            QProcess Process;
            bool Arrived = false;
        };
        std::vector<std::unique_ptr<THelper>> Helpers;
        QList<QProcess*> Waiting;
        qsizetype Settled = 0; // at the step, or ended without reaching it
        qsizetype Ended = 0;
        QEventLoop Loop;
        QTimer Patience;
        Patience.setSingleShot(true);
        Patience.setInterval(300);
        QTimer GiveUp;
        GiveUp.setSingleShot(true);
        GiveUp.setInterval(120000);
        auto Release = [&] {
            Patience.stop();
            for (QProcess* Process : std::as_const(Waiting))
                Process->write("go\n");
            Waiting.clear();
        };
        auto Settle = [&] {
            if (++Settled == Paths.size())
                Release();
            else
                Patience.start();
        };
        QObject::connect(&Patience, &QTimer::timeout, Release);
        QObject::connect(&GiveUp, &QTimer::timeout, [&] {
            for (const auto& Helper : Helpers)
                Helper->Process.kill();
        });
        for (const QString& Path : Paths) {
            Helpers.push_back(std::make_unique<THelper>());
            THelper* Helper = Helpers.back().get();
            QObject::connect(&Helper->Process, &QProcess::readyReadStandardOutput, [&, Helper] {
                if (!Helper->Arrived && Helper->Process.readAllStandardOutput().contains("at\n")) {
                    Helper->Arrived = true;
                    Waiting.append(&Helper->Process);
                    Settle();
                }
            });
            QObject::connect(&Helper->Process, &QProcess::finished, [&, Helper] {
                if (!Helper->Arrived)
                    Settle();
                if (++Ended == Paths.size())
                    Loop.quit();
            });
            Helper->Process.start(QStringLiteral(KELVARN_TRANSACTION_HELPER),
                                  {Path, Password, QStringLiteral("meet:") + QString::fromLatin1(Step), Operation});
            if (!Helper->Process.waitForStarted())
                return {QStringLiteral("the helper did not start: ") + Helper->Process.errorString()};
        }
        GiveUp.start();
        Loop.exec();
        QStringList Problems;
        for (qsizetype I = 0; I < Paths.size(); ++I) {
            QProcess& Process = Helpers[I]->Process;
            if (Process.exitStatus() != QProcess::NormalExit || Process.exitCode() != 0)
                Problems.append(Operation + QLatin1Char(' ') + Paths[I] + QStringLiteral(": ") +
                                QString::fromLocal8Bit(Process.readAllStandardError()));
        }
        return Problems;
    }

private slots:
    void cleanup() { SetFileStepHookForTest(nullptr); }

    // Twenty pairs of items in one folder, each pair hidden at the same moment by two processes,
    // then restored the same way: every locker is on the folder's .hidden once it is made, and off
    // it once it is gone. Unguarded, each of a pair would write back the list it read, without the
    // other's change, or find its new list replaced before it could check it.
    void concurrentEditsOfTheHiddenList() {
        MakeFixture();
        constexpr int Pairs = 20;
        QStringList Items;
        for (int I = 0; I < 2 * Pairs; ++I) {
            Items.append(FBox + QStringLiteral("/item%1.txt").arg(I, 2, 10, QLatin1Char('0')));
            QVERIFY(WriteTestFile(Items.last(), QByteArray::number(I)));
        }
        for (const bool Restore : {false, true}) {
            QStringList Problems;
            for (int I = 0; I < Pairs; ++I)
                Problems += RunMeeting(Items.mid(2 * I, 2), "EditHiddenList:replace",
                                       Restore ? QStringLiteral("restore") : QStringLiteral("hide"));
            const QSet<QString> Listed = ListedNames(FBox);
            QStringList Wrong;
            for (int I = 0; I < 2 * Pairs; ++I) {
                const QString Locker = QFileInfo(Items[I]).fileName() + QStringLiteral(".kvlocker");
                if (Listed.contains(Locker) == Restore)
                    Wrong.append(Locker);
                QCOMPARE(QFileInfo::exists(Items[I] + QStringLiteral(".kvlocker")), !Restore);
                if (Restore)
                    QCOMPARE(ReadTestFile(Items[I]), QByteArray::number(I));
            }
            // The lines first: a locker left off the list is in plain view.
            QVERIFY2(Wrong.isEmpty(),
                     qPrintable((Restore ? QStringLiteral("still listed: ") : QStringLiteral("not listed: ")) +
                                Wrong.join(QLatin1Char(' '))));
            QVERIFY2(Problems.isEmpty(), qPrintable(Problems.join(QLatin1Char('\n'))));
        }
    }

    // A neighbour puts a .hidden of their own in the folder, still naming the locker, or the list
    // cannot be written: that line is not worth failing for. The item is back whole, the locker
    // gone, the neighbour's list untouched, and a warning says what stayed.
    void hiddenListFaultOnlyWarns_data() {
        QTest::addColumn<QString>("Operation");
        QTest::addColumn<bool>("Neighbour");
        for (const char* Operation : {"restore", "keep item", "import"}) {
            QTest::addRow("%s, a neighbour's list", Operation) << QString::fromLatin1(Operation) << true;
            QTest::addRow("%s, the list cannot be written", Operation) << QString::fromLatin1(Operation) << false;
        }
    }
    void hiddenListFaultOnlyWarns() {
        QFETCH(QString, Operation);
        QFETCH(bool, Neighbour);
        const passwd* Nobody = ::getpwnam("nobody");
        if (Neighbour && (::geteuid() != 0 || !Nobody))
            QSKIP("needs root and a user nobody to act as a second user");
        MakeFixture();
        QVERIFY(::chmod(Enc(FWork.path()).constData(), 0755) == 0);
        QVERIFY(HideItem(FItem, Password, false).Ok());
        const QString Locker = FItem + QStringLiteral(".kvlocker");
        const QString List = FBox + QStringLiteral("/.hidden");
        QVERIFY(ListedNames(FBox).contains(QStringLiteral("Data.kvlocker")));
        if (Operation == QLatin1String("keep item"))
            QVERIFY(ExtractLocker(Locker, FBox, Password).Success); // the very same item, back beside it
        // Another name stays on the list, so that it is rewritten rather than removed.
        const QByteArray Theirs = "Data.kvlocker\nsomeone-else\n";
        if (Neighbour) {
            QVERIFY(AsNeighbour(static_cast<int>(Nobody->pw_uid), [&] {
                const QString Own = FBox + QStringLiteral("/their-list");
                return WriteTestFile(Own, Theirs) && ::rename(Enc(Own).constData(), Enc(List).constData()) == 0;
            }));
        } else {
            QVERIFY(WriteTestFile(List, Theirs));
            SetFileStepHookForTest([](const char* Step, const QString& Path) {
                if (QByteArray(Step) == "EditHiddenList:replace")
                    throw EKelvarnError(QStringLiteral("Cannot write \"%1\". No space left on device.").arg(Path));
            });
        }
        struct stat Before;
        QVERIFY(::lstat(Enc(List).constData(), &Before) == 0);

        TWorkflowResult Result;
        if (Operation == QLatin1String("import"))
            Result = ImportLocker(Locker, Password);
        else
            Result = RestoreItem(FItem, Password, false, [&](const QString&) {
                return Operation == QLatin1String("keep item") ? TConflictChoice::KeepItem : TConflictChoice::Skip;
            });
        SetFileStepHookForTest(nullptr);

        QVERIFY2(Result.Ok(), qPrintable(Result.Text));
        QVERIFY2(Result.Warning.contains(Locker), qPrintable(Result.Warning));
        QVERIFY2(Result.Warning.contains(List), qPrintable(Result.Warning));
        QCOMPARE(TreeSnapshot(FItem, false), FOriginal);
        QVERIFY(!QFileInfo::exists(Locker));
        struct stat After;
        QVERIFY(::lstat(Enc(List).constData(), &After) == 0);
        QCOMPARE(After.st_ino, Before.st_ino);
        QCOMPARE(After.st_uid, Before.st_uid);
        QCOMPARE(ReadTestFile(List), Theirs);
        QVERIFY(PrivateEntry(FBox, "staging").isEmpty());
    }

    // Conflict "No" deletes the locker only when the item already there holds each of its files
    // byte for byte; anything else keeps both, names the files (ten at most), and leaves the item
    // as it is and the locker hidden as it was.
    void keepItemComparesContent_data() {
        QTest::addColumn<QString>("Item");
        QTest::addColumn<QString>("Change");
        QTest::addColumn<bool>("Kept");
        QTest::addColumn<QStringList>("Named");
        QTest::addColumn<int>("Listed");
        const QStringList None;
        QTest::newRow("the same content") << "Data"
                                          << "none" << false << None << 0;
        QTest::newRow("an extra file in the item") << "Data"
                                                   << "extra" << false << None << 0;
        QTest::newRow("an older text of the same size")
            << "Data"
            << "older c.txt" << true << QStringList{"sub/deeper/c.txt"} << 1;
        QTest::newRow("a byte past the first MiB") << "Data"
                                                   << "big.bin" << true << QStringList{"big.bin"} << 1;
        QTest::newRow("twelve files differ") << "Data"
                                             << "many" << true << None << 10;
        QTest::newRow("a missing file") << "Data"
                                        << "missing a.txt" << true << QStringList{"a.txt"} << 1;
        QTest::newRow("a link to the same content") << "Data"
                                                    << "link a.txt" << true << QStringList{"a.txt"} << 1;
        QTest::newRow("a single file of the same size") << "note.txt"
                                                        << "older note" << true << QStringList{""} << 1;
        QTest::newRow("a single file, the same") << "note.txt"
                                                 << "none" << false << None << 0;
    }
    void keepItemComparesContent() {
        QFETCH(QString, Item);
        QFETCH(QString, Change);
        QFETCH(bool, Kept);
        QFETCH(QStringList, Named);
        QFETCH(int, Listed);
        MakeFixture();
        QByteArray Big(3 * (1 << 20) / 2 + 3, Qt::Uninitialized);
        for (qsizetype I = 0; I < Big.size(); ++I)
            Big[I] = static_cast<char>(I * 7 + I / 251);
        QVERIFY(WriteTestFile(FItem + QStringLiteral("/big.bin"), Big));
        for (int I = 0; I < 12; ++I)
            QVERIFY(WriteTestFile(FItem + QStringLiteral("/many/f%1.txt").arg(I, 2, 10, QLatin1Char('0')),
                                  "version 1 of " + QByteArray::number(I)));
        QVERIFY(WriteTestFile(FBox + QStringLiteral("/note.txt"), "final note"));
        const QString Path = FBox + QLatin1Char('/') + Item;
        const QString Locker = Path + QStringLiteral(".kvlocker");
        QVERIFY(HideItem(Path, Password, false).Ok());
        QVERIFY(ExtractLocker(Locker, FBox, Password).Success);
        if (Change == QLatin1String("extra")) {
            QVERIFY(WriteTestFile(Path + QStringLiteral("/extra.txt"), "only here"));
        } else if (Change == QLatin1String("older c.txt")) {
            QVERIFY(WriteTestFile(Path + QStringLiteral("/sub/deeper/c.txt"), "GAMMA"));
        } else if (Change == QLatin1String("big.bin")) {
            Big[(1 << 20) + 17] = static_cast<char>(~Big[(1 << 20) + 17]);
            QVERIFY(WriteTestFile(Path + QStringLiteral("/big.bin"), Big));
        } else if (Change == QLatin1String("many")) {
            for (int I = 0; I < 12; ++I)
                QVERIFY(WriteTestFile(Path + QStringLiteral("/many/f%1.txt").arg(I, 2, 10, QLatin1Char('0')),
                                      "version 0 of " + QByteArray::number(I)));
        } else if (Change == QLatin1String("missing a.txt")) {
            QVERIFY(QFile::remove(Path + QStringLiteral("/a.txt")));
        } else if (Change == QLatin1String("link a.txt")) {
            QVERIFY(WriteTestFile(FVictim + QStringLiteral("/alpha"), "alpha"));
            QVERIFY(QFile::remove(Path + QStringLiteral("/a.txt")));
            QVERIFY(QFile::link(FVictim + QStringLiteral("/alpha"), Path + QStringLiteral("/a.txt")));
        } else if (Change == QLatin1String("older note")) {
            QVERIFY(WriteTestFile(Path, "older note"));
        }
        const QMap<QString, QString> ItemBefore = TreeSnapshot(FBox, false);
        const QByteArray LockerBefore = ReadTestFile(Locker);

        const TWorkflowResult Result =
            RestoreItem(Path, Password, false, [](const QString&) { return TConflictChoice::KeepItem; });

        QMap<QString, QString> ItemAfter = TreeSnapshot(FBox, false);
        if (!Kept) {
            QVERIFY2(Result.Ok(), qPrintable(Result.Text));
            QVERIFY(Result.Skipped);
            QVERIFY(!QFileInfo::exists(Locker));
            QVERIFY(!ListedNames(FBox).contains(Item + QStringLiteral(".kvlocker")));
            ItemAfter.insert(Item + QStringLiteral(".kvlocker"), ItemBefore.value(Item + QStringLiteral(".kvlocker")));
            ItemAfter.insert(QStringLiteral(".hidden"), ItemBefore.value(QStringLiteral(".hidden")));
        } else {
            QCOMPARE(int(Result.Kind), int(TOutcome::Exists));
            QCOMPARE(ReadTestFile(Locker), LockerBefore);
            QVERIFY(ListedNames(FBox).contains(Item + QStringLiteral(".kvlocker")));
            for (const QString& Relative : Named) {
                const QString Shown = Relative.isEmpty() ? Path : Path + QLatin1Char('/') + Relative;
                QVERIFY2(Result.Text.contains(Shown + QStringLiteral("\r\n")) || Result.Text.endsWith(Shown),
                         qPrintable(Result.Text));
            }
        }
        qsizetype Lines = 0;
        for (const QString& Line : Result.Text.split(QStringLiteral("\r\n")))
            Lines += Line == Path || Line.startsWith(Path + QLatin1Char('/'));
        QCOMPARE(Lines, qsizetype(Listed));
        QCOMPARE(ItemAfter, ItemBefore);
        QVERIFY(PrivateEntry(FBox, "staging").isEmpty());
    }

    // A late writer or a neighbour acts at one step of a hide or a restore.
    void races_data() {
        QTest::addColumn<bool>("Restore");
        QTest::addColumn<QByteArray>("Step");
        QTest::addColumn<QString>("Action");
        QTest::addColumn<int>("Outcome");
        QTest::newRow("a file is added") << false << QByteArray("Hide:flushed") << "add" << int(TOutcome::Changed);
        QTest::newRow("a packed file grows") << false << QByteArray("Hide:aside") << "append" << int(TOutcome::Changed);
        QTest::newRow("a deep file is added")
            << false << QByteArray("Hide:compare") << "add deep" << int(TOutcome::Changed);
        QTest::newRow("the parent becomes a link")
            << false << QByteArray("Hide:flushed") << "swap parent" << int(TOutcome::Done);
        QTest::newRow("a sibling takes the item's name")
            << false << QByteArray("Hide:aside") << "sibling onto item" << int(TOutcome::Changed);
        QTest::newRow("the locker's folder becomes a link during a restore")
            << true << QByteArray("Extract:flushed") << "swap parent" << int(TOutcome::Done);
        QTest::newRow("the locker is swapped before its deletion")
            << true << QByteArray("Locker:aside") << "swap locker" << int(TOutcome::IoError);
    }
    void races() {
        QFETCH(bool, Restore);
        QFETCH(QByteArray, Step);
        QFETCH(QString, Action);
        QFETCH(int, Outcome);
        MakeFixture();
        if (Restore)
            QVERIFY(HideItem(FItem, Password, false).Ok());
        bool Fired = false;
        SetFileStepHookForTest([&](const char* At, const QString&) {
            if (Step != At || Fired)
                return;
            Fired = true;
            if (Action == QLatin1String("add"))
                QVERIFY(WriteTestFile(FItem + QStringLiteral("/late.txt"), "written late"));
            else if (Action == QLatin1String("add deep"))
                QVERIFY(WriteTestFile(FBox + QLatin1Char('/') + PrivateEntry(FBox, "aside") +
                                          QStringLiteral("/sub/deeper/late.txt"),
                                      "written through a held folder"));
            else if (Action == QLatin1String("append")) {
                QFile File(FItem + QStringLiteral("/sub/deeper/c.txt"));
                QVERIFY(File.open(QIODevice::Append));
                File.write(" and more");
            } else if (Action == QLatin1String("swap parent")) {
                const QString Link = FShared + QStringLiteral("/link");
                QVERIFY(QFile::link(FVictim, Link));
                QVERIFY(Exchange(FBox, Link));
            } else if (Action == QLatin1String("sibling onto item")) {
                QVERIFY(::rename(Enc(FItem).constData(), Enc(FShared + QStringLiteral("/stolen")).constData()) == 0);
                QVERIFY(::rename(Enc(FVictim + QStringLiteral("/Data")).constData(), Enc(FItem).constData()) == 0);
            } else if (Action == QLatin1String("swap locker")) {
                const QString Locker = FItem + QStringLiteral(".kvlocker");
                QVERIFY(::rename(Enc(Locker).constData(), Enc(FShared + QStringLiteral("/taken")).constData()) == 0);
                QVERIFY(WriteTestFile(Locker, "another locker"));
            }
        });
        const TWorkflowResult Result =
            Restore ? RestoreItem(FItem, Password, false, nullptr) : HideItem(FItem, Password, false);
        SetFileStepHookForTest(nullptr);
        QCOMPARE(int(Result.Kind), Outcome);
        QVERIFY(VictimWhole(Action == QLatin1String("sibling onto item") ? FItem : QString()));
        if (Action == QLatin1String("sibling onto item")) {
            // The neighbour's move put the item elsewhere; it is whole there, and nothing was hidden.
            QCOMPARE(TreeSnapshot(FShared + QStringLiteral("/stolen"), false), FOriginal);
            QVERIFY(!QFileInfo::exists(FItem + QStringLiteral(".kvlocker")));
        } else if (Action == QLatin1String("swap locker")) {
            QCOMPARE(ReadTestFile(FItem + QStringLiteral(".kvlocker")), QByteArray("another locker"));
            QCOMPARE(TreeSnapshot(FItem, false), FOriginal);
        } else if (Result.Kind == TOutcome::Changed) {
            // Nothing was deleted: the item with its late change is back under its name, no locker.
            QVERIFY(QFileInfo::exists(FItem + QStringLiteral("/a.txt")));
            QVERIFY(!QFileInfo::exists(FItem + QStringLiteral(".kvlocker")));
            const QString Late = Action == QLatin1String("append") ? QStringLiteral("/sub/deeper/c.txt")
                                 : Action == QLatin1String("add")  ? QStringLiteral("/late.txt")
                                                                   : QStringLiteral("/sub/deeper/late.txt");
            QVERIFY(QFileInfo::exists(FItem + Late));
        } else {
            // The work went on in the folder that was held, wherever it is now.
            const QString Real = FShared + QStringLiteral("/link");
            QVERIFY(DataWhole(Real));
            QCOMPARE(QFileInfo::exists(Real + QStringLiteral("/Data")), Restore);
        }
        QVERIFY(PrivateEntry(FBox, "aside").isEmpty());
    }

    // Files a late writer changed after the comparison stay, and go back under the item's name with
    // the folders that hold them; the rest is deleted, as the locker holds it. A large folder's files
    // are deleted on two threads, a small one's on one: the outcome is the same.
    void lateChangesDuringDeletionStay_data() {
        QTest::addColumn<int>("Files");
        QTest::newRow("a few files") << 6;
        QTest::newRow("a large folder") << 64;
    }
    void lateChangesDuringDeletionStay() {
        QFETCH(int, Files);
        MakeFixture();
        QMap<QString, QString> Changed;
        for (int I = 0; I < Files; ++I) {
            const QString Name = QStringLiteral("many/f%1.txt").arg(I);
            QVERIFY(WriteTestFile(FItem + QLatin1Char('/') + Name, QByteArray::number(I)));
            if (I % 5 == 2)
                Changed.insert(Name, QString::number(I) + QStringLiteral(" changed"));
        }
        FOriginal = TreeSnapshot(FItem, false);
        SetFileStepHookForTest([&](const char* Step, const QString&) {
            if (QByteArray(Step) != "Hide:delete")
                return;
            const QString Aside = FBox + QLatin1Char('/') + PrivateEntry(FBox, "aside");
            for (const QString& Name : Changed.keys()) {
                QFile File(Aside + QLatin1Char('/') + Name);
                QVERIFY(File.open(QIODevice::Append));
                File.write(" changed");
            }
        });
        const TWorkflowResult Result = HideItem(FItem, Password, false);
        SetFileStepHookForTest(nullptr);
        QCOMPARE(int(Result.Kind), int(TOutcome::IoError));
        qsizetype Named = 0;
        for (const QString& Name : Changed.keys())
            Named += Result.Text.contains(FItem + QLatin1Char('/') + Name + QStringLiteral("\r\n"));
        QCOMPARE(Named, qMin<qsizetype>(Changed.size(), 10));

        QMap<QString, QString> Left;
        const QMap<QString, QString> Now = TreeSnapshot(FItem, false);
        for (auto It = Now.cbegin(); It != Now.cend(); ++It)
            if (It.value() != QLatin1String("folder"))
                Left.insert(It.key(), QString::fromLatin1(ReadTestFile(FItem + QLatin1Char('/') + It.key())));
        QCOMPARE(Left, Changed);
        QVERIFY(DataWhole(FBox));
        QVERIFY(PrivateEntry(FBox, "aside").isEmpty());
    }

    // The same parent swap, done by a second user in a folder both may write to.
    void neighbourSwapsTheParent_data() {
        QTest::addColumn<bool>("Restore");
        QTest::newRow("hide") << false;
        QTest::newRow("restore") << true;
    }
    void neighbourSwapsTheParent() {
        QFETCH(bool, Restore);
        if (::geteuid() != 0)
            QSKIP("needs root to act as a second user");
        const passwd* Nobody = ::getpwnam("nobody");
        if (!Nobody)
            QSKIP("no user nobody");
        MakeFixture();
        QVERIFY(::chmod(Enc(FWork.path()).constData(), 0755) == 0);
        if (Restore)
            QVERIFY(HideItem(FItem, Password, false).Ok());
        const int Uid = static_cast<int>(Nobody->pw_uid);
        bool Swapped = false;
        SetFileStepHookForTest([&](const char* Step, const QString&) {
            if (QByteArray(Step) != (Restore ? "Extract:flushed" : "Hide:flushed") || Swapped)
                return;
            Swapped = AsNeighbour(Uid, [&] {
                const QString Link = FShared + QStringLiteral("/link");
                return QFile::link(FVictim, Link) && Exchange(FBox, Link);
            });
        });
        const TWorkflowResult Result =
            Restore ? RestoreItem(FItem, Password, false, nullptr) : HideItem(FItem, Password, false);
        SetFileStepHookForTest(nullptr);
        QVERIFY(Swapped);
        QVERIFY2(Result.Ok(), qPrintable(Result.Text));
        QVERIFY(VictimWhole());
        QVERIFY(DataWhole(FShared + QStringLiteral("/link")));
    }

    // Every item whose locker name fits can be hidden and restored: the private names are short.
    void longestNameRoundTrips() {
        MakeFixture();
        const QString Long = FBox + QLatin1Char('/') + QString(255 - 9, QLatin1Char('n'));
        QVERIFY(WriteTestFile(Long, "long"));
        const TWorkflowResult Hidden = HideItem(Long, Password, false);
        QVERIFY2(Hidden.Ok(), qPrintable(Hidden.Text));
        QVERIFY(!QFileInfo::exists(Long));
        const TWorkflowResult Restored = RestoreItem(Long, Password, false, nullptr);
        QVERIFY2(Restored.Ok(), qPrintable(Restored.Text));
        QCOMPARE(ReadTestFile(Long), QByteArray("long"));
    }

    // A folder someone renamed to a staging-like name is never taken for a leftover.
    void lookAlikeStagingFolderIsKept() {
        MakeFixture();
        QVERIFY(HideItem(FItem, Password, false).Ok());
        const QString LookAlike = FBox + QStringLiteral("/.kvlocker-staging-0000000000000001");
        QVERIFY(::rename(Enc(FVictim + QStringLiteral("/Documents")).constData(), Enc(LookAlike).constData()) == 0);
        QVERIFY(RestoreItem(FItem, Password, false, nullptr).Ok());
        QCOMPARE(ReadTestFile(LookAlike + QStringLiteral("/only-copy.txt")), QByteArray("precious"));
        QCOMPARE(TreeSnapshot(FItem, false), FOriginal);
    }

    // What cannot be deleted is refused before anything is written.
    void undeletableEntryIsRefusedFirst() {
        MakeFixture();
        const QString Stuck = FItem + QStringLiteral("/sub/b.bin");
        if (!SetImmutable(Stuck, true))
            QSKIP("no immutable flag here (needs root and a file system that has it)");
        const TWorkflowResult Result = HideItem(FItem, Password, false);
        SetImmutable(Stuck, false);
        QCOMPARE(int(Result.Kind), int(TOutcome::IoError));
        QVERIFY2(Result.Text.contains(Stuck), qPrintable(Result.Text));
        QCOMPARE(QDir(FBox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Data"});
        QCOMPARE(TreeSnapshot(FItem, false), FOriginal);
    }

    // A file system mounted inside the item: its entries could not be deleted with the rest.
    void mountPointInsideIsRefusedFirst() {
        MakeFixture();
        const QString Mount = FItem + QStringLiteral("/sub/mnt");
        QVERIFY(QDir().mkpath(Mount));
        const QByteArray Target = QFile::encodeName(Mount);
        if (::mount("none", Target.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("cannot mount here (needs root)");
        const TWorkflowResult Result = HideItem(FItem, Password, false);
        QVERIFY(::umount(Target.constData()) == 0);
        QCOMPARE(int(Result.Kind), int(TOutcome::IoError));
        QVERIFY2(Result.Text.contains(Mount), qPrintable(Result.Text));
        QVERIFY(!QFileInfo::exists(FItem + QStringLiteral(".kvlocker")));
        QVERIFY(QFileInfo(Mount).isDir());
    }

    // Conflict "Yes" over a folder that cannot be deleted in full: the user's folder is replaced
    // whole, in one step, and what could not go is reported.
    void replaceOverUndeletableFolder() {
        MakeFixture();
        QVERIFY(HideItem(FItem, Password, false).Ok());
        QVERIFY(WriteTestFile(FItem + QStringLiteral("/old/stuck.txt"), "old"));
        QVERIFY(WriteTestFile(FItem + QStringLiteral("/old/other.txt"), "old too"));
        const QString Stuck = FItem + QStringLiteral("/old/stuck.txt");
        if (!SetImmutable(Stuck, true))
            QSKIP("no immutable flag here (needs root and a file system that has it)");
        const TNoTrash NoTrash(FWork.path());
        const TWorkflowResult Result =
            RestoreItem(FItem, Password, false, [](const QString&) { return TConflictChoice::Replace; });
        const QString Staged = PrivateEntry(FBox, "staging");
        if (!Staged.isEmpty())
            SetImmutable(FBox + QLatin1Char('/') + Staged + QStringLiteral("/Data/old/stuck.txt"), false);
        SetImmutable(Stuck, false);
        QVERIFY2(Result.Ok(), qPrintable(Result.Text));
        QVERIFY2(!Result.Warning.isEmpty(), qPrintable(Result.Note));
        QCOMPARE(TreeSnapshot(FItem, false), FOriginal);
        QVERIFY(!QFileInfo::exists(FItem + QStringLiteral(".kvlocker")));
    }

    // "Yes" moves the item it replaces to the desktop's Trash, with the entry a file manager needs
    // to put it back, and says so.
    void replaceMovesTheOldItemToTheTrash() {
        MakeFixture();
        QVERIFY(HideItem(FItem, Password, false).Ok());
        QVERIFY(WriteTestFile(FItem + QStringLiteral("/old.txt"), "old"));
        QTemporaryDir Data;
        const QByteArray Saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", Enc(Data.path()));
        const TWorkflowResult Result =
            RestoreItem(FItem, Password, false, [](const QString&) { return TConflictChoice::Replace; });
        qputenv("XDG_DATA_HOME", Saved);
        QVERIFY2(Result.Ok(), qPrintable(Result.Text));
        QCOMPARE(TreeSnapshot(FItem, false), FOriginal);
        const QString Trashed = Data.path() + QStringLiteral("/Trash/files/") + QFileInfo(FItem).fileName();
        QCOMPARE(ReadTestFile(Trashed + QStringLiteral("/old.txt")), QByteArray("old"));
        const QString Info = QString::fromUtf8(ReadTestFile(
            Data.path() + QStringLiteral("/Trash/info/") + QFileInfo(FItem).fileName() + QStringLiteral(".trashinfo")));
        QVERIFY2(Info.startsWith(QStringLiteral("[Trash Info]\n")), qPrintable(Info));
        QVERIFY2(Info.contains(QStringLiteral("\nPath=") + QString::fromUtf8(QUrl::toPercentEncoding(FItem, "/"))),
                 qPrintable(Info));
        QVERIFY(Info.contains(QStringLiteral("\nDeletionDate=")));
        QVERIFY2(Result.Note.contains(Trashed), qPrintable(Result.Note));
        QVERIFY(!QFileInfo::exists(FItem + QStringLiteral(".kvlocker")));
        QCOMPARE(QDir(FBox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Data"});
    }

    // Where the file system cannot exchange two names, the old item steps aside first and the new
    // one takes its place; the old goes only then.
    void replaceWithoutExchange() {
        MakeFixture();
        QVERIFY(HideItem(FItem, Password, false).Ok());
        QVERIFY(WriteTestFile(FItem + QStringLiteral("/old.txt"), "old"));
        SetRenameNoReplaceFallbackForTest(true);
        const TNoTrash NoTrash(FWork.path());
        const TWorkflowResult Result =
            RestoreItem(FItem, Password, false, [](const QString&) { return TConflictChoice::Replace; });
        SetRenameNoReplaceFallbackForTest(false);
        QVERIFY2(Result.Ok(), qPrintable(Result.Text));
        QCOMPARE(TreeSnapshot(FItem, false), FOriginal);
        QCOMPARE(QDir(FBox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Data"});
    }

    // Killed after the item was set aside, or while it was being deleted: the next operation puts it
    // back, or finishes the deletion once the locker verifies.
    void killedHideIsSettled_data() {
        QTest::addColumn<QByteArray>("Step");
        QTest::addColumn<bool>("ItemBack");
        QTest::newRow("set aside") << QByteArray("Hide:compare") << true;
        QTest::newRow("deleting") << QByteArray("Delete:descend") << false;
    }
    void killedHideIsSettled() {
        QFETCH(QByteArray, Step);
        QFETCH(bool, ItemBack);
        MakeFixture();
        QCOMPARE(HideKilledAt(Step), 9);
        QVERIFY(!QFileInfo::exists(FItem));
        QVERIFY(!PrivateEntry(FBox, "aside").isEmpty());
        SettleLeftovers(FBox, Password);
        QVERIFY(PrivateEntry(FBox, "aside").isEmpty());
        QCOMPARE(QFileInfo::exists(FItem), ItemBack);
        if (ItemBack)
            QCOMPARE(TreeSnapshot(FItem, false), FOriginal);
        QVERIFY(DataWhole(FBox));
    }

    // A hide killed while it deleted leaves its aside record marked; a neighbour then swaps the
    // aside name for a folder of the victim's at a step of the next clean-up. Or he brings the
    // marked record about without a crash: he blocks the put-back of a live hide, then moves things
    // back. Clean-up deletes only what it held since it checked the identity, and nothing of the
    // victim's.
    void neighbourSwapsAsideDuringCleanUp_data() {
        QTest::addColumn<QByteArray>("Step");
        QTest::addColumn<bool>("BlockedPutBack");
        QTest::newRow("before the locker is verified") << QByteArray("Settle:verify") << false;
        QTest::newRow("before the deletion") << QByteArray("Settle:delete") << false;
        QTest::newRow("while it descends") << QByteArray("Delete:descend") << false;
        QTest::newRow("put-back blocked, then before the deletion") << QByteArray("Settle:delete") << true;
    }
    void neighbourSwapsAsideDuringCleanUp() {
        QFETCH(QByteArray, Step);
        QFETCH(bool, BlockedPutBack);
        if (::geteuid() != 0)
            QSKIP("needs root to act as a second user");
        const passwd* Nobody = ::getpwnam("nobody");
        if (!Nobody)
            QSKIP("no user nobody");
        const int Uid = static_cast<int>(Nobody->pw_uid);
        MakeFixture();
        QVERIFY(::chmod(Enc(FWork.path()).constData(), 0755) == 0);
        const QString Photos = FBox + QStringLiteral("/Photos");
        QVERIFY(WriteTestFile(Photos + QStringLiteral("/p1.jpg"), "first photo"));
        QVERIFY(WriteTestFile(Photos + QStringLiteral("/trip/p2.jpg"), "second photo"));
        const QMap<QString, QString> PhotosBefore = TreeSnapshot(Photos, false);
        const QString Away = FBox + QStringLiteral("/away");
        QString AsideName;
        if (BlockedPutBack) {
            bool Blocked = false;
            SetFileStepHookForTest([&](const char* At, const QString&) {
                if (QByteArray(At) != "Hide:delete" || Blocked)
                    return;
                AsideName = FBox + QLatin1Char('/') + PrivateEntry(FBox, "aside");
                Blocked = AsNeighbour(Uid, [&] {
                    return ::rename(Enc(AsideName).constData(), Enc(Away).constData()) == 0 &&
                           ::mkdir(Enc(AsideName).constData(), 0755) == 0 && WriteTestFile(FItem, "his");
                });
            });
            const TWorkflowResult Hidden = HideItem(FItem, Password, false);
            SetFileStepHookForTest(nullptr);
            QVERIFY(Blocked);
            QVERIFY(!Hidden.Ok());
            QVERIFY(AsNeighbour(Uid, [&] {
                return ::rmdir(Enc(AsideName).constData()) == 0 &&
                       ::rename(Enc(Away).constData(), Enc(AsideName).constData()) == 0 &&
                       ::unlink(Enc(FItem).constData()) == 0;
            }));
        } else {
            QCOMPARE(HideKilledAt("Delete:descend"), 9);
            AsideName = FBox + QLatin1Char('/') + PrivateEntry(FBox, "aside");
        }
        QVERIFY(QFileInfo(AsideName).isDir());
        bool Swapped = false;
        SetFileStepHookForTest([&](const char* At, const QString&) {
            if (Step != At || Swapped)
                return;
            Swapped = AsNeighbour(Uid, [&] {
                return ::rename(Enc(AsideName).constData(), Enc(Away).constData()) == 0 &&
                       ::rename(Enc(Photos).constData(), Enc(AsideName).constData()) == 0;
            });
        });
        SettleLeftovers(FBox, Password);
        SetFileStepHookForTest(nullptr);
        QVERIFY(Swapped);
        QCOMPARE(TreeSnapshot(AsideName, false), PhotosBefore);
        QVERIFY(VictimWhole());
        QVERIFY(DataWhole(FBox));
    }

    // Another process's clean-up runs while an operation stands at one of its steps: a record being
    // written, a staging folder filled, an item set aside. Nothing of the live operation is touched,
    // and it ends with success.
    void liveOperationIsLeftAlone_data() {
        QTest::addColumn<bool>("Restore");
        QTest::addColumn<QByteArray>("Step");
        QTest::newRow("a staging record being written") << true << QByteArray("Journal:written");
        QTest::newRow("a staging folder filled") << true << QByteArray("Extract:flush");
        QTest::newRow("an aside record being written") << false << QByteArray("Hide:aside");
        QTest::newRow("an item set aside") << false << QByteArray("Hide:compare");
        QTest::newRow("an item being deleted") << false << QByteArray("Hide:delete");
    }
    void liveOperationIsLeftAlone() {
        QFETCH(bool, Restore);
        QFETCH(QByteArray, Step);
        MakeFixture();
        for (int I = 0; I < 40; ++I)
            QVERIFY(WriteTestFile(FItem + QStringLiteral("/many/f%1.txt").arg(I), QByteArray::number(I)));
        FOriginal = TreeSnapshot(FItem, false);
        if (Restore)
            QVERIFY(HideItem(FItem, Password, false).Ok());
        TPausedHelper Helper(FItem, Step, Restore ? "pause-restore" : "pause-hide");
        QVERIFY(Helper.Paused());
        const QStringList Before = QDir(FBox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // A second and a third instance settle the folder.
        SettleLeftovers(FBox, Password);
        SettleLeftovers(FBox, Password);
        QCOMPARE(QDir(FBox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), Before);
        QCOMPARE(Helper.Resume(), 0);
        QVERIFY(DataWhole(FBox));
        QCOMPARE(QFileInfo::exists(FItem), Restore);
        if (Restore)
            QCOMPARE(TreeSnapshot(FItem, false), FOriginal);
        QVERIFY(PrivateEntry(FBox, "staging").isEmpty());
        QVERIFY(PrivateEntry(FBox, "aside").isEmpty());
        QCOMPARE(RecordsNaming(FBox), 0);
    }

    // A program that keeps a packed file mapped shared and stores into it: once its page is dirty,
    // neither mtime nor ctime moves, so only the open mapping tells. The file must not be deleted
    // while the mapping may still write.
    void mappedWriterKeepsItsFile() {
        MakeFixture();
        const QString Mapped = FItem + QStringLiteral("/sub/db.bin");
        QVERIFY(WriteTestFile(Mapped, QByteArray(4096, '\0')));
        int Ready[2];
        QVERIFY(::pipe(Ready) == 0);
        const pid_t Writer = ::fork();
        if (Writer == 0) {
            const int Fd = ::open(Enc(Mapped).constData(), O_RDWR);
            void* Map = Fd < 0 ? MAP_FAILED : ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
            if (Map == MAP_FAILED)
                ::_exit(1);
            ::close(Fd);
            auto* Counter = static_cast<volatile uint64_t*>(Map);
            *Counter = 1;
            (void)!::write(Ready[1], "r", 1);
            for (uint64_t Value = 2;; ++Value) {
                *Counter = Value;
                ::usleep(200);
            }
        }
        ::close(Ready[1]);
        char Byte = 0;
        QVERIFY(::read(Ready[0], &Byte, 1) == 1);
        ::close(Ready[0]);
        const TWorkflowResult Result = HideItem(FItem, Password, false);
        ::kill(Writer, SIGKILL);
        ::waitpid(Writer, nullptr, 0);
        QVERIFY2(!Result.Ok(), "the mapped file was deleted while it was still being written");
        QVERIFY2(Result.Text.contains(Mapped), qPrintable(Result.Text));
        // Its last value is under its name; everything is whole beside it, in the locker.
        uint64_t Last = 0;
        const QByteArray Content = ReadTestFile(Mapped);
        QCOMPARE(Content.size(), 4096);
        std::memcpy(&Last, Content.constData(), sizeof Last);
        QVERIFY(Last > 1);
        QVERIFY(PrivateEntry(FBox, "aside").isEmpty());
    }

    // A write that lands after the comparison but before the deletion is recorded, then a crash:
    // the next clean-up keeps the changed file, for the stamp was taken before the comparison.
    void writeBeforeTheMarkSurvivesCleanUp() {
        MakeFixture();
        TPausedHelper Helper(FItem, "Hide:compared", "pause-hide");
        QVERIFY(Helper.Paused());
        const QString Aside = FBox + QLatin1Char('/') + PrivateEntry(FBox, "aside");
        {
            QFile File(Aside + QStringLiteral("/sub/deeper/c.txt"));
            QVERIFY(File.open(QIODevice::Append));
            File.write(" and the last word");
        }
        QTest::qSleep(30); // past the coarse clock's tick
        QCOMPARE(Helper.Resume("kill"), 9);
        SettleLeftovers(FBox, Password);
        QCOMPARE(ReadTestFile(FItem + QStringLiteral("/sub/deeper/c.txt")), QByteArray("gamma and the last word"));
        QVERIFY(DataWhole(FBox) || QFileInfo::exists(FBox + QStringLiteral("/Data.kvlocker")));
        QVERIFY(PrivateEntry(FBox, "aside").isEmpty());
    }

    // Records of ended operations whose folder is gone are pruned by any later clean-up.
    void recordsOfGoneFoldersArePruned() {
        MakeFixture();
        QVERIFY(HideItem(FItem, Password, false).Ok());
        {
            TPausedHelper Helper(FItem, "Extract:flush", "pause-restore");
            QVERIFY(Helper.Paused());
        } // killed with its staging folder in place
        QCOMPARE(RecordsNaming(FBox), 1);
        QVERIFY(QDir(FBox).removeRecursively());
        SettleLeftovers(FVictim, Password);
        QCOMPARE(RecordsNaming(FBox), 0);
    }

    // The item set aside comes back even when the locker cannot be verified.
    void unverifiedDeletionIsUndone() {
        MakeFixture();
        QCOMPARE(HideKilledAt("Hide:delete"), 9);
        SettleLeftovers(FBox, QStringLiteral("not the password"));
        QCOMPARE(TreeSnapshot(FItem, false), FOriginal);
    }
};

QTEST_GUILESS_MAIN(TestTransaction)
#include "test_transaction.moc"
