// Runs the built kvlocker as a user would: commands, exit codes, secrets, --force, Ctrl-C, kills.
#include "TestFiles.h"
#include "platform/PlatformEnvironment.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Size of the clear header: info must report the payload length as the locker's size minus this,
// so a 1173-byte locker shows "Payload length: 1000".
constexpr int HeaderSize = 173;
// The default secret. It holds a non-ASCII letter and spaces, so every run checks that the UTF-8
// bytes read from stdin are kept whole.
const QString Password = QStringLiteral("correct horse ü");

// Outcome of one run. Exit stays -1 unless the process started, ended normally and in time.
struct TRun {
    int Exit = -1;
    QByteArray Out;
    QByteArray Err;
};

// Starts the built program at KVLOCKER_PATH, writes Input to its stdin and closes it, then waits
// up to 10 s for the start and 5 min for the end. On any of those failures, or an end by signal,
// it returns Exit -1 with empty Out and Err, so a check against 0, 1 or 2 fails instead of passing
// on partial output. Out and Err are read only after the process has ended.
TRun RunKvlocker(const QStringList& Arguments, const QByteArray& Input = QByteArray()) {
    QProcess Process;
    Process.start(QStringLiteral(KVLOCKER_PATH), Arguments);
    TRun Run;
    if (!Process.waitForStarted(10000))
        return Run;
    // Closing stdin right after the write gives the tool end of file even when Input is empty,
    // which the no-input case of secretIsTheFirstLineOfStdin relies on.
    Process.write(Input);
    Process.closeWriteChannel();
    // A crash or timeout counts as a failure: after a signal, exitCode would carry no meaning.
    if (!Process.waitForFinished(300000) || Process.exitStatus() != QProcess::NormalExit)
        return Run;
    Run.Exit = Process.exitCode();
    Run.Out = Process.readAllStandardOutput();
    Run.Err = Process.readAllStandardError();
    return Run;
}

// The form --password-stdin reads: the secret's UTF-8 bytes ended by a newline.
QByteArray Line(const QString& Secret) {
    return Secret.toUtf8() + '\n';
}

// On failure QVERIFY2 records the failure with the path as its message and returns from this
// helper. The mode goes to WriteTestFile as an int, with 0644 when none is given.
void WriteFile(const QString& Path, const QByteArray& Data, mode_t Mode = 0644) {
    QVERIFY2(WriteTestFile(Path, Data, static_cast<int>(Mode)), qPrintable(Path));
}

QByteArray ReadFile(const QString& Path) {
    return ReadTestFile(Path, "<missing>");
}

// Deterministic filler from a 32-bit xorshift with shifts 13, 17 and 5; each byte is the low 8
// bits of the state. The same Seed always gives the same bytes, so snapshots of rebuilt trees can
// be compared. OR-ing 1 into the seed keeps the state non-zero, because zero would stay zero
// forever. Seed 1 traced: 1 becomes 8193 after the first shift, stays 8193 after the second and
// becomes 270369 (0x42021) after the third, so the first byte is 0x21.
QByteArray PseudoRandom(int Size, uint32_t Seed) {
    QByteArray Data(Size, '\0');
    uint32_t X = Seed | 1u;
    for (int I = 0; I < Size; ++I) {
        X ^= X << 13;
        X ^= X >> 17;
        X ^= X << 5;
        Data[I] = static_cast<char>(X);
    }
    return Data;
}

// Every awkward thing a tree may hold: hidden items, empty folders, a read-only file, non-ASCII and
// spaced names, an empty file and one that crosses the engine's 4 MiB buffer.
void MakeTree(const QString& Root) {
    WriteFile(Root + "/plain.txt", "plain text\n");
    WriteFile(Root + "/.hidden-file", "hidden");
    WriteFile(Root + "/.hidden-folder/inner.txt", "inside a hidden folder");
    QVERIFY(QDir().mkpath(Root + "/empty"));
    QVERIFY(QDir().mkpath(Root + "/deep/a/b/empty-leaf"));
    WriteFile(Root + "/deep/a/note.md", "# deep");
    // Mode 0444 gives the tree a file the owner cannot write.
    WriteFile(Root + "/readonly.txt", "do not touch", 0444);
    WriteFile(Root + QString::fromUtf8("/Ünïcødé – naïve.txt"), "non-ASCII name");
    // A non-ASCII folder holding 1000 pseudo-random bytes.
    WriteFile(Root + QString::fromUtf8("/日本語/ファイル.bin"), PseudoRandom(1000, 7));
    WriteFile(Root + "/space name/with spaces.txt", "spaces");
    // An empty file, so a zero-length entry goes through the engine.
    WriteFile(Root + "/zero.bin", QByteArray());
    // 4 MiB plus 17 bytes (4194321), so the last read of this file is a partial one of 17 bytes.
    // Its mode, 0640, differs from the default.
    WriteFile(Root + "/big.bin", PseudoRandom(4 * 1024 * 1024 + 17, 11), 0640);
}

