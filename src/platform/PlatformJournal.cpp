// The journal of leftovers: records born whole, locked by their owner, read back by clean-up.
#include "platform/PlatformJournal.h"

#include "platform/KelvarnError.h"
#include "platform/PlatformDirHandle.h"
#include "platform/PlatformEnvironment.h"
#include "platform/PlatformFilesInternal.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using PlatformFilesInternal::TFd;

namespace {

// Suffix of a record that is not yet whole. WritePending creates it under this name and renames it
// to the same stem with ".rec", and LeftoversIn treats any name ending in it as pending.
constexpr char PendingSuffix[] = ".new";

// Base folder of the journal. XDG_STATE_HOME is used when it is set and absolute, else HOME plus
// "/.local/state", else the config folder plus "/state". A relative value is ignored, so
// HOME=/home/u with no XDG_STATE_HOME gives /home/u/.local/state.
QString StateBase() {
    const QString State = qEnvironmentVariable("XDG_STATE_HOME");
    if (!State.isEmpty() && QDir::isAbsolutePath(State))
        return State;
    const QString Home = qEnvironmentVariable("HOME");
    if (!Home.isEmpty() && QDir::isAbsolutePath(Home))
        return Home + QStringLiteral("/.local/state");
    return AppConfigFolder() + QStringLiteral("/state");
}

// The word written on a record's "kind" line; ParseRecord maps the same three words back. The
// return after the switch covers values outside the enum.
const char* KindWord(TLeftoverKind Kind) {
    switch (Kind) {
    case TLeftoverKind::TemporaryFile:
        return "tmp";
    case TLeftoverKind::StagingFolder:
        return "staging";
    case TLeftoverKind::Aside:
        return "aside";
    }
    return "tmp";
}

// The file-system bytes of Text as hex, so that a name holding spaces or newlines still fits one
// space-separated line: "a b" becomes "612062". Unhex undoes it.
QByteArray Hex(const QString& Text) {
    return QFile::encodeName(Text).toHex();
}

QString Unhex(const QByteArray& Hexed) {
    return QFile::decodeName(QByteArray::fromHex(Hexed));
}

// One "<key> <dev> <ino>" line; Dev 2049 and Ino 131 under "folder" give "folder 2049 131\n".
QByteArray IdentityLine(const char* Key, const TFileIdentity& Id) {
    return QByteArray(Key) + ' ' + QByteArray::number(static_cast<qulonglong>(Id.Dev)) + ' ' +
           QByteArray::number(static_cast<qulonglong>(Id.Ino)) + '\n';
}

// Later lines win; a torn last line (no newline) is ignored. False when the record is not whole.
bool ParseRecord(const QByteArray& Content, TLeftoverRecord& Record) {
    bool HasKind = false, HasFolder = false, HasName = false;
    qsizetype Start = 0;
    for (;;) {
        // Only lines ending in a newline are parsed: once no newline follows Start, the loop ends
        // and any torn fragment is dropped.
        const qsizetype End = Content.indexOf('\n', Start);
        if (End < 0)
            break;
        // Lines are split on single spaces. A line with an unknown key or a wrong word count
        // matches no branch and is skipped, so extra lines never spoil a record.
        const QList<QByteArray> Words = Content.mid(Start, End - Start).split(' ');
        Start = End + 1;
        if (Words.isEmpty())
            continue;
        const QByteArray& Key = Words.first();
        if (Key == "kind" && Words.size() == 2) {
            HasKind = true;
            // An unknown kind word rejects the whole record, however many other lines are good.
            if (Words[1] == "tmp")
                Record.Kind = TLeftoverKind::TemporaryFile;
            else if (Words[1] == "staging")
                Record.Kind = TLeftoverKind::StagingFolder;
            else if (Words[1] == "aside")
                Record.Kind = TLeftoverKind::Aside;
            else
                return false;
        } else if ((Key == "folder" || Key == "identity") && Words.size() == 3) {
            // "folder" and "identity" share the parsing. A later "identity" line, as SetIdentity
            // appends, overwrites the earlier one, and only "folder" counts toward a whole record.
            TFileIdentity& Id = Key == "folder" ? Record.Folder : Record.Identity;
            Id.Dev = Words[1].toULongLong();
            Id.Ino = Words[2].toULongLong();
            HasFolder = HasFolder || Key == "folder";
        } else if (Key == "path" && Words.size() == 2) {
            Record.FolderPath = Unhex(Words[1]);
        } else if (Key == "name" && Words.size() == 2) {
            Record.Name = Unhex(Words[1]);
            // A name that decodes to empty text does not count as present.
            HasName = !Record.Name.isEmpty();
        } else if (Key == "item" && Words.size() == 2) {
            Record.ItemName = Unhex(Words[1]);
        } else if (Key == "deleting" && Words.size() == 2) {
            // A malformed number parses as 0, the same as "not deleting".
            Record.DeletingSince = Words[1].toLongLong();
        } else if (Key == "dir" && Words.size() == 3) {
            // "dir" lines accumulate in order, one folder identity each, rather than overwriting.
            Record.Folders.append({Words[1].toULongLong(), Words[2].toULongLong()});
        }
    }
    // A record is whole with a kind, a folder and a name; path, item, identity and deleting are
    // optional.
    return HasKind && HasFolder && HasName;
}

// write may take fewer bytes than asked, so it loops until all are written. EINTR is retried; any
// other failure, or a write of nothing, raises.
void WriteAll(int Fd, const QByteArray& Bytes, const QString& Path) {
    qsizetype Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t Got = ::write(Fd, Bytes.constData() + Done, static_cast<size_t>(Bytes.size() - Done));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0)
            throw EKelvarnError(
                QStringLiteral("Cannot write the journal \"%1\". %2").arg(Path, SystemErrorText(errno)));
        Done += Got;
    }
}

