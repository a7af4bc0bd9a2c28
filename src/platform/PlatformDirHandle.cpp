// Folders held open and the operations relative to them: nothing below is resolved by path again.
#include "platform/PlatformDirHandle.h"

#include "platform/KelvarnError.h"
#include "platform/PlatformFilesInternal.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace PlatformFilesInternal;

namespace {

// Empty unless set through SetFileStepHookForTest, and only this file can reach it;
// RunFileStepHook calls it by step name, such as "RemoveTree:descend", so the tree can be changed
// between two steps.
TFileStepHook GFileStepHook;

// Accepts one path component only, so every *at call below stays one level under the held folder.
// Empty, ".", "..", any '/' and any NUL raise; for example "a/b" gives Invalid name "a/b".
QByteArray EncodeName(const QString& Name) {
    if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String("..") ||
        Name.contains(QLatin1Char('/')) || Name.contains(QChar(0)))
        throw EKelvarnError(QStringLiteral("Invalid name \"%1\".").arg(Name));
    return QFile::encodeName(Name);
}

// Builds paths for messages and for new handles' names, never for resolving. It avoids a doubled
// slash: "/" and "x" give "/x", and "/home" and "x" give "/home/x".
QString Join(const QString& Folder, const QString& Name) {
    return Folder.endsWith(QLatin1Char('/')) ? Folder + Name : Folder + QLatin1Char('/') + Name;
}

// Message shape: the action, the quoted path, then the system's text for Errno, as in Cannot
// remove "/tmp/x". followed by that text.
[[noreturn]] void RaiseAt(const char* What, const QString& Path, int Errno) {
    throw EKelvarnError(QStringLiteral("%1 \"%2\". %3").arg(QLatin1String(What), Path, SystemErrorText(Errno)));
}

[[noreturn]] void RaiseChanged(const QString& Path) {
    throw EKelvarnError(QStringLiteral("\"%1\" was replaced by another item while it was in use.").arg(Path));
}

// O_NOFOLLOW on a link gives ELOOP, or ENOTDIR together with O_DIRECTORY: both mean "a link".
[[noreturn]] void RaiseOpenFolder(int ParentFd, const QByteArray& Name, const QString& Path, int Errno) {
    struct stat St;
    // A second look without following tells a link from a non-folder. When that stat fails, or the
    // item is a folder after all, the generic message with the original errno is used.
    if ((Errno == ELOOP || Errno == ENOTDIR) && ::fstatat(ParentFd, Name.constData(), &St, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(St.st_mode))
            throw EKelvarnError(QStringLiteral("Cannot open folder \"%1\". The path is a symbolic link.").arg(Path));
        if (!S_ISDIR(St.st_mode))
            throw EKelvarnError(QStringLiteral("Cannot open folder \"%1\". It is not a folder.").arg(Path));
    }
    RaiseAt("Cannot open folder", Path, Errno);
}