// Direct children of Folder, hidden and system entries included, so a leftover temporary file or
// FIFO shows up. They are sorted by name so a comparison with a fixed list does not depend on
// directory order.
QStringList FolderNames(const QString& Folder) {
    return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Whether process Pid holds a descriptor open on Path.
bool HoldsOpen(qint64 Pid, const QString& Path) {
    // Each entry of /proc/PID/fd is a symbolic link to what the descriptor refers to. The match is
    // exact string equality with Path. System is in the filter because links to pipes or sockets
    // point at no real file and would otherwise be left out. If the process is gone, the list is
    // empty and the answer is false.
    const QString Fds = QStringLiteral("/proc/%1/fd").arg(Pid);
    const QStringList Names = QDir(Fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(Names.cbegin(), Names.cend(),
                       [&](const QString& Name) { return QFile::symLinkTarget(Fds + '/' + Name) == Path; });
}

// Like RunKvlocker, but it runs under the given environment and returns only the exit code. A
// process that never starts makes waitForFinished fail, which also gives -1.
int RunKvlockerIn(const QProcessEnvironment& Env, const QStringList& Arguments, const QByteArray& Input) {
    QProcess Process;
    Process.setProcessEnvironment(Env);
    Process.start(QStringLiteral(KVLOCKER_PATH), Arguments);
    Process.write(Input);
    Process.closeWriteChannel();
    if (!Process.waitForFinished(300000) || Process.exitStatus() != QProcess::NormalExit)
        return -1;
    return Process.exitCode();
}

// Eight groups of four upper-case hex digits joined by hyphens, 39 characters in all, such as
// "0123-4567-89AB-CDEF-0123-4567-89AB-CDEF". It is anchored at both ends, so stdout must be
// trimmed before matching.
const QRegularExpression RecoveryCodePattern(QStringLiteral("^[0-9A-F]{4}(-[0-9A-F]{4}){7}$"));

} // namespace

// Each private slot is one test case, run by QtTest in declaration order after initTestCase; a
// slot ending in _data supplies the rows for the slot of the same name without it. Each case works
// in its own QTemporaryDir, which is removed when the case ends.
class TestKvlocker : public QObject {
    Q_OBJECT

private:
    // Creates a locker of Source at Locker with the given password; returns the recovery code.
    QString Create(const QString& Source, const QString& Locker, const QString& Secret = Password) {
        // Stdout of a successful create is the recovery code alone. On failure stderr goes to the
        // log, and callers treat an empty result as the failure.
        const TRun Run = RunKvlocker({"create", "--password-stdin", Source, Locker}, Line(Secret));
        if (Run.Exit != 0)
            qWarning("create failed: %s", Run.Err.constData());
        return QString::fromUtf8(Run.Out).trimmed();
    }

private slots:
    // Runs once before every case and stops the suite at once, naming the path, if the program was
    // not built.
    void initTestCase() { QVERIFY2(QFileInfo::exists(QStringLiteral(KVLOCKER_PATH)), KVLOCKER_PATH); }

    void roundTripOpensWithPasswordAndRecoveryCode() {
        QTemporaryDir Tmp;
        // The source's name has an accented letter and a space, so the default locker name beside
        // it has to keep them.
        const QString Source = Tmp.path() + QString::fromUtf8("/Trésor ü");
        MakeTree(Source);
        const QMap<QString, QString> Original = TreeSnapshot(Source, false);
        // The floor makes sure the snapshot really saw the tree MakeTree built; a nearly empty
        // snapshot would compare equal to a nearly empty extraction and prove nothing.
        QVERIFY(Original.size() > 15);

        // Given no locker operand, create puts the locker beside the source, named after it with
        // ".kvlocker" added.
        const TRun Created = RunKvlocker({"create", "--password-stdin", Source}, Line(Password));
        QCOMPARE(Created.Exit, 0);
        const QString Code = QString::fromUtf8(Created.Out).trimmed();
        QVERIFY2(RecoveryCodePattern.match(Code).hasMatch(), Created.Out.constData());
        const QString Locker = Source + ".kvlocker";
        QVERIFY(QFileInfo(Locker).isFile());
        // Create only reads its source: the tree must be unchanged.
        QCOMPARE(TreeSnapshot(Source, false), Original);
        // Nothing but the source and its locker: no temporary file left beside them.
        QCOMPARE(FolderNames(Tmp.path()),
                 QStringList({QString::fromUtf8("Trésor ü"), QString::fromUtf8("Trésor ü.kvlocker")}));

        // The destination does not exist yet. Extract creates it and puts the source's base name
        // inside it.
        const QString ByPassword = Tmp.path() + "/by-password";
        const TRun Extracted = RunKvlocker({"extract", "--password-stdin", Locker, ByPassword}, Line(Password));
        QCOMPARE(Extracted.Exit, 0);
        QCOMPARE(FolderNames(ByPassword), QStringList({QString::fromUtf8("Trésor ü")}));
        QCOMPARE(TreeSnapshot(ByPassword + QString::fromUtf8("/Trésor ü"), false), Original);

        // Two levels of missing parents, which extract has to create.
        const QString ByCode = Tmp.path() + "/by-code/missing/parents";
        // The recovery code goes in through the same --password-stdin line as a password, and
        // stderr tells which of the two opened the locker.
        const TRun Recovered = RunKvlocker({"extract", "--password-stdin", Locker, ByCode}, Line(Code));
        QCOMPARE(Recovered.Exit, 0);
        QVERIFY(Recovered.Err.contains("recovery code"));
        QCOMPARE(TreeSnapshot(ByCode + QString::fromUtf8("/Trésor ü"), false), Original);
        // As a person may type it: in lower case, grouped by spaces.
        const QString ByTypedCode = Tmp.path() + "/by-typed-code";
        // "0123-ABCD-…" becomes "0123 abcd …", which must still be accepted.
        const QString Typed = Code.toLower().replace('-', ' ');
        QCOMPARE(RunKvlocker({"extract", "--password-stdin", Locker, ByTypedCode}, Line(Typed)).Exit, 0);
        QCOMPARE(TreeSnapshot(ByTypedCode + QString::fromUtf8("/Trésor ü"), false), Original);

        QCOMPARE(RunKvlocker({"verify", "--password-stdin", Locker}, Line(Password)).Exit, 0);
        const TRun VerifyByCode = RunKvlocker({"verify", "--password-stdin", Locker}, Line(Typed));
        QCOMPARE(VerifyByCode.Exit, 0);
        QVERIFY(VerifyByCode.Err.contains("the recovery code opens it"));
        // Verify exits with 1 for a secret that opens neither slot, and its message does not tell
        // damage apart from a wrong secret.
        const TRun VerifyByOther = RunKvlocker({"verify", "--password-stdin", Locker}, Line("another secret"));
        QCOMPARE(VerifyByOther.Exit, 1);
        QVERIFY(VerifyByOther.Err.contains("damaged, or this secret does not open it"));
    }

    // A folder's ".hidden" list is content like any other file: restoring the names it lists must not
    // rewrite or remove it.
    void roundTripKeepsAFolderHiddenList() {
        QTemporaryDir Tmp;
        const QString Source = Tmp.path() + "/listed";
        // The .hidden list names foo and bar, two siblings that sit next to a third, unlisted
        // file.
        WriteFile(Source + "/sub/.hidden", "foo\nbar\n");
        WriteFile(Source + "/sub/foo", "f");
        WriteFile(Source + "/sub/bar", "b");
        WriteFile(Source + "/sub/shown", "s");
        const QMap<QString, QString> Original = TreeSnapshot(Source, false);
        QVERIFY(!Create(Source, Tmp.path() + "/listed.kvlocker").isEmpty());
        QCOMPARE(RunKvlocker({"extract", "--password-stdin", Tmp.path() + "/listed.kvlocker", Tmp.path() + "/out"},
                             Line(Password))
                     .Exit,
                 0);
        // The list must come back byte for byte.
        QCOMPARE(ReadFile(Tmp.path() + "/out/listed/sub/.hidden"), QByteArray("foo\nbar\n"));
        QCOMPARE(TreeSnapshot(Tmp.path() + "/out/listed", false), Original);
    }

    void defaultNamesForFileAndFolder() {
        QTemporaryDir Tmp;
        // Mode 0600 keeps the file private.
        WriteFile(Tmp.path() + "/report.txt", "quarterly", 0600);
        QVERIFY(QDir().mkpath(Tmp.path() + "/Folder"));
        WriteFile(Tmp.path() + "/Folder/x", "x");

        // For a file, ".kvlocker" is added after the whole name, extension included: report.txt
        // gives report.txt.kvlocker.
        QCOMPARE(RunKvlocker({"create", "--password-stdin", Tmp.path() + "/report.txt"}, Line(Password)).Exit, 0);
        // A folder given with a trailing separator still gets its locker beside it.
        QCOMPARE(RunKvlocker({"create", "--password-stdin", Tmp.path() + "/Folder/"}, Line(Password)).Exit, 0);
        QVERIFY(QFileInfo(Tmp.path() + "/report.txt.kvlocker").isFile());
        QVERIFY(QFileInfo(Tmp.path() + "/Folder.kvlocker").isFile());

        // Extraction defaults to the locker's own folder.
        QVERIFY(QFile::rename(Tmp.path() + "/report.txt", Tmp.path() + "/original.txt"));
        // Without a folder operand, extraction goes into the folder that holds the locker.
        QCOMPARE(RunKvlocker({"extract", "--password-stdin", Tmp.path() + "/report.txt.kvlocker"}, Line(Password)).Exit,
                 0);
        QCOMPARE(ReadFile(Tmp.path() + "/report.txt"), QByteArray("quarterly"));
        // Extracting leaves the locker in place.
        QVERIFY(QFileInfo(Tmp.path() + "/report.txt.kvlocker").isFile());
    }

    // Two rows: the destination already exists, or it is missing.
    void wrongSecretWritesNothing_data() {
        QTest::addColumn<bool>("DestExists");
        QTest::newRow("existing folder") << true;
        QTest::newRow("missing folder") << false;
    }
    void wrongSecretWritesNothing() {
        QFETCH(bool, DestExists);
        QTemporaryDir Tmp;
        WriteFile(Tmp.path() + "/src/a.txt", "a");
        const QString Locker = Tmp.path() + "/src.kvlocker";
        QVERIFY(!Create(Tmp.path() + "/src", Locker).isEmpty());
        // The destination is two levels deep, so the missing-folder row also checks that the
        // parent "dest" is not created.
        const QString Dest = Tmp.path() + "/dest/sub";
        if (DestExists)
            QVERIFY(QDir().mkpath(Dest));

        const TRun Run = RunKvlocker({"extract", "--password-stdin", Locker, Dest}, Line("not the password"));
        QCOMPARE(Run.Exit, 1);
        QVERIFY2(Run.Err.contains("Invalid password or recovery code."), Run.Err.constData());
        // A wrong secret changes nothing: folders that were missing are still missing, and folders
        // that existed are still there.
        QCOMPARE(QFileInfo::exists(Dest), DestExists);
        QCOMPARE(QFileInfo::exists(Tmp.path() + "/dest"), DestExists);
        if (DestExists)
            QCOMPARE(FolderNames(Dest), QStringList());
    }

    // Each row is a command line the parser must reject before doing any work. They include
    // options given to commands that do not take them, and an empty path.
    void usageErrorsExitWithTwo_data() {
        QTest::addColumn<QStringList>("Arguments");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("unknown command") << QStringList({"frobnicate", "x"});
        QTest::newRow("unknown option") << QStringList({"create", "--bogus", "x"});
        QTest::newRow("create without source") << QStringList({"create"});
        QTest::newRow("create with three operands") << QStringList({"create", "a", "b", "c"});
        QTest::newRow("extract without locker") << QStringList({"extract", "--password-stdin"});
        QTest::newRow("verify with two operands") << QStringList({"verify", "a", "b"});
        QTest::newRow("verify with --force") << QStringList({"verify", "--force", "a"});
        QTest::newRow("info without locker") << QStringList({"info"});
        QTest::newRow("info with --password-stdin") << QStringList({"info", "--password-stdin", "a"});
        QTest::newRow("empty path") << QStringList({"info", ""});
    }
    // No stdin is given and the channel is closed. Exit 2 is for usage errors, and the usage text
    // goes to stderr only.
    void usageErrorsExitWithTwo() {
        QFETCH(QStringList, Arguments);
        const TRun Run = RunKvlocker(Arguments);
        QCOMPARE(Run.Exit, 2);
        QVERIFY(Run.Err.contains("Usage: kvlocker"));
        QVERIFY(Run.Out.isEmpty());
    }

    void helpDescribesEverything() {
        // Three spellings of help: the global option, a command's -h and the help command. Each
        // exits with 0 and writes to stdout.
        for (const QStringList& Arguments :
             {QStringList({"--help"}), QStringList({"create", "-h"}), QStringList({"help"})}) {
            const TRun Run = RunKvlocker(Arguments);
            QCOMPARE(Run.Exit, 0);
            for (const char* Word :
                 {"create SOURCE [LOCKER]", "extract LOCKER [FOLDER]", "verify LOCKER", "info LOCKER", "--force",
                  "--password-stdin", "--version", "recovery code", "Exit status", "130"})
                QVERIFY2(Run.Out.contains(Word), Word);
        }
    }

    void versionIsTheProgramsOwn() {
        const TRun Run = RunKvlocker({"--version"});
        QCOMPARE(Run.Exit, 0);
        // The whole of stdout is "kvlocker ", then the version ProgramVersion gives, then a
        // newline.
        QCOMPARE(QString::fromUtf8(Run.Out), "kvlocker " + ProgramVersion() + "\n");
        QVERIFY(Run.Err.isEmpty());
    }

    void createReplacesOnlyWithForce() {
        QTemporaryDir Tmp;
        WriteFile(Tmp.path() + "/first/one.txt", "first");
        WriteFile(Tmp.path() + "/second/two.txt", "second");
        const QString Locker = Tmp.path() + "/vault.kvlocker";
        // The old locker opens with "one". The secret "two" is used for each replacement, so the
        // checks can tell which locker is on disk.
        QVERIFY(!Create(Tmp.path() + "/first", Locker, "one").isEmpty());
        const QByteArray Old = ReadFile(Locker);
        // vault.kvlocker, first and second. Any later change to this list would be a leftover of a
        // failed or replaced create.
        const QStringList NamesBefore = FolderNames(Tmp.path());

        const TRun Refused = RunKvlocker({"create", "--password-stdin", Tmp.path() + "/second", Locker}, Line("two"));
        QCOMPARE(Refused.Exit, 1);
        QVERIFY2(Refused.Err.contains("already exists"), Refused.Err.constData());
        QCOMPARE(ReadFile(Locker), Old);

        // A create that fails keeps the old locker whole, even with --force.
        QCOMPARE(::mkfifo(Enc(Tmp.path() + "/second/pipe").constData(), 0600), 0);
        const TRun Failed =
            RunKvlocker({"create", "--force", "--password-stdin", Tmp.path() + "/second", Locker}, Line("two"));
        QCOMPARE(Failed.Exit, 1);
        QVERIFY(!Failed.Err.isEmpty());
        QCOMPARE(ReadFile(Locker), Old);
        QCOMPARE(FolderNames(Tmp.path()), NamesBefore);
        // The pipe is removed so that the later runs succeed.
        QVERIFY(QFile::remove(Tmp.path() + "/second/pipe"));

        // A bare newline is an empty first line. The empty password is refused before anything is
        // replaced.
        const TRun Empty = RunKvlocker({"create", "--force", "--password-stdin", Tmp.path() + "/second", Locker}, "\n");
        QCOMPARE(Empty.Exit, 1);
        QVERIFY(Empty.Err.contains("Locker password cannot be empty."));
        QCOMPARE(ReadFile(Locker), Old);

        const TRun Forced =
            RunKvlocker({"create", "--force", "--password-stdin", Tmp.path() + "/second", Locker}, Line("two"));
        QCOMPARE(Forced.Exit, 0);
        QVERIFY(ReadFile(Locker) != Old);
        // Even a successful replacement leaves no temporary entry beside the locker.
        QCOMPARE(FolderNames(Tmp.path()), NamesBefore);
        // The old secret no longer opens it, and the new one extracts the second tree.
        QCOMPARE(RunKvlocker({"verify", "--password-stdin", Locker}, Line("one")).Exit, 1);
        QCOMPARE(RunKvlocker({"extract", "--password-stdin", Locker, Tmp.path() + "/out"}, Line("two")).Exit, 0);
        QCOMPARE(ReadFile(Tmp.path() + "/out/second/two.txt"), QByteArray("second"));
    }

    void createRefusesToWriteIntoItsSource() {
        QTemporaryDir Tmp;
        WriteFile(Tmp.path() + "/src/a.txt", "a");
        // A locker inside the folder it would pack is refused.
        const TRun Inside = RunKvlocker(
            {"create", "--password-stdin", Tmp.path() + "/src", Tmp.path() + "/src/x.kvlocker"}, Line(Password));
        QCOMPARE(Inside.Exit, 1);
        // A file named as its own locker is refused even with --force. Its content and the
        // folder's listing stay the same.
        const TRun OverItself =
            RunKvlocker({"create", "--force", "--password-stdin", Tmp.path() + "/src/a.txt", Tmp.path() + "/src/a.txt"},
                        Line(Password));
        QCOMPARE(OverItself.Exit, 1);
        QCOMPARE(ReadFile(Tmp.path() + "/src/a.txt"), QByteArray("a"));
        QCOMPARE(FolderNames(Tmp.path() + "/src"), QStringList({"a.txt"}));
        // A missing source fails with exit 1 and a plain message.
        const TRun Missing = RunKvlocker({"create", "--password-stdin", Tmp.path() + "/nothing"}, Line(Password));
        QCOMPARE(Missing.Exit, 1);
        QVERIFY(Missing.Err.contains("Source path does not exist."));
    }

    void extractReplacesOnlyWithForce() {
        QTemporaryDir Tmp;
        WriteFile(Tmp.path() + "/src/kept.txt", "from the locker");
        const QString Locker = Tmp.path() + "/src.kvlocker";
        QVERIFY(!Create(Tmp.path() + "/src", Locker).isEmpty());
        const QString Dest = Tmp.path() + "/dest";
        // The destination already holds a src folder with one name in common with the locker and
        // one unrelated file.
        WriteFile(Dest + "/src/kept.txt", "already here");
        WriteFile(Dest + "/src/other.txt", "unrelated");

        const TRun Refused = RunKvlocker({"extract", "--password-stdin", Locker, Dest}, Line(Password));
        QCOMPARE(Refused.Exit, 1);
        QVERIFY2(Refused.Err.contains("already exists"), Refused.Err.constData());
        QCOMPARE(ReadFile(Dest + "/src/kept.txt"), QByteArray("already here"));
        // The refused run left nothing beside src.
        QCOMPARE(FolderNames(Dest), QStringList({"src"}));

        const TRun Forced = RunKvlocker({"extract", "--force", "--password-stdin", Locker, Dest}, Line(Password));
        QCOMPARE(Forced.Exit, 0);
        // With --force, the locker's file replaces the one already there. The unrelated file
        // stays, so the existing folder is merged into, not swapped out.
        QCOMPARE(ReadFile(Dest + "/src/kept.txt"), QByteArray("from the locker"));
        QCOMPARE(ReadFile(Dest + "/src/other.txt"), QByteArray("unrelated"));
    }

    // Folders come back with their own permissions: a private folder stays private.
    // An item of the locker's name already in the folder is refused before the payload is read:
    // the bytes the command reads (its children's, counted into this process once reaped) stay
    // far below the locker's size. Every error about the locker starts with its name.
    void extractRefusesAnExistingItemAtOnce() {
        QTemporaryDir Tmp;
        QVERIFY(QDir().mkpath(Tmp.path() + "/src"));
        // A 64 MiB sparse file. Once packed, the locker is far larger than the 8 MiB read limit
        // checked below.
        QVERIFY(WriteSparseFile(Tmp.path() + "/src/big.bin", "head", qint64(64) << 20));
        const QString Locker = Tmp.path() + "/src.kvlocker";
        QVERIFY(!Create(Tmp.path() + "/src", Locker).isEmpty());
        QVERIFY(QDir().mkpath(Tmp.path() + "/out/src"));
        const qint64 Before = BytesReadByProcess();
        // The byte count comes from /proc; without it the case is skipped, not failed.
        if (Before < 0)
            QSKIP("/proc/self/io is not available");
        const TRun Run = RunKvlocker({"extract", "--password-stdin", Locker, Tmp.path() + "/out"}, Line(Password));
        const qint64 Read = BytesReadByProcess() - Before;
        QCOMPARE(Run.Exit, 1);
        QVERIFY2(Run.Err.contains("already exists"), Run.Err.constData());
        // 8 << 20 is 8 MiB.
        QVERIFY2(Read < (8 << 20), qPrintable(QStringLiteral("%1 bytes read").arg(Read)));
        // The existing out/src is left empty.
        QCOMPARE(FolderNames(Tmp.path() + "/out/src"), QStringList());

        // 100 bytes, fewer than HeaderSize. out/src still exists, yet the error expected is the
        // read error, so the header is read before the destination is checked.
        QVERIFY(QFile::resize(Locker, 100));
        const TRun Cut = RunKvlocker({"extract", "--password-stdin", Locker, Tmp.path() + "/out"}, Line(Password));
        QCOMPARE(Cut.Exit, 1);
        // The error line is "kvlocker: ", the locker's path, ": " and then the engine's message.
        QVERIFY2(Cut.Err.startsWith("kvlocker: " + Locker.toUtf8() + ": Stream read error"), Cut.Err.constData());
    }

    void roundTripKeepsFolderPermissions() {
        QTemporaryDir Tmp;
        const QString Source = Tmp.path() + "/home";
        WriteFile(Source + "/.ssh/id_ed25519", "PRIVATE KEY", 0600);
        // The folder's mode is set after its file is written, because folders created along the
        // way get the default mode.
        QVERIFY(::chmod(Enc(Source + "/.ssh").constData(), 0700) == 0);
        QVERIFY(QDir().mkpath(Source + "/public"));
        QVERIFY(::chmod(Enc(Source + "/public").constData(), 0755) == 0);
        QVERIFY(::chmod(Enc(Source).constData(), 0750) == 0);
        const QString Locker = Tmp.path() + "/home.kvlocker";
        QVERIFY(!Create(Source, Locker).isEmpty());
        const TRun Run = RunKvlocker({"extract", "--password-stdin", Locker, Tmp.path() + "/out"}, Line(Password));
        QCOMPARE(Run.Exit, 0);
        // lstat does not follow a symbolic link. The mask keeps the permission bits plus setuid,
        // setgid and sticky, and a missing path gives -1.
        auto Mode = [](const QString& Path) {
            struct stat St {};
            return ::lstat(Enc(Path).constData(), &St) == 0 ? int(St.st_mode & 07777) : -1;
        };
        QCOMPARE(Mode(Tmp.path() + "/out/home"), 0750);
        QCOMPARE(Mode(Tmp.path() + "/out/home/.ssh"), 0700);
        QCOMPARE(Mode(Tmp.path() + "/out/home/public"), 0755);
        QCOMPARE(Mode(Tmp.path() + "/out/home/.ssh/id_ed25519"), 0600);
        // Extraction added only the one folder to out.
        QCOMPARE(FolderNames(Tmp.path() + "/out"), QStringList{"home"});
    }

    // Every name the tool prints, on success or failure, reaches the terminal with its control
    // characters escaped, the engine's messages included: none can inject an escape sequence or
    // start a line of its own.
    void namesAreShownEscaped_data() {
        QTest::addColumn<QString>("Scenario");
        QTest::addColumn<int>("Exit");
        QTest::addColumn<QString>("Expected"); // {tmp}: the folder; {name}: the name, escaped
        // Success lines go to stdout. Each row names a command and its exit code, and gives the
        // text the output must contain.
        QTest::newRow("create") << "create" << 0 << "Locker created: {tmp}/{name}.kvlocker\n";
        QTest::newRow("info") << "info" << 0 << "Locker: {tmp}/{name}.kvlocker\n";
        QTest::newRow("extract") << "extract" << 0 << "Extracted: {tmp}/{name}-out/{name}\n";
        QTest::newRow("create: locker exists")
            << "create exists" << 1 << "kvlocker: \"{tmp}/{name}.kvlocker\" already exists.";
        QTest::newRow("create: pipe in the source (engine message)")
            << "create pipe" << 1 << "A socket, pipe or device cannot be put in a locker.\n{tmp}/{name}/{name}\n";
        QTest::newRow("extract: destination is a file")
            << "extract into file" << 1 << "kvlocker: \"{tmp}/{name}-file\" is not a folder.\n";
        // verify with two operands is a usage error, and the extra operand is quoted, escaped.
        QTest::newRow("usage: unexpected operand") << "usage" << 2 << "unexpected operand \"{name}\"\n";
    }
    void namesAreShownEscaped() {
        QFETCH(QString, Scenario);
        QFETCH(int, Exit);
        QFETCH(QString, Expected);
        QTemporaryDir Tmp;
        // The name holds ESC, BEL and a newline among printable text.
        const QString Name = QStringLiteral("title\x1b]0;owned\x07 \x1b[31mred\nline");
        const QString Source = Tmp.path() + "/" + Name;
        const QString Locker = Source + ".kvlocker";
        WriteFile(Source + "/f", "x");
        // Every scenario except the two kinds of fresh create needs an existing locker. For
        // "create exists", that locker is what the second create collides with.
        if (Scenario != "create" && Scenario != "create pipe")
            QVERIFY(!Create(Source, Locker).isEmpty());

        QStringList Arguments;
        if (Scenario == "create" || Scenario == "create exists") {
            Arguments = {"create", "--password-stdin", Source};
        } else if (Scenario == "create pipe") {
            QCOMPARE(::mkfifo(Enc(Source + "/" + Name).constData(), 0600), 0);
            Arguments = {"create", "--password-stdin", Source};
        } else if (Scenario == "info") {
            Arguments = {"info", Locker};
        } else if (Scenario == "extract") {
            Arguments = {"extract", "--password-stdin", Locker, Source + "-out"};
        } else if (Scenario == "extract into file") {
            WriteFile(Source + "-file", "x");
            Arguments = {"extract", "--password-stdin", Locker, Source + "-file"};
        } else {
            // The remaining "usage" scenario.
            Arguments = {"verify", Locker, Name};
        }
        // Every scenario gets the same stdin.
        const TRun Run = RunKvlocker(Arguments, Line(Password));
        QCOMPARE(Run.Exit, Exit);
        // Both streams are checked together, because success text goes to stdout and errors go to
        // stderr.
        const QByteArray Both = Run.Out + Run.Err;
        // None of the raw control bytes, nor the name's bare newline, may appear. On failure the
        // output is shown in hex, since printing it raw would act on the terminal.
        QVERIFY2(!Both.contains('\x1b') && !Both.contains('\x07') && !Both.contains("red\nline"),
                 Both.toHex().constData());
        // Each control character appears as \x and two lower-case hex digits: ESC as \x1b, BEL as
        // \x07, newline as \x0a. Printable text is left as it is.
        const QString Escaped = QStringLiteral("title\\x1b]0;owned\\x07 \\x1b[31mred\\x0aline");
        QString Text = Expected;
        // For example, "{tmp}/{name}.kvlocker" becomes the temporary path, then
        // "/title\x1b]0;owned\x07 \x1b[31mred\x0aline.kvlocker".
        Text.replace("{tmp}", Tmp.path()).replace("{name}", Escaped);
        QVERIFY2(Both.contains(Text.toUtf8()), Both.constData());
        if (Scenario == "extract")
            QCOMPARE(ReadFile(Source + "-out/" + Name + "/f"), QByteArray("x"));
    }

    // --force reuses only folders of the user that others cannot write to.
    void forceRefusesFoldersOthersMayWrite() {
        QTemporaryDir Tmp;
        WriteFile(Tmp.path() + "/src/kept.txt", "from the locker");
        const QString Locker = Tmp.path() + "/src.kvlocker";
        QVERIFY(!Create(Tmp.path() + "/src", Locker).isEmpty());
        const QString Dest = Tmp.path() + "/dest";
        QVERIFY(QDir().mkpath(Dest + "/src"));
        // Mode 0777 makes the existing folder writable by anyone, so --force must refuse it and
        // write nothing into it.
        QVERIFY(::chmod(Enc(Dest + "/src").constData(), 0777) == 0);
        const TRun Run = RunKvlocker({"extract", "--force", "--password-stdin", Locker, Dest}, Line(Password));
        QCOMPARE(Run.Exit, 1);
        QVERIFY2(Run.Err.contains("others may write to it"), Run.Err.constData());
        QVERIFY(FolderNames(Dest + "/src").isEmpty());
        // Nothing was created beside it either.
        QCOMPARE(FolderNames(Dest), QStringList{"src"});
    }

    // A password longer than the reserved buffer is refused rather than grown into.
    void overlongPasswordIsRefused() {
        QTemporaryDir Tmp;
        WriteFile(Tmp.path() + "/f", "x");
        const TRun Run = RunKvlocker({"create", "--password-stdin", Tmp.path() + "/f", Tmp.path() + "/f.kvlocker"},
                                     QByteArray(5000, 'p') + '\n');
        QCOMPARE(Run.Exit, 1);
        QVERIFY2(Run.Err.contains("The password is too long."), Run.Err.constData());
        // A refused secret leaves no locker behind.
        QVERIFY(!QFileInfo::exists(Tmp.path() + "/f.kvlocker"));
    }

    void infoShowsTheClearHeader() {
        QTemporaryDir Tmp;
        WriteFile(Tmp.path() + "/doc.txt", "some content");
        const QString Locker = Tmp.path() + "/doc.kvlocker";
        QVERIFY(!Create(Tmp.path() + "/doc.txt", Locker).isEmpty());
        const qint64 Size = QFileInfo(Locker).size();

        const TRun Run = RunKvlocker({"info", Locker});
        QCOMPARE(Run.Exit, 0);
        const QString Out = QString::fromUtf8(Run.Out);
        // A fresh locker reports format version 4 and 200000 iterations for each of its two slots.
        QVERIFY2(Out.contains("Format version: 4\n"), Run.Out.constData());
        QVERIFY(Out.contains("Password slot iterations: 200000\n"));
        QVERIFY(Out.contains("Recovery slot iterations: 200000\n"));
        QVERIFY(Out.contains(QStringLiteral("Payload length: %1\n").arg(Size - HeaderSize)));
        QVERIFY(!Out.contains("Note:"));
    }

    // A large file that is not a locker is refused on its first bytes, however long its first four
    // bytes say the magic is.
    void infoRefusesAForeignFileAtOnce() {
        QTemporaryDir Tmp;
        const QString Path = Tmp.path() + "/big.kvlocker";
        // 1.1 GB, starting with the length 1000 MiB.
        QVERIFY(WriteSparseFile(Path, QByteArray::fromHex("0000803e"), qint64(1100) << 20));
        const qint64 Before = BytesReadByProcess();
        if (Before < 0)
            QSKIP("/proc/self/io is not available");
        const TRun Run = RunKvlocker({"info", Path});
        const qint64 Read = BytesReadByProcess() - Before;
        QCOMPARE(Run.Exit, 1);
        // The whole of stderr is this one line: the prefix, the path and the message.
        QCOMPARE(Run.Err, "kvlocker: " + Path.toUtf8() + ": Invalid locker file.\n");
        // The program's own start-up reads some, and so does the test its output.
        QVERIFY2(Read < (4 << 20), qPrintable(QString::number(Read)));
    }

    void damagedLockersFail_data() {
        QTest::addColumn<QString>("Command");
        // Value is XORed into the byte, not written over it, so any non-zero Value changes the
        // byte.
        QTest::addColumn<int>("Offset"); // byte to change, or -1
        QTest::addColumn<char>("Value");
        QTest::addColumn<int>("TruncateTo"); // -1 keeps the length
        QTest::addColumn<QString>("Message");
        QTest::newRow("info: magic") << "info" << 4 << 'X' << -1 << "Invalid locker file.";
        QTest::newRow("info: version 3") << "info" << 9 << '\x03' << -1 << "Unsupported locker version.";
        // Truncating to 100 bytes leaves the header incomplete.
        QTest::newRow("info: cut in header") << "info" << -1 << '\0' << 100 << "Stream read error";
        QTest::newRow("info: negative payload length")
            << "info" << 172 << '\x80' << -1 << "Invalid locker payload length.";
        // For a changed payload byte, verify names the MAC mismatch. extract reports the same
        // damage, and a changed MAC byte, as an invalid secret.
        QTest::newRow("verify: payload byte")
            << "verify" << 200 << '\x5A' << -1 << "Locker verification failed (MAC mismatch).";
        QTest::newRow("verify: version 3") << "verify" << 9 << '\x03' << -1 << "Unsupported locker version.";
        QTest::newRow("extract: payload byte")
            << "extract" << 200 << '\x5A' << -1 << "Invalid password or recovery code.";
        QTest::newRow("extract: MAC byte") << "extract" << 140 << '\x01' << -1 << "Invalid password or recovery code.";
    }
    void damagedLockersFail() {
        QFETCH(QString, Command);
        QFETCH(int, Offset);
        QFETCH(char, Value);
        QFETCH(int, TruncateTo);
        QFETCH(QString, Message);
        QTemporaryDir Tmp;
        // 5000 pseudo-random bytes make the locker long enough for the offsets in the rows.
        WriteFile(Tmp.path() + "/src/file.bin", PseudoRandom(5000, 3));
        const QString Locker = Tmp.path() + "/src.kvlocker";
        QVERIFY(!Create(Tmp.path() + "/src", Locker).isEmpty());
        QByteArray Bytes = ReadFile(Locker);
        if (Offset >= 0)
            Bytes[Offset] = static_cast<char>(Bytes.at(Offset) ^ Value);
        if (TruncateTo >= 0)
            Bytes.truncate(TruncateTo);
        // The locker is written back with mode 0600.
        WriteFile(Locker, Bytes, 0600);

        QStringList Arguments{Command};
        // info takes no --password-stdin, which it would reject as a usage error. extract also
        // gets an output folder.
        if (Command != "info")
            Arguments << "--password-stdin";
        Arguments << Locker;
        if (Command == "extract")
            Arguments << Tmp.path() + "/out";
        const TRun Run = RunKvlocker(Arguments, Line(Password));
        QCOMPARE(Run.Exit, 1);
        QVERIFY2(Run.Err.contains(Message.toUtf8()), Run.Err.constData());
        // A failed command never creates the output folder.
        QVERIFY(!QFileInfo::exists(Tmp.path() + "/out"));
    }

    void secretIsTheFirstLineOfStdin() {
        QTemporaryDir Tmp;
        WriteFile(Tmp.path() + "/f.txt", "content");
        const QString Locker = Tmp.path() + "/f.kvlocker";
        // Only the first line counts, whatever follows; a CR LF line end is not part of it.
        const TRun Created =
            RunKvlocker({"create", "--password-stdin", Tmp.path() + "/f.txt", Locker}, "first line\r\nsecond line\n");
        QCOMPARE(Created.Exit, 0);
        // Input ending without a newline still gives the whole line.
        QCOMPARE(RunKvlocker({"verify", "--password-stdin", Locker}, "first line").Exit, 0);
        // The create's own input verifies too, because the text after the first line is ignored.
        QCOMPARE(RunKvlocker({"verify", "--password-stdin", Locker}, "first line\r\nsecond line\n").Exit, 0);
        QCOMPARE(RunKvlocker({"verify", "--password-stdin", Locker}, "second line\n").Exit, 1);

        // Stdin is closed at once with nothing written: no secret, so exit 1.
        const TRun NoInput = RunKvlocker({"verify", "--password-stdin", Locker});
        QCOMPARE(NoInput.Exit, 1);
        // Without a terminal, asking is impossible: the tool says how to give the secret instead.
        const TRun NoTerminal = RunKvlocker({"verify", Locker}, "first line\n");
        QCOMPARE(NoTerminal.Exit, 1);
        QVERIFY2(NoTerminal.Err.contains("--password-stdin"), NoTerminal.Err.constData());
    }

    // Ctrl-C while the tool waits for its secret ends it cleanly, with nothing created.
    void interruptWhileWaitingForTheSecret() {
        QTemporaryDir Tmp;
        WriteFile(Tmp.path() + "/f.txt", "content");
        QProcess Process;
        // Stdin is left open and unwritten, so the tool stays blocked waiting for its secret.
        Process.start(QStringLiteral(KVLOCKER_PATH), {"create", "--password-stdin", Tmp.path() + "/f.txt"});
        QVERIFY(Process.waitForStarted(10000));
        // Blocked in read(0, ...) means the handler is in place and the prompt is waiting.
        const QString SyscallFile = QStringLiteral("/proc/%1/syscall").arg(Process.processId());
        // QTRY polls the file until the prefix appears or 10 s pass.
        QTRY_VERIFY_WITH_TIMEOUT(ReadFile(SyscallFile).startsWith("0 0x0 "), 10000);
        QCOMPARE(::kill(static_cast<pid_t>(Process.processId()), SIGINT), 0);
        QVERIFY(Process.waitForFinished(10000));
        QCOMPARE(Process.exitStatus(), QProcess::NormalExit);
        // Exit 130 is the status the help text documents for an interrupted run.
        QCOMPARE(Process.exitCode(), 130);
        // Only the source is left: no locker and no temporary file.
        QCOMPARE(FolderNames(Tmp.path()), QStringList({"f.txt"}));
    }

    // Ctrl-C while the engine works stops it, cleans up and exits with the shell's status for it.
    void interruptedOperationExitsWith130_data() {
        QTest::addColumn<QString>("Command");
        QTest::newRow("create") << "create";
        QTest::newRow("extract") << "extract";
        QTest::newRow("verify") << "verify";
    }
    void interruptedOperationExitsWith130() {
        QFETCH(QString, Command);
        QTemporaryDir Tmp;
        // Large enough to take a good second; a hole costs no disk space.
        const QString Big = Tmp.path() + "/src/big.bin";
        QVERIFY(QDir().mkpath(Tmp.path() + "/src"));
        // A 512 MiB sparse file.
        QVERIFY(WriteSparseFile(Big, "head", qint64(512) << 20));
        const QString Locker = Tmp.path() + "/src.kvlocker";
        // extract and verify need a locker first, and Before then lists it.
        if (Command != "create")
            QVERIFY(!Create(Tmp.path() + "/src", Locker).isEmpty());
        const QStringList Before = FolderNames(Tmp.path());

        // create gets no locker operand, so its locker would go beside src.
        QStringList Arguments{Command, "--password-stdin", Command == "create" ? Tmp.path() + "/src" : Locker};
        if (Command == "extract")
            Arguments << Tmp.path() + "/out";
        QProcess Process;
        Process.start(QStringLiteral(KVLOCKER_PATH), Arguments);
        QVERIFY(Process.waitForStarted(10000));
        Process.write(Line(Password));
        Process.closeWriteChannel();
        // The file the operation reads being open means that the secret was taken and the work began.
        const QString Read = Command == "create" ? Big : Locker;
        // waitForFinished(1) acts as a 1 ms pause. It also catches a run that ended before it was
        // interrupted, and shows that run's stderr. The loop gives up after 30 s.
        for (QDeadlineTimer Deadline(30000); !HoldsOpen(Process.processId(), Read);) {
            QVERIFY2(!Process.waitForFinished(1), Process.readAllStandardError().constData());
            QVERIFY(!Deadline.hasExpired());
        }
        QCOMPARE(::kill(static_cast<pid_t>(Process.processId()), SIGINT), 0);
        // The run has up to 60 s to stop its work and clean up.
        QVERIFY(Process.waitForFinished(60000));
        QCOMPARE(Process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(Process.exitCode(), 130);
        QVERIFY(Process.readAllStandardError().contains("Operation cancelled by user."));
        // No locker, temporary file or extracted item left behind.
        QCOMPARE(FolderNames(Tmp.path()), Before);
    }

    // A run killed at any moment, then the same command again: it succeeds, and neither the folder
    // it writes into nor the journal keeps anything of the killed run. The first runs are timed so
    // that the kills spread over the whole of one, key derivation to the last rename.
    void killedRunIsSettledByTheNext_data() {
        QTest::addColumn<QString>("Command");
        QTest::newRow("create") << "create";
        QTest::newRow("extract") << "extract";
    }
    void killedRunIsSettledByTheNext() {
        QFETCH(QString, Command);
        // The number of trials comes from the environment when the variable is set, and is 12
        // otherwise. qEnvironmentVariableIntValue gives 0 for a value that is not a number, which
        // means no trials.
        const int Trials = qEnvironmentVariableIsSet("KELVARN_KVLOCKER_KILL_TRIALS")
                               ? qEnvironmentVariableIntValue("KELVARN_KVLOCKER_KILL_TRIALS")
                               : 12;
        QTemporaryDir Tmp;
        const QString Source = Tmp.path() + "/src";
        // 300 files of 4096 bytes spread over d0 to d9. For example, I = 23 writes d3/f23.bin with
        // seed 24.
        for (int I = 0; I < 300; ++I)
            WriteFile(Source + QStringLiteral("/d%1/f%2.bin").arg(I % 10).arg(I), PseudoRandom(4096, I + 1));
        // One 16 MiB file as well.
        WriteFile(Source + "/large.bin", PseudoRandom(16 << 20, 99));
        const QString Locker = Tmp.path() + "/src.kvlocker";
        const QString Out = Tmp.path() + "/out";
        QVERIFY(QDir().mkpath(Out));
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        // The journal lives under XDG_STATE_HOME, so pointing it into Tmp keeps each case's
        // journal separate and lets it be checked.
        Env.insert("XDG_STATE_HOME", Tmp.path() + "/state");
        const QString Journal = Tmp.path() + "/state/NVL Kelvarn/journal";
        // create runs with --force, so each rerun may replace the locker the previous run left.
        // extract runs without it, so a killed extract that had already finished makes its rerun
        // report "already exists".
        const QStringList Arguments = Command == "create"
                                          ? QStringList{"create", "--force", "--password-stdin", Source, Locker}
                                          : QStringList{"extract", "--password-stdin", Locker, Out};
        // The folder where a run's leftovers would appear: beside the locker for create, the
        // output folder for extract.
        const QString Written = Command == "create" ? Tmp.path() : Out;
        auto Start = [&](QProcess& Process) {
            Process.setProcessEnvironment(Env);
            Process.start(QStringLiteral(KVLOCKER_PATH), Arguments);
            Process.write(Line(Password));
            Process.closeWriteChannel();
        };
        // Runs the command to its end. It always fills Err and returns the exit code, or -1 after
        // a timeout or a signal.
        auto RunWhole = [&](QByteArray& Err) {
            QProcess Process;
            Start(Process);
            const bool Ended = Process.waitForFinished(300000) && Process.exitStatus() == QProcess::NormalExit;
            Err = Process.readAllStandardError();
            return Ended ? Process.exitCode() : -1;
        };
        if (Command == "extract")
            QCOMPARE(RunKvlockerIn(Env, {"create", "--password-stdin", Source, Locker}, Line(Password)), 0);
        QByteArray Err;
        QElapsedTimer Clock;
        Clock.start();
        QCOMPARE(RunWhole(Err), 0);
        // The timed whole run sets the range for the kill delays. The 50 ms floor keeps that range
        // from being empty on a fast machine.
        const qint64 Whole = std::max<qint64>(Clock.elapsed(), 50);
        const QMap<QString, QString> Packed = TreeSnapshot(Source, false);

        // A fixed seed for each command makes the delays repeat for the same Whole.
        QRandomGenerator Random(Command == "create" ? 11 : 12);
        for (int Trial = 0; Trial < Trials; ++Trial) {
            if (Command == "extract")
                QVERIFY(QDir(Out + "/src").removeRecursively());
            QProcess Killed;
            Start(Killed);
            QVERIFY(Killed.waitForStarted(10000));
            // Never kill(0): a run that already ended has no process id left.
            if (!Killed.waitForFinished(static_cast<int>(Random.bounded(Whole + Whole / 5)) + 1)) {
                QVERIFY(Killed.processId() > 0);
                ::kill(static_cast<pid_t>(Killed.processId()), SIGKILL);
                QVERIFY(Killed.waitForFinished(30000));
            }
            // A killed extract that got as far as its rename has nothing left to do.
            const bool AlreadyDone = Command == "extract" && QFileInfo::exists(Out + "/src");
            const int Exit = RunWhole(Err);
            if (AlreadyDone)
                QVERIFY2(Exit == 1 && Err.contains("already exists"), Err.constData());
            else
                QVERIFY2(Exit == 0, Err.constData());
            if (Command == "create") {
                // removeRecursively also succeeds on a folder that is missing. The fresh extract
                // then checks what the rerun's locker holds.
                QVERIFY(QDir(Out + "/src").removeRecursively());
                QCOMPARE(RunKvlockerIn(Env, {"extract", "--password-stdin", Locker, Out}, Line(Password)), 0);
            }
            QCOMPARE(TreeSnapshot(Out + "/src", false), Packed);
            const QStringList Names = FolderNames(Written);
            // Any name containing ".kvlocker-" counts as left over from a run.
            QVERIFY2(Names.filter(QStringLiteral(".kvlocker-")).isEmpty(), qPrintable(Names.join(' ')));
            // The journal must hold no .rec or .new record, hidden files included.
            const QStringList Records = QDir(Journal).entryList({"*.rec", "*.new"}, QDir::Files | QDir::Hidden);
            QVERIFY2(Records.isEmpty(), qPrintable(Records.join(' ')));
        }
    }
};

// QTEST_GUILESS_MAIN gives the suite a main function without a GUI. The .moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestKvlocker)
#include "test_kvlocker.moc"
