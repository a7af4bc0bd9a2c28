// The writer: trees, buffer edges, files changed while packed, the check behind it, errors.
#include "platform/KelvarnError.h"
#include "FieldCodec.h"
#include "LockerTestSupport.h"
#include "platform/PlatformDirHandle.h"
#include "locker/uLocker.h"
#include "crypto/uSecurityUtils.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString Password = QStringLiteral("pässword");

// One item as decoded from the payload: its stored backslash-separated path, its folder flag, its
// attribute word and its content.
struct TDecodedEntry {
    QString Path;
    bool IsDir = false;
    // Low bits hold flags, of which 0x1, 0x2 and 0x10 are checked below. The upper 16 bits hold
    // the full st_mode.
    int32_t Attr = 0;
    QByteArray Data;
};

struct TDecoded {
    QByteArray Bytes;
    // Copied from the header, not computed, so tests can compare it with the real file size.
    int64_t PayloadLength = 0;
    QString RootName;
    bool RootIsFolder = false;
    QList<TDecodedEntry> Entries;
    // False when the MAC does not match, and also when bytes remain after the last entry.
    bool Authentic = false;
};

// Reads four bytes at Offset as a little-endian value, lowest byte first: bytes 05 00 00 00 give
// 5, the value folderTree expects at offset 0. The caller keeps Offset + 4 within B.
int32_t Int32At(const QByteArray& B, int Offset) {
    uint32_t V = 0;
    for (int I = 0; I < 4; ++I)
        V |= uint32_t(uint8_t(B[Offset + I])) << (8 * I);
    return int32_t(V);
}

// Decodes a locker independently of the reader: slot key, MAC over nonce and payload, then the
// fields one by one with the field decoders.
TDecoded Decode(const QString& Path, const QString& Secret, bool RecoverySlot = false) {
    TDecoded D;
    D.Bytes = ReadTestFile(Path);
    // The password slot starts at 13 and the recovery slot at 65, 52 bytes apart. Each slot holds
    // a four-byte count that is passed to Pbkdf2Sha256, a 16-byte salt at +4, and a 32-byte value
    // at +20.
    const int Slot = RecoverySlot ? 65 : 13;
    const QByteArray Salt = D.Bytes.mid(Slot + 4, 16);
    // The master key is the slot's 32 bytes XORed with the PBKDF2 output of the secret and that
    // slot's salt. A wrong secret gives a different master, and the MAC check below then fails.
    const QByteArray Master =
        XorBytes(D.Bytes.mid(Slot + 20, 32), Pbkdf2Sha256(Secret, Salt, Int32At(D.Bytes, Slot), 32));
    // The nonce follows the recovery slot: 65 + 52 = 117.
    const QByteArray Nonce = D.Bytes.mid(117, 16);
    // The eight header bytes are copied in host byte order. Decode only stores the value.
    memcpy(&D.PayloadLength, D.Bytes.constData() + 165, 8);
    // The MAC and encryption keys are both derived from the master. The MAC covers the nonce
    // followed by everything from 173 to the end of the file, and is compared with the 32 bytes at
    // 133.
    D.Authentic = HmacSha256(DeriveMacKey(Master), Nonce + D.Bytes.mid(173)) == D.Bytes.mid(133, 32);
    // Returning here leaves the root name and entries empty, so callers check Authentic before
    // reading them.
    if (!D.Authentic)
        return D;
    // A second stream reads the payload from offset 173 with a counter-mode transform keyed from
    // the same master and nonce.
    TFileStream In(Path, TFileStream::TMode::OpenReadShared);
    In.Seek(173);
    TAesCtrTransform T(DeriveEncryptionKey(Master), Nonce);
    // The keystream advances with every byte read, so fields are read in exactly the writer's
    // order: root name, folder byte, entry count, then for each entry its path, directory byte,
    // attributes, size and data.
    D.RootName = EncReadString(In, T);
    D.RootIsFolder = EncReadByte(In, T) != 0;
    const int32_t Count = EncReadInt32(In, T);
    for (int32_t I = 0; I < Count; ++I) {
        TDecodedEntry E;
        E.Path = EncReadString(In, T);
        E.IsDir = EncReadByte(In, T) != 0;
        E.Attr = EncReadInt32(In, T);
        const int64_t Size = EncReadInt64(In, T);
        // Data holds exactly Size bytes. A folder entry carries size 0 and ends up empty, as
        // folderTree checks.
        E.Data.resize(Size);
        EncReadBuffer(In, T, E.Data.data(), int(Size));
        D.Entries.append(E);
    }
    if (In.Position() != In.Size())
        D.Authentic = false; // trailing bytes the writer should not have produced
    return D;
}

// Linear search by stored path. The pointer points into D.Entries and is valid only while D lives
// unchanged; it is null when no entry has that path.
const TDecodedEntry* FindEntry(const TDecoded& D, const QString& Path) {
    for (const TDecodedEntry& E : D.Entries)
        if (E.Path == Path)
            return &E;
    return nullptr;
}

} // namespace

// Each private slot is one Qt test. FDir is shared by all of them, so tests using P() pick
// distinct names, while tests that need a folder to themselves make their own QTemporaryDir.
class TestLockerWriter : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;

    QString P(const QString& Name) const { return FDir.filePath(Name); }