// O_RDONLY so the handle can be listed and fsync'ed. O_NOFOLLOW makes a link in the last component
// fail instead of being entered.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Without SYS_renameat2 this reports ENOSYS, which RenameNoReplace treats like EINVAL and answers
// with its link or placeholder fallback.
int RenameNoReplaceAt(int FromFd, const char* From, int ToFd, const char* To) {
#ifdef SYS_renameat2
    return static_cast<int>(::syscall(SYS_renameat2, FromFd, From, ToFd, To, RENAME_NOREPLACE));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// A user's own folder that denies the user reading, writing or searching cannot be emptied; it is
// opened up first (it is about to go). Never through a link.
int OpenFolderForRemoval(int ParentFd, const QByteArray& Name) {
    int Fd = ::openat(ParentFd, Name.constData(), FolderFlags);
    // On EACCES the folder is reached with O_PATH, which needs no read permission, only to check
    // its owner. Only a folder of the effective user gets u+rwx added; for example, 0500 becomes
    // 0700.
    if (Fd < 0 && errno == EACCES) {
        const int PathFd = ::openat(ParentFd, Name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (PathFd < 0)
            return -1;
        struct stat St;
        bool Opened = false;
        if (::fstat(PathFd, &St) == 0 && St.st_uid == ::geteuid()) {
            // chmod through the descriptor's own entry reaches that very folder, never a link.
            const QByteArray Proc = "/proc/self/fd/" + QByteArray::number(PathFd);
            Opened = ::chmod(Proc.constData(), (St.st_mode & 07777) | S_IRWXU) == 0;
        }
        ::close(PathFd);
        if (!Opened) {
            // The caller sees a permission failure, not whatever fstat or chmod left in errno.
            errno = EACCES;
            return -1;
        }
        Fd = ::openat(ParentFd, Name.constData(), FolderFlags);
    }
    if (Fd < 0)
        return -1;
    struct stat St;
    // Covers a folder that could be opened but lacks write or search, such as 0500: without both,
    // its entries cannot be unlinked. A failing fchmod is ignored and shows up later as the
    // unlink's own error.
    if (::fstat(Fd, &St) == 0 && St.st_uid == ::geteuid() && (St.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(Fd, (St.st_mode & 07777) | S_IRWXU);
    return Fd;
}

// Removes Name below ParentFd and everything under it, depth first, one open folder per level.
// Every folder is entered by openat(O_NOFOLLOW), so an item swapped for a link at any moment is
// removed as the link it is and nothing behind it is touched.
void RemoveTreeAt(int ParentFd, const QByteArray& Name, const QString& Path) {
    struct stat St;
    // The first look does not follow a link, and an item already gone counts as removed.
    if (::fstatat(ParentFd, Name.constData(), &St, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        RaiseAt("Cannot remove", Path, errno);
    }
    // ENOENT is tolerated because the item may have been removed meanwhile; every other failure
    // raises with the item's path.
    auto UnlinkOne = [](int Fd, const QByteArray& Item, const QString& ItemPath) {
        if (::unlinkat(Fd, Item.constData(), 0) != 0 && errno != ENOENT)
            RaiseAt("Cannot remove", ItemPath, errno);
    };
    // Anything that is not a folder, including a link to one, goes with a single unlink.
    if (!S_ISDIR(St.st_mode)) {
        UnlinkOne(ParentFd, Name, Path);
        return;
    }

    // One entry per open folder: its stream, its name in the level above (needed to remove it from
    // there), and its path for messages.
    struct TLevel {
        DIR* Dir;
        QByteArray Name; // in the level above
        QString Path;
    };
    // The descent runs on this vector rather than on the call stack, so depth is bounded by open
    // descriptors, one per level.
    std::vector<TLevel> Stack;
    auto CloseAll = [&Stack] {
        for (TLevel& Level : Stack)
            ::closedir(Level.Dir);
        Stack.clear();
    };
    // Opens a folder for emptying; false when it turned out not to be a folder (it was removed as
    // what it is now).
    auto Enter = [&](int Parent, const QByteArray& Item, const QString& ItemPath) -> bool {
        // The hook runs before the open, so a test can swap the item for a link right at this
        // point.
        RunFileStepHook("RemoveTree:descend", ItemPath);
        const int Fd = OpenFolderForRemoval(Parent, Item);
        if (Fd < 0) {
            const int Saved = errno;
            // Gone meanwhile: nothing left to empty.
            if (Saved == ENOENT)
                return false;
            // The item became a link or a non-folder after the fstatat that chose this path, so it
            // is unlinked as what it is now.
            if (Saved == ELOOP || Saved == ENOTDIR) {
                UnlinkOne(Parent, Item, ItemPath);
                return false;
            }
            RaiseAt("Cannot remove", ItemPath, Saved);
        }
        // On success fdopendir takes over Fd and closedir will close it; on failure it is closed
        // here.
        DIR* Dir = ::fdopendir(Fd);
        if (!Dir) {
            const int Saved = errno;
            ::close(Fd);
            RaiseAt("Cannot remove", ItemPath, Saved);
        }
        Stack.push_back({Dir, Item, ItemPath});
        return true;
    };

    try {
        if (!Enter(ParentFd, Name, Path))
            return;
        // Each pass reads one entry of the deepest open folder. At that folder's end it is closed
        // and removed from its parent, and the pass goes back up one level.
        while (!Stack.empty()) {
            DIR* Dir = Stack.back().Dir;
            const int Fd = ::dirfd(Dir);
            // readdir returns null both at the end and on an error; only errno, cleared first,
            // tells them apart.
            errno = 0;
            const dirent* Ent = ::readdir(Dir);
            if (Ent) {
                const QByteArray Item(Ent->d_name);
                if (Item == "." || Item == "..")
                    continue;
                const QString ItemPath = Join(Stack.back().Path, QFile::decodeName(Item));
                struct stat ItemSt;
                if (::fstatat(Fd, Item.constData(), &ItemSt, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT)
                        continue;
                    RaiseAt("Cannot remove", ItemPath, errno);
                }
                // Entering pushes the child, so the next pass reads the child before the rest of
                // this folder: depth first.
                if (S_ISDIR(ItemSt.st_mode))
                    Enter(Fd, Item, ItemPath);
                else
                    UnlinkOne(Fd, Item, ItemPath);
                continue;
            }
            if (errno != 0)
                RaiseAt("Cannot remove", Stack.back().Path, errno);
            // Copied before the pop because its name and path are still needed to remove it.
            const TLevel Done = Stack.back();
            Stack.pop_back();
            ::closedir(Done.Dir);
            // The parent is the level above, or ParentFd for the top. For example, for "a" holding
            // "b", "b" is removed through a's descriptor, then "a" through ParentFd.
            const int Parent = Stack.empty() ? ParentFd : ::dirfd(Stack.back().Dir);
            if (::unlinkat(Parent, Done.Name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                RaiseAt("Cannot remove", Done.Path, errno);
        }
    } catch (...) {
        // Every stream still open is closed before the error goes on, so no descriptor outlives a
        // failed removal.
        CloseAll();
        throw;
    }
}

} // namespace

// Device and inode together: the pair compared to notice an item replaced between two steps.
TFileIdentity IdentityOf(const struct stat& St) {
    return {static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino)};
}

// ---- TDirHandle ----

TDirHandle::~TDirHandle() {
    if (FFd >= 0)
        ::close(FFd);
}

// The source is left at -1 so its destructor closes nothing.
TDirHandle::TDirHandle(TDirHandle&& Other) noexcept : FFd(Other.FFd), FPath(std::move(Other.FPath)) {
    Other.FFd = -1;
}

// A self-move would otherwise close the very descriptor it keeps.
TDirHandle& TDirHandle::operator=(TDirHandle&& Other) noexcept {
    if (this != &Other) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = Other.FFd;
        FPath = std::move(Other.FPath);
        Other.FFd = -1;
    }
    return *this;
}

// The one place a folder is resolved from a whole path; every later step works from the descriptor
// obtained here.
TDirHandle TDirHandle::Open(const QString& Path, bool FollowLink) {
    QByteArray Encoded;
    if (Path.isEmpty() || !EncodePath(Path, Encoded))
        RaiseAt("Cannot open folder", Path, Path.isEmpty() ? ENOENT : errno);
    // FollowLink affects only the last component: links in the earlier components are followed
    // either way.
    const int Fd = ::open(Encoded.constData(), FollowLink ? FolderFlags & ~O_NOFOLLOW : FolderFlags);
    if (Fd < 0)
        RaiseOpenFolder(AT_FDCWD, Encoded, Path, errno);
    return TDirHandle(Fd, Path);
}

QString TDirHandle::ChildPath(const QString& Name) const {
    return Join(FPath, Name);
}

TDirHandle TDirHandle::Duplicate() const {
    // A second descriptor on the same open folder, marked close-on-exec, under the same path.
    const int Fd = ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);
    if (Fd < 0)
        RaiseAt("Cannot open folder", FPath, errno);
    return TDirHandle(Fd, FPath);
}

struct stat TDirHandle::Stat() const {
    // Describes the folder held open, even if its path now leads elsewhere.
    struct stat St;
    if (::fstat(FFd, &St) != 0)
        RaiseAt("Cannot read the attributes of", FPath, errno);
    return St;
}

TFileIdentity TDirHandle::Identity() const {
    return IdentityOf(Stat());
}

bool TDirHandle::StatChild(const QString& Name, struct stat& St) const {
    // False with errno set by fstatat; a link is described as a link. An invalid name raises
    // instead.
    return ::fstatat(FFd, EncodeName(Name).constData(), &St, AT_SYMLINK_NOFOLLOW) == 0;
}

TDirHandle TDirHandle::OpenFolder(const QString& Name, const TFileIdentity* Expected) const {
    const QByteArray Encoded = EncodeName(Name);
    const int Fd = ::openat(FFd, Encoded.constData(), FolderFlags);
    if (Fd < 0)
        RaiseOpenFolder(FFd, Encoded, ChildPath(Name), errno);
    TDirHandle Folder(Fd, ChildPath(Name));
    // Checked after the open, so a folder swapped in before the open is rejected; the new handle
    // closes its descriptor as it goes out of scope.
    if (Expected && Folder.Identity() != *Expected)
        RaiseChanged(Folder.Path());
    return Folder;
}

TDirHandle TDirHandle::CreateFolder(const QString& Name, mode_t Mode) const {
    const QByteArray Encoded = EncodeName(Name);
    // mkdirat fails with EEXIST if anything at all bears the name, so the folder is always a new
    // one.
    if (::mkdirat(FFd, Encoded.constData(), Mode) != 0)
        RaiseAt("Cannot create folder", ChildPath(Name), errno);
    TDirHandle Folder = OpenFolder(Name);
    // Between mkdirat and openat only someone who may write here could put another folder there;
    // it would not be ours.
    const struct stat St = Folder.Stat();
    if (St.st_uid != ::geteuid())
        RaiseChanged(Folder.Path());
    // Example: Mode 0775 under umask 022 is created as 0755, then set back to 0775. Bits the
    // system adds, such as an inherited set-group-ID, are cleared the same way.
    if ((St.st_mode & 07777) != Mode)
        Folder.SetMode(Mode); // the umask may have taken bits away
    return Folder;
}

std::unique_ptr<TFileStream> TDirHandle::CreateFile(const QString& Name, int Permissions) const {
    std::unique_ptr<TFileStream> Stream = CreateFileIfAbsent(Name, Permissions);
    // Returns the same stream as CreateFileIfAbsent, but an existing name is an error here.
    if (!Stream)
        RaiseAt("Cannot create file", ChildPath(Name), EEXIST);
    return Stream;
}

std::unique_ptr<TFileStream> TDirHandle::CreateFileIfAbsent(const QString& Name, int Permissions) const {
    const QByteArray Encoded = EncodeName(Name);
    // O_EXCL only ever opens a regular file it has just made: no FIFO can block the open.
    const int Fd = ::openat(FFd, Encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(Permissions & 0777));
    if (Fd < 0) {
        if (errno == EEXIST)
            return nullptr;
        RaiseAt("Cannot create file", ChildPath(Name), errno);
    }
    return std::make_unique<TFileStream>(Fd, ChildPath(Name), TFileStream::TJustCreated{});
}

std::unique_ptr<TFileStream> TDirHandle::OpenFileForReading(const QString& Name, const TFileIdentity* Expected,
                                                            struct stat* Opened) const {
    const QByteArray Encoded = EncodeName(Name);
    // O_NONBLOCK keeps a FIFO under this name from blocking the open.
    const int Fd = ::openat(FFd, Encoded.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0) {
        const int Saved = errno;
        // With O_NOFOLLOW, ELOOP means the name is a link.
        if (Saved == ELOOP)
            throw EKelvarnError(
                QStringLiteral("Cannot open file \"%1\". The path is a symbolic link.").arg(ChildPath(Name)));
        RaiseAt("Cannot open file", ChildPath(Name), Saved);
    }
    struct stat St;
    if (::fstat(Fd, &St) != 0) {
        const int Saved = errno;
        ::close(Fd);
        RaiseAt("Cannot open file", ChildPath(Name), Saved);
    }
    // Compared after the open, so the file read is the file expected; Opened receives the very
    // stat that was checked.
    if (Expected && IdentityOf(St) != *Expected) {
        ::close(Fd);
        RaiseChanged(ChildPath(Name));
    }
    if (Opened)
        *Opened = St;
    return std::make_unique<TFileStream>(Fd, ChildPath(Name), TFileStream::TMode::OpenReadSharedNoFollow, &St);
}

QList<TDirEntry> TDirHandle::List() const {
    return ListEntries(TListing::Attributes);
}

QList<TDirEntry> TDirHandle::ListKinds() const {
    return ListEntries(TListing::Kinds);
}

QList<TDirEntry> TDirHandle::ListLeavingFilesSystem() const {
    return ListEntries(TListing::AttributesLeavingFilesSystem);
}

QList<TDirEntry> TDirHandle::ListEntries(TListing What) const {
    // A description of its own: the listing's position is not shared with other users of FFd.
    const int Fd = ::openat(FFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* Dir = Fd >= 0 ? ::fdopendir(Fd) : nullptr;
    if (!Dir) {
        const int Saved = errno;
        if (Fd >= 0)
            ::close(Fd);
        RaiseAt("Cannot open folder", FPath, Saved);
    }
    struct TDirCloser {
        DIR* D;
        // Closes the stream, and with it Fd, on every return, including an exception from
        // ReadFolderEntries.
        ~TDirCloser() { ::closedir(D); }
    } Closer{Dir};

    // Only kinds: neither the hidden list nor the system attribute is read.
    if (What == TListing::Kinds)
        return ReadFolderEntries(Dir, FPath, nullptr, QByteArray());
    // Read relative to FFd, so the list is this folder's own whatever its path leads to now.
    const QSet<QByteArray> HiddenNames = ReadHiddenNamesAt(FFd, QByteArray(HiddenListName));
    // The system attribute is read through the folder's descriptor entry: the same folder, whatever
    // its path leads to now.
    const QByteArray Prefix = "/proc/self/fd/" + QByteArray::number(FFd) + '/';
    return ReadFolderEntries(Dir, FPath, &HiddenNames, Prefix, What == TListing::Attributes);
}

uint32_t TDirHandle::ChildAttributes(const QString& Name) const {
    const QByteArray Encoded = EncodeName(Name);
    struct stat St;
    if (::fstatat(FFd, Encoded.constData(), &St, AT_SYMLINK_NOFOLLOW) != 0)
        return Attr::Invalid;
    // A leading dot hides by itself, without reading the list.
    const bool Hidden = Encoded.startsWith('.') || ReadHiddenNamesAt(FFd, QByteArray(HiddenListName)).contains(Encoded);
    // lgetxattr inside AttributesFromStat does not follow the last component, so a child that is a
    // link is not followed through this path.
    return AttributesFromStat(St, "/proc/self/fd/" + QByteArray::number(FFd) + '/' + Encoded, Hidden);
}

void TDirHandle::Unlink(const QString& Name) const {
    if (::unlinkat(FFd, EncodeName(Name).constData(), 0) != 0)
        RaiseAt("Cannot remove", ChildPath(Name), errno);
}

void TDirHandle::RemoveEmptyFolder(const QString& Name) const {
    if (::unlinkat(FFd, EncodeName(Name).constData(), AT_REMOVEDIR) != 0)
        RaiseAt("Cannot remove", ChildPath(Name), errno);
}

void TDirHandle::RemoveTree(const QString& Name) const {
    RemoveTreeAt(FFd, EncodeName(Name), ChildPath(Name));
}

void TDirHandle::RemoveContents() const {
    // Only the entries seen by this listing are removed, each as a whole tree; the folder itself
    // stays.
    for (const TDirEntry& Entry : List())
        RemoveTree(Entry.Name);
}

void TDirHandle::RenameNoReplace(const QString& Name, const TDirHandle& Target, const QString& TargetName) const {
    const QByteArray From = EncodeName(Name);
    const QByteArray To = EncodeName(TargetName);
    auto Raise = [&](int Errno) {
        throw EKelvarnError(QStringLiteral("Cannot rename \"%1\" to \"%2\". %3")
                                .arg(ChildPath(Name), Target.ChildPath(TargetName), SystemErrorText(Errno)));
    };
    // The atomic no-replace rename comes first unless the fallback is forced. EINVAL from a file
    // system without the flag, or ENOSYS, leads to the fallback; anything else, such as EEXIST,
    // raises.
    if (!RenameFallbackForced()) {
        if (RenameNoReplaceAt(FFd, From.constData(), Target.FFd, To.constData()) == 0)
            return;
        if (errno != EINVAL && errno != ENOSYS)
            Raise(errno);
    }
    // Without RENAME_NOREPLACE: a file gets its second name by linkat, which never replaces; a
    // folder first claims the name with an empty placeholder, which rename may then replace.
    struct stat St;
    if (::fstatat(FFd, From.constData(), &St, AT_SYMLINK_NOFOLLOW) != 0)
        Raise(errno);
    if (S_ISDIR(St.st_mode)) {
        // The placeholder's mkdirat fails if the target name is taken. renameat may then replace
        // only this empty folder, and if it fails the placeholder is removed again.
        if (::mkdirat(Target.FFd, To.constData(), 0700) != 0)
            Raise(errno);
        if (::renameat(FFd, From.constData(), Target.FFd, To.constData()) != 0) {
            const int Saved = errno;
            ::unlinkat(Target.FFd, To.constData(), AT_REMOVEDIR);
            Raise(Saved);
        }
        return;
    }
    // For a moment the file has both names. If the old name cannot be removed, the new one is
    // taken back so that one name remains.
    if (::linkat(FFd, From.constData(), Target.FFd, To.constData(), 0) != 0)
        Raise(errno);
    if (::unlinkat(FFd, From.constData(), 0) != 0) {
        const int Saved = errno;
        ::unlinkat(Target.FFd, To.constData(), 0);
        Raise(Saved);
    }
}

void TDirHandle::RenameReplace(const QString& Name, const TDirHandle& Target, const QString& TargetName) const {
    // renameat replaces an existing target as the system allows.
    if (::renameat(FFd, EncodeName(Name).constData(), Target.FFd, EncodeName(TargetName).constData()) != 0)
        throw EKelvarnError(QStringLiteral("Cannot rename \"%1\" to \"%2\". %3")
                                .arg(ChildPath(Name), Target.ChildPath(TargetName), SystemErrorText(errno)));
}

bool TDirHandle::Exchange(const QString& Name, const TDirHandle& Target, const QString& TargetName) const {
#ifdef SYS_renameat2
    // Swaps the two names in one step. False with errno set; ENOSYS when the fallback is forced or
    // the call is unavailable, leaving the caller to choose another way.
    if (RenameFallbackForced()) {
        errno = ENOSYS;
        return false;
    }
    return ::syscall(SYS_renameat2, FFd, EncodeName(Name).constData(), Target.FFd, EncodeName(TargetName).constData(),
                     RENAME_EXCHANGE) == 0;
#else
    errno = ENOSYS;
    return false;
#endif
}

void TDirHandle::SetMode(mode_t Mode) const {
    if (::fchmod(FFd, Mode) != 0)
        RaiseAt("Cannot change the permissions of", FPath, errno);
}

void TDirHandle::Sync() const {
    int Fd = FFd;
    // A handle that only names the folder (O_PATH) cannot be synced; one that reads it can. Where the
    // user may not read the folder there is none, and the names stay as the system writes them.
    if (Fd >= 0 && (::fcntl(Fd, F_GETFL) & O_PATH) != 0) {
        Fd = ::openat(FFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0 && errno == EACCES)
            return;
        if (Fd < 0)
            RaiseAt("Cannot write to disk", FPath, errno);
    }
    const int Rc = ::fsync(Fd);
    const int Saved = errno;
    if (Fd != FFd)
        ::close(Fd);
    // EINVAL means the file system does not support syncing this folder, which is not treated as a
    // failure.
    if (Rc != 0 && Saved != EINVAL)
        RaiseAt("Cannot write to disk", FPath, Saved);
}

void SetFileStepHookForTest(TFileStepHook Hook) {
    GFileStepHook = std::move(Hook);
}

void RunFileStepHook(const char* Step, const QString& Path) {
    // Nothing happens while no hook is set.
    if (GFileStepHook)
        GFileStepHook(Step, Path);
}
