// The desktop's Trash (the freedesktop.org layout), written here rather than through Qt, whose
// moveToTrash moves an item into the working folder when it cannot make the user's Trash.
#include "platform/PlatformFiles.h"

#include "platform/KelvarnError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folder, made 0700 when missing, as a real folder of this user on device Dev; else empty.
QString OwnFolderOn(const QString& Folder, dev_t Dev) {
    const QByteArray Name = QFile::encodeName(Folder);
    if (::mkdir(Name.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat St;
    if (::lstat(Name.constData(), &St) != 0 || !S_ISDIR(St.st_mode) || St.st_uid != ::geteuid() || St.st_dev != Dev)
        return QString();
    return Folder;
}

// The Trash for an item on device Dev: the user's own, else the one at the top of its file system.
QString TrashFor(const QString& Path, dev_t Dev) {
    QString Data = qEnvironmentVariable("XDG_DATA_HOME");
    if (Data.isEmpty() || !QDir::isAbsolutePath(Data))
        Data = QDir::homePath() + QStringLiteral("/.local/share");
    QDir().mkpath(Data);
    QString Trash = OwnFolderOn(Data + QStringLiteral("/Trash"), Dev);
    if (Trash.isEmpty()) {
        const QString Top = QStorageInfo(Path).rootPath();
        if (!Top.isEmpty() && Top != QLatin1String("/"))
            Trash = OwnFolderOn(Top + QStringLiteral("/.Trash-") + QString::number(::geteuid()), Dev);
    }
    if (Trash.isEmpty() || OwnFolderOn(Trash + QStringLiteral("/files"), Dev).isEmpty() ||
        OwnFolderOn(Trash + QStringLiteral("/info"), Dev).isEmpty())
        return QString();
    return Trash;
}

} // namespace

std::optional<QString> Fs::MoveToTrash(const QString& Path) {
    struct stat St;
    if (::lstat(QFile::encodeName(Path).constData(), &St) != 0)
        return std::nullopt;
    const QString Trash = TrashFor(Path, St.st_dev);
    if (Trash.isEmpty())
        return std::nullopt;
    const QString Base = Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
    const QByteArray Info = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(Path, "/") + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
                            '\n';
    for (int N = 1; N < 1000; ++N) {
        const QString Name = N == 1 ? Base : QStringLiteral("%1.%2").arg(Base).arg(N);
        const QString InfoPath = Trash + QStringLiteral("/info/") + Name + QStringLiteral(".trashinfo");
        // The entry first, made exclusively: it is what reserves the name.
        const int Fd = ::open(QFile::encodeName(InfoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (Fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool Written =
            ::write(Fd, Info.constData(), static_cast<size_t>(Info.size())) == Info.size() && ::fsync(Fd) == 0;
        ::close(Fd);
        const QString Target = Trash + QStringLiteral("/files/") + Name;
        try {
            if (!Written)
                throw EKelvarnError(QString());
            Fs::RenameNoReplace(Path, Target);
        } catch (const EKelvarnError&) {
            const int Why = errno;
            ::unlink(QFile::encodeName(InfoPath).constData());
            if (Why == EEXIST)
                continue;
            return std::nullopt;
        }
        return Target;
    }
    return std::nullopt;
}