// Non-blocking exclusive flock, retried only on EINTR. False when another open file holds it,
// which is how a living owner's record is told apart. The lock lasts while the descriptor stays
// open.
bool TryLock(int Fd) {
    for (;;) {
        if (::flock(Fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

int64_t CoarseNow() {
    struct timespec Now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &Now);
    // Seconds and nanoseconds folded into one count: tv_sec 2 with tv_nsec 5 gives 2000000005.
    return static_cast<int64_t>(Now.tv_sec) * 1000000000 + Now.tv_nsec;
}

// ".kvlocker-<kind>-" followed by 16 hex digits from the system random generator. Zero-padding
// keeps every name the same length: 0xabc becomes "0000000000000abc".
QString PrivateName(const char* Kind) {
    return QStringLiteral(".kvlocker-%1-%2")
        .arg(QLatin1String(Kind))
        .arg(QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0'));
}

QString TJournalEntry::FolderPath() {
    const QString Folder = StateBase() + QLatin1Char('/') + ApplicationTitle() + QStringLiteral("/journal");
    // mkpath creates missing parents as well. The chmod runs on every call, its result unchecked.
    if (!QDir().mkpath(Folder))
        throw EKelvarnError(QStringLiteral("Cannot create the folder \"%1\".").arg(Folder));
    // Private: the names and places of the user's hidden items are in it.
    ::chmod(QFile::encodeName(Folder).constData(), 0700);
    return Folder;
}

TJournalEntry::TJournalEntry(const TDirHandle& Folder, TLeftoverKind Kind, const QString& Name, const QString& ItemName,
                             const TFileIdentity& Identity, const QList<TFileIdentity>& Folders) {
    FRecord.Kind = Kind;
    FRecord.Folder = Folder.Identity();
    FRecord.FolderPath = Folder.Path();
    FRecord.Name = Name;
    FRecord.ItemName = ItemName;
    FRecord.Identity = Identity;
    FRecord.Folders = Folders;
    // Required lines come first: kind, folder identity, hex path and hex name.
    QByteArray Lines = QByteArray("kind ") + KindWord(Kind) + '\n' + IdentityLine("folder", FRecord.Folder) + "path " +
                       Hex(FRecord.FolderPath) + '\n' + "name " + Hex(Name) + '\n';
    if (!ItemName.isEmpty())
        Lines += "item " + Hex(ItemName) + '\n';
    // An inode of 0 means the thing does not exist yet; SetIdentity appends the line later.
    if (Identity.Ino != 0)
        Lines += IdentityLine("identity", Identity);
    for (const TFileIdentity& Id : Folders)
        Lines += IdentityLine("dir", Id);

    const QString Journal = FolderPath();
    const QByteArray JournalName = QFile::encodeName(Journal);
    // This descriptor is needed only while writing. TFd closes it when the constructor ends, while
    // FFd keeps the record itself open and locked.
    const TFd Dir(::open(JournalName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Dir.Get() < 0)
        throw EKelvarnError(QStringLiteral("Cannot write the journal \"%1\". %2").arg(Journal, SystemErrorText(errno)));
    // Pending names are used only when WriteUnnamed reports that unnamed files or /proc are
    // missing; its other failures raise.
    if (!WriteUnnamed(Dir.Get(), Journal, Lines))
        WritePending(Dir.Get(), Journal, Lines);
}

// An unnamed file in the journal, locked, written and flushed, then linked under its name: no one
// ever sees the record unlocked or half written. False where the file system has no unnamed files.
bool TJournalEntry::WriteUnnamed(int Dir, const QString& Journal, const QByteArray& Lines) {
    // O_TMPFILE makes a file with no name inside the journal folder. EOPNOTSUPP, EISDIR and EINVAL
    // are how a file system or kernel without it answers.
    FFd = ::openat(Dir, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (FFd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return false;
        throw EKelvarnError(QStringLiteral("Cannot write the journal \"%1\". %2").arg(Journal, SystemErrorText(errno)));
    }
    try {
        // Locked before any name exists, so that LeftoversIn can never lock and take up the record
        // of a living owner.
        if (!TryLock(FFd))
            throw EKelvarnError(QStringLiteral("Cannot lock a record of the journal \"%1\".").arg(Journal));
        WriteAll(FFd, Lines, Journal);
        // Flushed before it is named, so a named record is never shorter on disk than what was
        // written.
        if (::fsync(FFd) != 0)
            throw EKelvarnError(
                QStringLiteral("Cannot write the journal \"%1\". %2").arg(Journal, SystemErrorText(errno)));
        RunFileStepHook("Journal:written", Journal);
        // Linking through /proc/self/fd with AT_SYMLINK_FOLLOW gives the unnamed file a name in
        // Dir, keeping the same open file and therefore the lock.
        const QByteArray Self = "/proc/self/fd/" + QByteArray::number(FFd);
        // Up to 16 random names. EEXIST tries another; any other error stops the loop and raises
        // below with that errno.
        for (int Attempt = 0; Attempt < 16 && FFile.isEmpty(); ++Attempt) {
            const QByteArray Final =
                QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0') + ".rec";
            if (::linkat(AT_FDCWD, Self.constData(), Dir, Final.constData(), AT_SYMLINK_FOLLOW) == 0)
                FFile = Journal + QLatin1Char('/') + QString::fromLatin1(Final);
            else if (errno == ENOENT && !QFile::exists(QStringLiteral("/proc/self/fd"))) {
                Release(); // no /proc to name it through
                return false;
            } else if (errno != EEXIST)
                break;
        }
        if (FFile.isEmpty())
            throw EKelvarnError(
                QStringLiteral("Cannot write the journal \"%1\". %2").arg(Journal, SystemErrorText(errno)));
        // The folder is flushed so that the new name survives a power cut.
        if (::fsync(Dir) != 0)
            throw EKelvarnError(
                QStringLiteral("Cannot write the journal \"%1\". %2").arg(FFile, SystemErrorText(errno)));
    } catch (...) {
        // On any failure the descriptor is closed, and the record's name is removed once it was
        // linked.
        Finish();
        throw;
    }
    return true;
}

// Where unnamed files are missing: a pending name, locked at once, renamed once whole. Pruning
// leaves a young pending record alone, since its owner may be between its creation and its lock.
void TJournalEntry::WritePending(int Dir, const QString& Journal, const QByteArray& Lines) {
    QByteArray Pending;
    for (int Attempt = 0; Attempt < 16 && FFd < 0; ++Attempt) {
        const QByteArray Stem =
            QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
        Pending = Stem + PendingSuffix;
        // O_EXCL with O_NOFOLLOW never reuses an existing name, link or not. EEXIST tries another
        // stem, up to 16 times.
        FFd = ::openat(Dir, Pending.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (FFd < 0) {
            if (errno != EEXIST)
                break;
            continue;
        }
        // The final name is fixed now: the same stem with ".rec".
        FFile = Journal + QLatin1Char('/') + QString::fromLatin1(Stem) + QStringLiteral(".rec");
        // Nobody else may hold it: a pruner that took a fresh pending record for a dead one would
        // remove it under us, so a name whose lock is taken is given up for another.
        if (!TryLock(FFd)) {
            ::close(FFd);
            FFd = -1;
        }
    }
    // Raises with the errno of the last failed step.
    if (FFd < 0)
        throw EKelvarnError(QStringLiteral("Cannot write the journal \"%1\". %2").arg(Journal, SystemErrorText(errno)));
    try {
        WriteAll(FFd, Lines, FFile);
        if (::fsync(FFd) != 0)
            throw EKelvarnError(
                QStringLiteral("Cannot write the journal \"%1\". %2").arg(FFile, SystemErrorText(errno)));
        RunFileStepHook("Journal:written", FFile);
        // The final name is FFile relative to the journal: Journal "/s/j" and FFile
        // "/s/j/00ab.rec" give "00ab.rec".
        const QByteArray Final = QFile::encodeName(FFile.mid(Journal.size() + 1));
        // The rename keeps the open file, so the lock taken above carries over to the final name;
        // the folder flush makes the name durable.
        if (::renameat(Dir, Pending.constData(), Dir, Final.constData()) != 0 || ::fsync(Dir) != 0)
            throw EKelvarnError(
                QStringLiteral("Cannot write the journal \"%1\". %2").arg(FFile, SystemErrorText(errno)));
    } catch (...) {
        ::unlinkat(Dir, Pending.constData(), 0);
        Finish();
        throw;
    }
}

TJournalEntry::~TJournalEntry() {
    // Only the hold ends here. The record stays on disk until Finish, so it is still found if the
    // thing it names is left behind.
    Release();
}

TJournalEntry::TJournalEntry(TJournalEntry&& Other) noexcept
    : FRecord(std::move(Other.FRecord)), FFile(std::move(Other.FFile)), FFd(Other.FFd) {
    // The source gives up its descriptor, so that only one object ever closes it.
    Other.FFd = -1;
}

TJournalEntry& TJournalEntry::operator=(TJournalEntry&& Other) noexcept {
    if (this != &Other) {
        // An existing hold is dropped before taking over the other's.
        Release();
        FRecord = std::move(Other.FRecord);
        FFile = std::move(Other.FFile);
        FFd = Other.FFd;
        Other.FFd = -1;
    }
    return *this;
}

void TJournalEntry::Append(const QByteArray& Lines, bool Flush) {
    // An entry that was released or finished writes nothing.
    if (FFd < 0)
        return;
    // Seeks to the end first, since reading a record in LeftoversIn leaves the position elsewhere.
    if (::lseek(FFd, 0, SEEK_END) < 0)
        throw EKelvarnError(QStringLiteral("Cannot write the journal \"%1\". %2").arg(FFile, SystemErrorText(errno)));
    WriteAll(FFd, Lines, FFile);
    // fdatasync only when asked; the lines then reach the disk before the caller goes on.
    if (Flush && ::fdatasync(FFd) != 0)
        throw EKelvarnError(QStringLiteral("Cannot write the journal \"%1\". %2").arg(FFile, SystemErrorText(errno)));
}

void TJournalEntry::SetIdentity(const TFileIdentity& Identity) {
    FRecord.Identity = Identity;
    try {
        // A failed append is swallowed: the in-memory record still carries the identity.
        Append(IdentityLine("identity", Identity), true);
    } catch (const EKelvarnError&) {
    }
}

void TJournalEntry::MarkDeleting(int64_t Since) {
    FRecord.DeletingSince = Since;
    try {
        Append("deleting " + QByteArray::number(static_cast<qlonglong>(Since)) + '\n', true);
    } catch (const EKelvarnError&) {
    }
}

void TJournalEntry::Finish() {
    if (FFd < 0)
        return;
    ::unlink(QFile::encodeName(FFile).constData());
    Release();
}

void TJournalEntry::Release() {
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

bool TJournalEntry::Obsolete() const {
    const TFd Dir(::open(QFile::encodeName(FRecord.FolderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Dir.Get() < 0)
        // An item set aside may sit in a folder that was only renamed: its record waits for it.
        return (errno == ENOENT || errno == ENOTDIR) && FRecord.Kind != TLeftoverKind::Aside;
    struct stat St;
    // Another folder now at the recorded path, or one that cannot be checked, keeps the record.
    if (::fstat(Dir.Get(), &St) != 0 || TFileIdentity{St.st_dev, St.st_ino} != FRecord.Folder)
        return false;
    // Obsolete only when the name is certainly missing (ENOENT). Any other lookup error keeps the
    // record.
    return ::fstatat(Dir.Get(), QFile::encodeName(FRecord.Name).constData(), &St, AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT;
}

std::vector<TJournalEntry> TJournalEntry::LeftoversIn(const TDirHandle& Folder) {
    std::vector<TJournalEntry> Found;
    const TFileIdentity Here = Folder.Identity();
    const QString Journal = FolderPath();
    // Hidden names are included; only entries QDir counts as files are listed.
    const QStringList Names = QDir(Journal).entryList(QDir::Files | QDir::Hidden);
    for (const QString& Name : Names) {
        const bool IsPending = Name.endsWith(QLatin1String(PendingSuffix));
        if (!IsPending && !Name.endsWith(QLatin1String(".rec")))
            continue;
        TJournalEntry Entry;
        Entry.FFile = Journal + QLatin1Char('/') + Name;
        // O_NOFOLLOW skips a link in the journal. A name that cannot be opened is passed over.
        Entry.FFd = ::open(QFile::encodeName(Entry.FFile).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (Entry.FFd < 0)
            continue;
        // Leaving the loop here destroys Entry, which closes the descriptor and leaves the record
        // alone.
        if (!TryLock(Entry.FFd))
            continue; // its owner is at work
        if (IsPending) {
            // Its owner ended before naming it, so before making what it names; a young one may
            // still be between its creation and its lock.
            struct stat St;
            // A pending record is removed only once its mtime is more than 60 s old. With mtime
            // 100 it goes at time 161 and stays at 160.
            if (::fstat(Entry.FFd, &St) == 0 && St.st_mtim.tv_sec + 60 < ::time(nullptr))
                Entry.Finish();
            continue;
        }
        QByteArray Content;
        char Buffer[4096];
        // The whole record is read. EINTR is retried, and another error stops with what was read,
        // which ParseRecord may then reject.
        for (ssize_t Got; (Got = ::read(Entry.FFd, Buffer, sizeof Buffer)) != 0;) {
            if (Got < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            Content.append(Buffer, Got);
        }
        if (!ParseRecord(Content, Entry.FRecord)) {
            // Records are whole before they get this name: what cannot be read names nothing made.
            Entry.Finish();
            continue;
        }
        // Records of Folder are handed back still open and locked. Others are removed when
        // obsolete, else closed unchanged when Entry goes out of scope.
        if (Entry.FRecord.Folder == Here)
            Found.push_back(std::move(Entry));
        else if (Entry.Obsolete())
            Entry.Finish();
    }
    return Found;
}