private slots:
    void folderTree() {
        // The root name holds non-ASCII letters and a space; it must come back unchanged as
        // RootName.
        const QString Src = P("tree/Fotos ÄÖ");
        QVERIFY(WriteTestFile(Src + "/a.txt", "alpha", 0640));
        // A dot-named file, which should get the hidden flag 0x2.
        QVERIFY(WriteTestFile(Src + "/.secret", "hidden by name", 0600));
        // A read-only 5000-byte file; its 0x1 flag and mode 0444 are checked later.
        QVERIFY(WriteTestFile(Src + "/sub/readonly.bin", QByteArray(5000, 'r'), 0444));
        QVERIFY(WriteTestFile(Src + "/sub/deeper/日本.txt", "unicode", 0644));
        QVERIFY(QDir().mkpath(Src + "/empty"));
        // Directory modes are set explicitly because mkpath's result depends on the umask, and the
        // test compares the full mode 0755.
        QVERIFY(::chmod(Enc(Src).constData(), 0755) == 0);
        QVERIFY(::chmod(Enc(Src + "/empty").constData(), 0755) == 0);
        // The system attribute, on a file deep down and on a folder.
        const bool Xattrs = Fs::SetFileAttributes(Src + "/sub/deeper/日本.txt", Attr::System) &&
                            Fs::SetFileAttributes(Src + "/empty", Attr::System | Attr::Directory);
        // Taken before packing, so the test can show afterwards that the writer left the source as
        // it found it.
        const QMap<QString, QString> Before = SnapshotTree(Src);

        // Every Done value reported is kept, to show that the values never decrease and end at the
        // payload length.
        QList<int64_t> Dones;
        int64_t LastTotal = -1;
        const QString Locker = P("tree.kvlocker");
        // The source is given with a trailing slash, yet RootName below still comes out as the
        // folder's own name.
        const TLockerResult R =
            CreateLockerAt(Src + "/", Locker, Password, [&](const QString&, int64_t Done, int64_t Total) {
                Dones.append(Done);
                LastTotal = Total;
            });
        QVERIFY2(R.Success, qPrintable(R.MessageText));
        QCOMPARE(R.MessageText, QStringLiteral("Locker created successfully."));
        // Eight groups of four uppercase hex digits, joined by seven dashes.
        QVERIFY(QRegularExpression("^([0-9A-F]{4}-){7}[0-9A-F]{4}$").match(R.RecoveryCode).hasMatch());
        QCOMPARE(SnapshotTree(Src), Before);

        const TDecoded D = Decode(Locker, Password);
        QVERIFY(D.Authentic);
        // Header checks: the 5 at offset 0 matches the five tag bytes that follow, then a 4 at
        // offset 9, and 200000 as the count in both slots (13 and 65).
        QCOMPARE(Int32At(D.Bytes, 0), 5);
        QCOMPARE(D.Bytes.mid(4, 5), QByteArray("KVLK4"));
        QCOMPARE(Int32At(D.Bytes, 9), 4);
        QCOMPARE(Int32At(D.Bytes, 13), 200000);
        QCOMPARE(Int32At(D.Bytes, 65), 200000);
        // The payload starts at 173, so its stated length must equal the file size minus 173, with
        // no bytes beyond it.
        QCOMPARE(D.PayloadLength, int64_t(D.Bytes.size() - 173));
        // Progress counts payload bytes, so both the final Total and the last Done equal the
        // stated length.
        QCOMPARE(LastTotal, D.PayloadLength);
        QCOMPARE(Dones.last(), D.PayloadLength);
        QVERIFY(std::is_sorted(Dones.cbegin(), Dones.cend()));
        QCOMPARE(D.RootName, QStringLiteral("Fotos ÄÖ"));
        QVERIFY(D.RootIsFolder);
        // Eight entries: root (empty path), a.txt, .secret, sub, sub\readonly.bin, sub\deeper,
        // sub\deeper\日本.txt and empty.
        QCOMPARE(D.Entries.size(), 8);
        // The root folder's own entry comes first, with an empty path and the folder's full mode.
        QCOMPARE(D.Entries[0].Path, QString());
        QVERIFY(D.Entries[0].IsDir);
        QCOMPARE(uint32_t(D.Entries[0].Attr) >> 16, uint32_t(S_IFDIR | 0755));

        // Each folder comes before what it holds.
        for (qsizetype I = 0; I < D.Entries.size(); ++I) {
            // Everything before the last backslash: "sub\deeper\日本.txt" gives "sub\deeper".
            // Top-level names give an empty string and are skipped, since the root entry comes
            // first anyway.
            const QString Parent = D.Entries[I].Path.section('\\', 0, -2);
            if (Parent.isEmpty())
                continue;
            bool ParentEarlier = false;
            for (qsizetype J = 0; J < I; ++J)
                ParentEarlier = ParentEarlier || (D.Entries[J].Path == Parent && D.Entries[J].IsDir);
            QVERIFY2(ParentEarlier, qPrintable(D.Entries[I].Path));
        }
        const TDecodedEntry* ReadOnly = FindEntry(D, "sub\\readonly.bin");
        QVERIFY(ReadOnly);
        QCOMPARE(ReadOnly->Data, QByteArray(5000, 'r'));
        // The 0x1 flag marks the 0444 file.
        QVERIFY(ReadOnly->Attr & 0x1);
        // The full st_mode, file type included.
        QCOMPARE(uint32_t(ReadOnly->Attr) >> 16, uint32_t(S_IFREG | 0444));
        const TDecodedEntry* Hidden = FindEntry(D, ".secret");
        // The 0x2 flag is set for the dot-named file, and its 0600 mode survives in the upper
        // bits.
        QVERIFY(Hidden && (Hidden->Attr & 0x2));
        QCOMPARE((Hidden->Attr >> 16) & 0777, 0600);
        QVERIFY(FindEntry(D, "sub\\deeper\\日本.txt"));
        QCOMPARE(FindEntry(D, "sub\\deeper\\日本.txt")->Data, QByteArray("unicode"));
        // The system-attribute checks run only when both SetFileAttributes calls above succeeded.
        if (Xattrs) {
            QVERIFY(FindEntry(D, "sub\\deeper\\日本.txt")->Attr & Attr::System);
            QVERIFY(FindEntry(D, "empty")->Attr & Attr::System);
            QVERIFY(!(FindEntry(D, "a.txt")->Attr & Attr::System));
        }
        const TDecodedEntry* Empty = FindEntry(D, "empty");
        // A folder entry: IsDir set, flag 0x10 set, and no data.
        QVERIFY(Empty && Empty->IsDir && (Empty->Attr & 0x10) && Empty->Data.isEmpty());
        QCOMPARE(uint32_t(Empty->Attr) >> 16, uint32_t(S_IFDIR | 0755));

        // The recovery code opens the second slot.
        QVERIFY(Decode(Locker, R.RecoveryCode, true).Authentic);
        // In the password slot the recovery code yields another master, so the MAC fails; each
        // secret opens only its own slot.
        QVERIFY(!Decode(Locker, R.RecoveryCode, false).Authentic);
    }

    void singleFileAndEmptyFolder() {
        QVERIFY(WriteTestFile(P("one/notes.md"), "# notes"));
        // With a single file as source, RootIsFolder is false, and the only entry's path is the
        // file name rather than empty.
        const TLockerResult R = CreateLockerAt(P("one/notes.md"), P("one.kvlocker"), Password);
        QVERIFY2(R.Success, qPrintable(R.MessageText));
        const TDecoded D = Decode(P("one.kvlocker"), Password);
        QVERIFY(D.Authentic);
        QVERIFY(!D.RootIsFolder);
        QCOMPARE(D.RootName, QStringLiteral("notes.md"));
        QCOMPARE(D.Entries.size(), 1);
        QCOMPARE(D.Entries[0].Path, QStringLiteral("notes.md"));
        QCOMPARE(D.Entries[0].Data, QByteArray("# notes"));
        // With no mode passed to WriteTestFile, the file is expected at 0644.
        QCOMPARE(uint32_t(D.Entries[0].Attr) >> 16, uint32_t(S_IFREG | 0644));
        // 49 bytes, matching the fields Decode reads: name "notes.md" as 4 + 8, folder byte and
        // count 5, entry path 4 + 8 plus directory byte, attributes and size 13, then the 7 data
        // bytes.
        QCOMPARE(D.PayloadLength, (4 + 8) + 5 + (4 + 8 + 13) + 7);

        QVERIFY(QDir().mkpath(P("nothing")));
        // An empty folder still yields a locker.
        const TLockerResult E = CreateLockerAt(P("nothing"), P("nothing.kvlocker"), Password);
        QVERIFY2(E.Success, qPrintable(E.MessageText));
        const TDecoded DE = Decode(P("nothing.kvlocker"), Password);
        // Only the root folder's own entry.
        QVERIFY(DE.Authentic && DE.RootIsFolder && DE.Entries.size() == 1);
        QCOMPARE(DE.Entries[0].Path, QString());
        // Root name field, folder byte and count (5), then the root entry: an empty path costs
        // only its 4-byte length, then 13 bytes of flags, attributes and size, and no data.
        QCOMPARE(DE.PayloadLength, Utf8FieldSize("nothing") + 5 + (4 + 13));
    }

    // Buffer boundaries: files of exactly one buffer and one byte more, after a small one that
    // shifts them off any alignment.
    void bufferBoundaries() {
        // Exactly one copy buffer in size.
        QByteArray Exact(LockerFormat::CopyBufferSize, '\0');
        // Every 97th byte is set to the low byte of its index, so a misplaced or repeated block
        // shows up in the comparison.
        for (int I = 0; I < Exact.size(); I += 97)
            Exact[I] = char(I);
        QVERIFY(WriteTestFile(P("big/a"), "x"));
        QVERIFY(WriteTestFile(P("big/b"), Exact));
        // One byte past a full buffer, so the last piece of this file is a single byte.
        QVERIFY(WriteTestFile(P("big/c"), Exact + "!"));
        const TLockerResult R = CreateLockerAt(P("big"), P("big.kvlocker"), Password);
        QVERIFY2(R.Success, qPrintable(R.MessageText));
        const TDecoded D = Decode(P("big.kvlocker"), Password);
        QVERIFY(D.Authentic);
        QCOMPARE(FindEntry(D, "b")->Data, Exact);
        QCOMPARE(FindEntry(D, "c")->Data, Exact + "!");
    }

    void lockersDifferInEverySecret() {
        QVERIFY(WriteTestFile(P("same/f"), "same"));
        const TLockerResult A = CreateLockerAt(P("same"), P("same1.kvlocker"), Password);
        const TLockerResult B = CreateLockerAt(P("same"), P("same2.kvlocker"), Password);
        QVERIFY(A.Success && B.Success);
        QVERIFY(A.RecoveryCode != B.RecoveryCode);
        const QByteArray X = ReadTestFile(P("same1.kvlocker")), Y = ReadTestFile(P("same2.kvlocker"));
        // Offset and size pairs: salt and 32-byte value of the password slot (17, 33), of the
        // recovery slot (69, 85), the nonce (117) and the MAC (133). Each must differ between two
        // lockers made from the same source and password.
        for (const auto& [Offset, Size] : {std::pair{17, 16}, {33, 32}, {69, 16}, {85, 32}, {117, 16}, {133, 32}})
            QVERIFY2(X.mid(Offset, Size) != Y.mid(Offset, Size), qPrintable(QString::number(Offset)));
    }

    // Failures before anything is written: the message, no locker, an existing file at the locker
    // path left alone, and the source unchanged.
    void refusedBeforeWriting_data() {
        // Each row names a case set up below, together with the first line of the expected
        // message.
        QTest::addColumn<QString>("Kind");
        QTest::addColumn<QString>("Message");
        QTest::newRow("missing source") << "missing"
                                        << "Source path does not exist.";
        // With both faults at once, the missing source is reported rather than the empty password.
        QTest::newRow("missing source, empty password") << "missing-nopass"
                                                        << "Source path does not exist.";
        QTest::newRow("empty password") << "nopass"
                                        << "Locker password cannot be empty.";
        QTest::newRow("file system root") << "root"
                                          << "Invalid source path.";
        QTest::newRow("link below") << "link-below"
                                    << "A symbolic link cannot be put in a locker.";
        QTest::newRow("link as source") << "link-source"
                                        << "A symbolic link cannot be put in a locker.";
        QTest::newRow("dangling link") << "dangling"
                                       << "A symbolic link cannot be put in a locker.";
        QTest::newRow("fifo below") << "fifo"
                                    << "A socket, pipe or device cannot be put in a locker.";
        QTest::newRow("socket below") << "socket"
                                      << "A socket, pipe or device cannot be put in a locker.";
        QTest::newRow("backslash name") << "backslash"
                                        << "This name cannot be stored in a locker: it holds a backslash or "
                                           "begins with a drive letter.";
        QTest::newRow("drive name") << "drive"
                                    << "This name cannot be stored in a locker: it holds a backslash or begins "
                                       "with a drive letter.";
        QTest::newRow("locker inside") << "inside"
                                       << "The locker file cannot be the item being packed or lie inside it.";
    }
    void refusedBeforeWriting() {
        QFETCH(QString, Kind);
        QFETCH(QString, Message);
        QTemporaryDir Dir;
        const QString Src = Dir.filePath("src");
        // Every case starts from a source holding keep.txt, plus a file outside it that links can
        // point to.
        QVERIFY(WriteTestFile(Src + "/keep.txt", "keep"));
        QString Source = Src;
        QString Locker = Dir.filePath("out.kvlocker");
        QString Pass = Password;
        const QByteArray Outside = QFile::encodeName(Dir.filePath("outside"));
        QVERIFY(WriteTestFile(Dir.filePath("outside"), "outside"));
        if (Kind == "missing" || Kind == "missing-nopass") {
            Source = Dir.filePath("nope");
            if (Kind == "missing-nopass")
                Pass.clear();
        } else if (Kind == "nopass") {
            Pass.clear();
        } else if (Kind == "root") {
            Source = "/";
        } else if (Kind == "link-below") {
            // A link inside the source pointing at the outside file.
            QVERIFY(::symlink(Outside.constData(), QFile::encodeName(Src + "/link").constData()) == 0);
        } else if (Kind == "link-source") {
            Source = Dir.filePath("srclink");
            QVERIFY(::symlink(QFile::encodeName(Src).constData(), QFile::encodeName(Source).constData()) == 0);
        } else if (Kind == "dangling") {
            Source = Dir.filePath("dangling");
            // The target does not exist, so only the link itself is there to be refused.
            QVERIFY(::symlink("/nonexistent/target", QFile::encodeName(Source).constData()) == 0);
        } else if (Kind == "fifo") {
            // The first mkfifo fails while sub does not exist. The second branch creates sub and
            // tries again.
            QVERIFY(
                ::mkfifo(QFile::encodeName(Src + "/sub/pipe").constData(), 0600) == 0 ||
                (QDir().mkpath(Src + "/sub") && ::mkfifo(QFile::encodeName(Src + "/sub/pipe").constData(), 0600) == 0));
        } else if (Kind == "socket") {
            // Binding a Unix-domain socket creates a socket file at Src/s, and it stays on disk
            // after close, so the walk meets it.
            const int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un Addr{};
            Addr.sun_family = AF_UNIX;
            const QByteArray SockPath = QFile::encodeName(Src + "/s");
            // sun_path has a fixed size. The path must fit with room for the terminator, which the
            // zeroed Addr supplies.
            QVERIFY(size_t(SockPath.size()) < sizeof Addr.sun_path);
            memcpy(Addr.sun_path, SockPath.constData(), SockPath.size());
            QVERIFY(::bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0);
            ::close(Fd);
        } else if (Kind == "backslash") {
            // A file name holding a literal backslash, the character the stored paths use as their
            // separator.
            QVERIFY(WriteTestFile(Src + "/deep/a\\b", "x"));
        } else if (Kind == "drive") {
            QVERIFY(WriteTestFile(Src + "/C:x", "x"));
        } else if (Kind == "inside") {
            QVERIFY(QDir().mkpath(Src + "/sub"));
            // The locker path lies in the source's own sub folder.
            Locker = Src + "/sub/out.kvlocker";
        }
        // Something the user had at the locker path stays untouched when nothing was written.
        if (Kind != "inside")
            QVERIFY(WriteTestFile(Locker, "previous"));
        // A snapshot of the whole temporary folder: source, outside file and any previous file at
        // the locker path, so none of them may change.
        const QMap<QString, QString> Before = SnapshotTree(Dir.path());

        const TLockerResult R = CreateLockerAt(Source, Locker, Pass);
        QVERIFY(!R.Success);
        QVERIFY(R.RecoveryCode.isEmpty());
        // Only the first line is compared, since some messages continue after \r\n with a path.
        QCOMPARE(R.MessageText.section("\r\n", 0, 0), Message);
        QCOMPARE(SnapshotTree(Dir.path()), Before);
    }

    void cancelled_data() {
        QTest::addColumn<int>("AnswerTrueAt");
        // Cancel at the very first poll.
        QTest::newRow("first poll") << 1;
        // Cancel at the fifth poll; the large file spans three copy buffers.
        QTest::newRow("inside a large file") << 5;
    }
    void cancelled() {
        QFETCH(int, AnswerTrueAt);
        QTemporaryDir Dir;
        QVERIFY(WriteTestFile(Dir.filePath("src/small"), "s"));
        QVERIFY(WriteTestFile(Dir.filePath("src/large"), QByteArray(3 * LockerFormat::CopyBufferSize, 'L')));
        const QString Locker = Dir.filePath("c.kvlocker");
        QVERIFY(WriteTestFile(Locker, "an older locker"));
        const QMap<QString, QString> Before = SnapshotTree(Dir.path());
        int Polls = 0;
        const TLockerResult R =
            CreateLockerAt(Dir.filePath("src"), Locker, Password, nullptr, [&] { return ++Polls >= AnswerTrueAt; });
        QVERIFY(!R.Success);
        QCOMPARE(R.MessageText, QStringLiteral("Operation cancelled by user."));
        // Equality shows the writer stops at the first true answer and polls no more.
        QCOMPARE(Polls, AnswerTrueAt);
        // The older locker and the source as they were, and nothing of the new one.
        QCOMPARE(SnapshotTree(Dir.path()), Before);
    }

    // A file that grows, shrinks or is rewritten while it is copied fails the operation; the
    // partial locker is deleted.
    void fileChangesDuringCopy_data() {
        QTest::addColumn<QString>("Change");
        QTest::newRow("grows") << "grow";
        QTest::newRow("shrinks") << "shrink";
        QTest::newRow("rewritten") << "rewrite";
    }
    void fileChangesDuringCopy() {
        QFETCH(QString, Change);
        QTemporaryDir Dir;
        const QString File = Dir.filePath("src/data");
        // A file two copy buffers in size.
        QVERIFY(WriteTestFile(File, QByteArray(2 * LockerFormat::CopyBufferSize, 'd')));
        const QString Locker = Dir.filePath("x.kvlocker");
        bool Changed = false;
        const TLockerResult R =
            CreateLockerAt(Dir.filePath("src"), Locker, Password, [&](const QString& Path, int64_t, int64_t) {
                // Acts once, at the first progress report that names this file.
                if (Changed || Path != File)
                    return;
                Changed = true;
                QFile F(File);
                if (Change == "grow") {
                    F.open(QIODevice::Append);
                    F.write("more");
                } else if (Change == "shrink") {
                    // The file is cut to 100 bytes.
                    F.resize(100);
                } else {
                    // Same size, new content: only the time tells.
                    QTest::qSleep(20);
                    F.open(QIODevice::ReadWrite);
                    F.write("new");
                }
            });
        QVERIFY(Changed);
        QVERIFY(!R.Success);
        // The message's second line is the changed file's full path.
        QCOMPARE(R.MessageText, QStringLiteral("A file changed while it was being put in the locker.\r\n") + File);
        // The partial locker has been removed.
        QVERIFY(!Fs::PathExists(Locker));
    }

    // A file swapped for a link after the walk is not followed: the secret it points to stays out.
    void fileSwappedForLinkAfterWalk() {
        QTemporaryDir Dir;
        const QString Second = Dir.filePath("src/b");
        QVERIFY(WriteTestFile(Dir.filePath("src/a"), "first"));
        QVERIFY(WriteTestFile(Second, "second"));
        QVERIFY(WriteTestFile(Dir.filePath("secret"), "not for the locker"));
        const QString Locker = Dir.filePath("x.kvlocker");
        bool Swapped = false;
        const TLockerResult R =
            CreateLockerAt(Dir.filePath("src"), Locker, Password, [&](const QString&, int64_t, int64_t) {
                if (Swapped)
                    return;
                // At the first progress report, after the walk has listed src/b as a file, b is
                // replaced by a link to secret.
                Swapped = true;
                QVERIFY(QFile::remove(Second));
                QVERIFY(::symlink(QFile::encodeName(Dir.filePath("secret")).constData(),
                                  QFile::encodeName(Second).constData()) == 0);
            });
        QVERIFY(Swapped);
        QVERIFY(!R.Success);
        // The error names the swapped path, and with no locker left nothing of secret can remain
        // in one.
        QVERIFY2(R.MessageText.contains(Second), qPrintable(R.MessageText));
        QVERIFY(!Fs::PathExists(Locker));
    }

    // A folder swapped for a link, after the walk listed it or between listing and entering it, is
    // not followed: the secret behind the link stays out of the locker and no locker remains.
    void folderSwappedForLink_data() {
        QTest::addColumn<bool>("DuringWalk");
        QTest::newRow("after the walk") << false;
        QTest::newRow("between listing and entering") << true;
    }
    void folderSwappedForLink() {
        QFETCH(bool, DuringWalk);
        QTemporaryDir Dir;
        const QString Sub = Dir.filePath("src/sub");
        QVERIFY(WriteTestFile(Dir.filePath("src/a"), "first"));
        QVERIFY(WriteTestFile(Sub + "/b", "second"));
        QVERIFY(WriteTestFile(Dir.filePath("keys/id_ed25519"), "PRIVATE KEY", 0600));
        const QString Locker = Dir.filePath("x.kvlocker");
        bool Swapped = false;
        // Runs once: moves the real sub folder away, then puts a link to keys under its name.
        auto Swap = [&] {
            if (Swapped)
                return;
            Swapped = true;
            QVERIFY(::rename(Enc(Sub).constData(), Enc(Dir.filePath("moved")).constData()) == 0);
            QVERIFY(::symlink(Enc(Dir.filePath("keys")).constData(), Enc(Sub).constData()) == 0);
        };
        // In the walk case, the file-step hook swaps when the walk is about to descend into sub,
        // after src has been listed.
        if (DuringWalk)
            SetFileStepHookForTest([&](const char* Step, const QString& Path) {
                if (QByteArray(Step) == "CollectEntries:descend" && Path == Sub)
                    Swap();
            });
        const TLockerResult R =
            CreateLockerAt(Dir.filePath("src"), Locker, Password, [&](const QString&, int64_t, int64_t) {
                // Otherwise the first progress report, once the walk is done, performs the swap.
                if (!DuringWalk)
                    Swap();
            });
        // The hook is cleared before any check, since a failed QVERIFY returns early and would
        // leave it set for later tests.
        SetFileStepHookForTest(nullptr);
        QVERIFY(Swapped);
        QVERIFY(!R.Success);
        QVERIFY2(R.MessageText.contains(Sub), qPrintable(R.MessageText));
        QVERIFY(!Fs::PathExists(Locker));
    }

    // A tree deeper than a reader accepts is refused before anything is written.
    void tooDeepIsRefused() {
        QTemporaryDir Dir;
        QString Path = Dir.filePath("deep");
        // Adds MaxPathDepth + 1 nested levels below deep, one past the limit: with a limit of 3,
        // the result would be deep/d/d/d/d.
        for (int I = 0; I <= LockerFormat::MaxPathDepth; ++I)
            Path += "/d";
        QVERIFY(QDir().mkpath(Path));
        const TLockerResult R = CreateLockerAt(Dir.filePath("deep"), Dir.filePath("deep.kvlocker"), Password);
        QVERIFY(!R.Success);
        QCOMPARE(R.MessageText.section("\r\n", 0, 0),
                 QStringLiteral("This path is too long or too deeply nested to be stored in a locker."));
        QVERIFY(!Fs::PathExists(Dir.filePath("deep.kvlocker")));
    }

    // Written into a file the caller holds: read back through the same descriptor; a locker held
    // inside its own source, or as the source itself, is refused, by identity, whatever path leads
    // to it.
    void intoHeldFile() {
        QTemporaryDir Dir;
        QVERIFY(WriteTestFile(Dir.filePath("src/f"), "content"));
        // A handle on the temporary folder, used to create files in it.
        const TDirHandle Folder = TDirHandle::Open(Dir.path());
        {
            // The stream stays open for the write and both verifications, which read the locker
            // back through this same descriptor.
            const std::unique_ptr<TFileStream> Out = Folder.CreateFile("held.tmp");
            const TLockerResult R = CreateLocker(Dir.filePath("src"), *Out, Password);
            QVERIFY2(R.Success, qPrintable(R.MessageText));
            QString Message;
            QVERIFY2(VerifyLocker(*Out, Password, Message), qPrintable(Message));
            // Same stream, wrong password: verification fails with the MAC message.
            QVERIFY(!VerifyLocker(*Out, "wrong", Message));
            QCOMPARE(Message, QStringLiteral("Locker verification failed (MAC mismatch)."));
        }
        // After the scope closes the stream, the file on disk decodes on its own.
        QVERIFY(Decode(Dir.filePath("held.tmp"), Password).Authentic);
        // A stream for a file inside the source. It is refused even though only the open file, not
        // its path, is handed over.
        const std::unique_ptr<TFileStream> Inside = TDirHandle::Open(Dir.filePath("src")).CreateFile("inside.tmp");
        const TLockerResult R = CreateLocker(Dir.filePath("src"), *Inside, Password);
        QVERIFY(!R.Success);
        QCOMPARE(R.MessageText.section("\r\n", 0, 0),
                 QStringLiteral("The locker file cannot be the item being packed or lie inside it."));
        const std::unique_ptr<TFileStream> Itself = Folder.CreateFile("itself.tmp");
        // The source path names the very file the stream holds.
        const TLockerResult Own = CreateLocker(Dir.filePath("itself.tmp"), *Itself, Password);
        QVERIFY(!Own.Success);
        QCOMPARE(Own.MessageText.section("\r\n", 0, 0),
                 QStringLiteral("The locker file cannot be the item being packed or lie inside it."));
    }

    // The check behind the writer reads the file, not the writer's memory: a header changed on disk
    // while the payload is written fails, whichever of the two the check has read first.
    void checkedBehindTheWriter_data() {
        QTest::addColumn<int64_t>("LargeSize");
        QTest::addColumn<bool>("ChangeSalt");
        // 1000 bytes fit in one piece, while 9 MiB + 3 bytes span several with a short tail.
        QTest::newRow("one piece") << int64_t(1000) << false;
        QTest::newRow("several pieces") << int64_t(9 * 1024 * 1024 + 3) << false;
        QTest::newRow("one piece, salt changed on disk") << int64_t(1000) << true;
        QTest::newRow("several pieces, salt changed on disk") << int64_t(9 * 1024 * 1024 + 3) << true;
    }
    void checkedBehindTheWriter() {
        QFETCH(int64_t, LargeSize);
        QFETCH(bool, ChangeSalt);
        QTemporaryDir Dir;
        QByteArray Large(LargeSize, Qt::Uninitialized);
        // A varying pattern, so misplaced data would show: I = 1 gives 131 >> 7 = 1, and I = 100
        // gives 13100 >> 7 = 102.
        for (qsizetype I = 0; I < Large.size(); ++I)
            Large[I] = char((I * 131) >> 7);
        QVERIFY(WriteTestFile(Dir.filePath("src/large.bin"), Large));
        QVERIFY(WriteTestFile(Dir.filePath("src/sub/small.txt"), "small"));
        const TDirHandle Folder = TDirHandle::Open(Dir.path());
        std::unique_ptr<TFileStream> Out = Folder.CreateFile("new.tmp");
        bool Changed = false;
        const TLockerResult R =
            CreateVerifiedLocker(Dir.filePath("src"), *Out, Password, [&](const QString&, int64_t Done, int64_t Total) {
                // Fires once, at the report where Done equals Total, after the whole payload has
                // gone to the writer, and only in salt rows.
                if (!ChangeSalt || Changed || Done != Total)
                    return;
                Changed = true;
                QFile File(Dir.filePath("new.tmp"));
                QVERIFY(File.open(QIODevice::ReadWrite));
                // Flipped, not overwritten: a random salt byte may already hold any given value.
                QVERIFY(File.seek(LockerFormat::PasswordSlotOffset + 4));
                const char Flipped = static_cast<char>(~File.read(1).at(0));
                QVERIFY(File.seek(LockerFormat::PasswordSlotOffset + 4));
                QVERIFY(File.write(&Flipped, 1) == 1);
            });
        QCOMPARE(Changed, ChangeSalt);
        if (ChangeSalt) {
            QVERIFY(!R.Success);
            // The check's own message is wrapped in the writer's prefix.
            QCOMPARE(R.MessageText,
                     QStringLiteral("Locker verification failed: Locker verification failed (MAC mismatch)."));
            QVERIFY(R.RecoveryCode.isEmpty());
            return;
        }
        QVERIFY2(R.Success, qPrintable(R.MessageText));
        QString Message;
        QVERIFY2(VerifyLocker(*Out, Password, Message), qPrintable(Message));
        // Closes the held stream before Decode opens the file by path.
        Out.reset();
        const TDecoded D = Decode(Dir.filePath("new.tmp"), Password);
        QVERIFY(D.Authentic);
        QCOMPARE(FindEntry(D, "large.bin")->Data, Large);
        QCOMPARE(FindEntry(D, "sub\\small.txt")->Data, QByteArray("small"));
    }

    // What the check behind the writer has read leaves the page cache once it is on disk, but for
    // the last pieces: a large hide does not fill the cache with its locker.
    void checkedPiecesLeaveTheCache() {
        QTemporaryDir Dir;
        // 24 MiB, so the check reads the locker in many pieces.
        QVERIFY(WriteTestFile(Dir.filePath("src/large.bin"), QByteArray(24 * 1024 * 1024, 'c')));
        const TDirHandle Folder = TDirHandle::Open(Dir.path());
        double Share = -1;
        {
            const std::unique_ptr<TFileStream> Out = Folder.CreateFile("new.tmp");
            const TLockerResult R = CreateVerifiedLocker(Dir.filePath("src"), *Out, Password);
            QVERIFY2(R.Success, qPrintable(R.MessageText));
            // Measured while the stream is still open, right after the writer returns.
            Share = CachedShare(Dir.filePath("new.tmp"));
        }
        QVERIFY(Decode(Dir.filePath("new.tmp"), Password).Authentic);
        // A negative share means nothing could be measured; the decode check above has still run.
        if (Share < 0)
            QSKIP("The page cache cannot be observed on this file system.");
        QVERIFY2(Share < 0.5, qPrintable(QString::number(Share)));
    }

    // A write that fails on the writing thread fails the operation with its own message, and the
    // partial locker goes.
    void writeErrorOnTheWritingThread() {
        QTemporaryDir Dir;
        // The 12 MiB source is written before the limit is lowered.
        QVERIFY(WriteTestFile(Dir.filePath("src/large.bin"), QByteArray(12 * 1024 * 1024, 'w')));
        struct rlimit Old;
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &Old) == 0);
        struct rlimit Small = Old;
        // A 6 MiB file-size limit, half the source, so writing the locker must run past it.
        Small.rlim_cur = 6 * 1024 * 1024;
        // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, the
        // write fails with an error instead.
        const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &Small) == 0);
        // The plain writer targets a named path; Checked below writes into a held stream.
        const TLockerResult Plain = CreateLockerAt(Dir.filePath("src"), Dir.filePath("a.kvlocker"), Password);
        const TDirHandle Folder = TDirHandle::Open(Dir.path());
        TLockerResult Checked;
        {
            const std::unique_ptr<TFileStream> Out = Folder.CreateFile("b.tmp");
            Checked = CreateVerifiedLocker(Dir.filePath("src"), *Out, Password);
        }
        ::setrlimit(RLIMIT_FSIZE, &Old);
        // The limit and the signal handler are restored before any check, so a failed check cannot
        // leave them in force for later tests.
        std::signal(SIGXFSZ, OldHandler);
        // Both fail with the stream error as their own message. a.kvlocker must be gone, while
        // b.tmp stays because this test created and holds it.
        for (const TLockerResult& R : {Plain, Checked}) {
            QVERIFY(!R.Success);
            QVERIFY2(R.MessageText.startsWith(QStringLiteral("Stream write error. ")), qPrintable(R.MessageText));
        }
        // Of the partial lockers only the one this test holds by name is left.
        QCOMPARE(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 QStringList({"b.tmp", "src"}));
    }

    // An existing locker path is replaced, when asked, by a new file: another name for the old file
    // keeps it, and a link there is replaced, not written through.
    void replacesWithoutWritingThroughLinks() {
        QTemporaryDir Dir;
        QVERIFY(WriteTestFile(Dir.filePath("src/f"), "content"));
        QVERIFY(WriteTestFile(Dir.filePath("other"), "precious"));
        const QString Locker = Dir.filePath("l.kvlocker");
        // A hard link: l.kvlocker and other become two names for the same file.
        QVERIFY(::link(QFile::encodeName(Dir.filePath("other")).constData(), QFile::encodeName(Locker).constData()) ==
                0);
        // The last argument asks for an existing locker path to be replaced.
        QVERIFY(CreateLockerAt(Dir.filePath("src"), Locker, Password, nullptr, nullptr, true).Success);
        // other keeps its content, so the locker went into a new file rather than into the shared
        // one.
        QCOMPARE(ReadTestFile(Dir.filePath("other")), QByteArray("precious"));
        QVERIFY(Decode(Locker, Password).Authentic);

        const QString Linked = Dir.filePath("link.kvlocker");
        // Now the locker path is a symbolic link to other.
        QVERIFY(::symlink(QFile::encodeName(Dir.filePath("other")).constData(),
                          QFile::encodeName(Linked).constData()) == 0);
        QVERIFY(CreateLockerAt(Dir.filePath("src"), Linked, Password, nullptr, nullptr, true).Success);
        QCOMPARE(ReadTestFile(Dir.filePath("other")), QByteArray("precious"));
        QVERIFY(Fs::FileExists(Linked));
    }

    void noCallbacksNeeded() {
        QVERIFY(WriteTestFile(P("quiet/f"), "q"));
        // Both the progress and the cancel callbacks are null.
        QVERIFY(CreateLockerAt(P("quiet"), P("quiet.kvlocker"), Password, nullptr, nullptr).Success);
    }

    void throttle() {
        QList<int64_t> Calls;
        const TLockerProgressProc Progress = [&](const QString&, int64_t Done, int64_t) { Calls.append(Done); };
        // ReportAt takes the clock value as an argument, so the test controls time through Now, in
        // milliseconds per the 120 ms note.
        TProgressThrottle Throttle(Progress);
        const uint64_t Now = 1000000;
        // 100 MiB in total.
        const int64_t Total = 100 << 20;
        Throttle.ReportAt("p", 10, Total, Now);                   // first: always
        Throttle.ReportAt("p", 20, Total, Now + 50);              // held back
        Throttle.ReportAt("p", 30, Total, Now + 120);             // 120 ms passed
        Throttle.ReportAt("p", 30 + (8 << 20), Total, Now + 121); // 8 MiB
        Throttle.ReportAt("p", 31 + (8 << 20), Total, Now + 122); // held back
        Throttle.ReportAt("p", Total, Total, Now + 122);          // the end
        Throttle.ReportAt("p", 0, Total, Now + 122);              // the start
        Throttle.ReportAt("p", 1, Total, Now + 123);              // held back: just reported
        // Kept: 10 (first), 30 (time passed), 30 + 8 MiB (size step), Total (the end) and 0 (the
        // start). Held back: 20, 31 + 8 MiB and 1.
        QCOMPARE(Calls, (QList<int64_t>{10, 30, 30 + (8 << 20), Total, 0}));

        const TLockerProgressProc None;
        // An empty progress function; Report returns without calling anything.
        TProgressThrottle Silent(None);
        Silent.Report("p", 5, 10); // no callback, nothing to call
    }

    void cancelCheckAndAttributes() {
        // Null and false-returning checks return without throwing.
        CheckCancelled(nullptr);
        CheckCancelled([] { return false; });
        try {
            CheckCancelled([] { return true; });
            QFAIL("no error");
        } catch (const EKelvarnError& Error) {
            QCOMPARE(Error.Message(), QStringLiteral("Operation cancelled by user."));
        }
        // A missing path gives 0 rather than an error.
        QCOMPARE(FileAttributesOrZero(P("does-not-exist")), 0);
        // A dot name with mode 0444 carries both the read-only 0x1 and the hidden 0x2 flags.
        QVERIFY(WriteTestFile(P("attr/.h"), "h", 0444));
        const int32_t A = FileAttributesOrZero(P("attr/.h"));
        QVERIFY((A & 0x1) && (A & 0x2));
        QCOMPARE((A >> 16) & 0777, 0444);
    }

    void collectEntriesOrder() {
        QVERIFY(WriteTestFile(P("walk/x/y/z"), "z"));
        QVERIFY(WriteTestFile(P("walk/w"), "w"));
        QList<TEntryInfo> List;
        // Source and root are both walk, and entries are appended to List.
        CollectEntries(P("walk"), P("walk"), List);
        QStringList Paths;
        for (const TEntryInfo& E : List) {
            Paths << E.RelativePath;
            // Stored paths use backslashes; StoredPathToLocal turns them into local separators so
            // they match the full path.
            QCOMPARE(E.SourceFullPath, P("walk/") + StoredPathToLocal(E.RelativePath));
        }
        // Four entries: x, x\y, x\y\z and w. The walk adds no entry for walk itself.
        QCOMPARE(Paths.size(), 4);
        QVERIFY(Paths.indexOf("x") < Paths.indexOf("x\\y"));
        QVERIFY(Paths.indexOf("x\\y") < Paths.indexOf("x\\y\\z"));

        // The list the writer holds carries stored paths only, and names each item the same way.
        QList<TEntryInfo> Lean;
        // The false argument leaves SourceFullPath empty.
        CollectEntries(P("walk"), P("walk"), Lean, false);
        QCOMPARE(Lean.size(), List.size());
        for (qsizetype I = 0; I < Lean.size(); ++I) {
            QCOMPARE(Lean[I].RelativePath, List[I].RelativePath);
            QVERIFY(Lean[I].SourceFullPath.isEmpty());
            // EntrySourcePath rebuilds the full path from the root for lean entries, and gives the
            // same result for full ones.
            QCOMPARE(EntrySourcePath(P("walk"), Lean[I]), List[I].SourceFullPath);
            QCOMPARE(EntrySourcePath(P("walk"), List[I]), List[I].SourceFullPath);
        }
    }

    void unreadableFolderFails() {
        // Permission bits do not stop the superuser, so the case cannot fail there.
        if (::geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        QVERIFY(WriteTestFile(P("locked/inner/f"), "f"));
        // Mode 0 on inner, so the walk cannot list it.
        QVERIFY(::chmod(QFile::encodeName(P("locked/inner")).constData(), 0) == 0);
        // The mode is restored right after the call, before any check, so a failed check cannot
        // leave a folder the temporary-directory cleanup cannot remove.
        const TLockerResult R = CreateLockerAt(P("locked"), P("locked.kvlocker"), Password);
        ::chmod(QFile::encodeName(P("locked/inner")).constData(), 0755);
        QVERIFY(!R.Success);
        // The error names the unreadable folder, and no locker remains.
        QVERIFY2(R.MessageText.contains(P("locked/inner")), qPrintable(R.MessageText));
        QVERIFY(!Fs::PathExists(P("locked.kvlocker")));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestLockerWriter)
#include "test_lockerwriter.moc"
