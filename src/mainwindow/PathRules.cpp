// A listed path's locker, its absolute form and its state on disk.
#include "mainwindow/PathRules.h"

#include "dialogs/TextRules.h"
#include "platform/KelvarnError.h"
#include "platform/PlatformEnvironment.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformJournal.h"
#include "translation/translation.h"

#include <QDir>
#include <QFileInfo>

QString ListedPathFor(const QString& Path) {
    if (TrimBlanks(Path).isEmpty() || Path.contains(QChar(0)))
        throw EKelvarnError(Translate("Invalid source path."));
    return Fs::FullPath(Path);
}

QString LockerPathFor(const QString& Path) {
    return ListedPathFor(Path) + QStringLiteral(".kvlocker");
}

bool IsPathHidden(const QString& Path) {
    return Fs::FileExists(LockerPathFor(Path));
}

namespace {

// Path as written and, where it exists, with its links resolved: a folder reached through a link
// is the same folder.
QStringList FormsOf(const QString& Path) {
    QStringList Forms{Path};
    const QString Real = QFileInfo(Path).canonicalFilePath();
    if (!Real.isEmpty() && Real != Path)
        Forms.append(Real);
    return Forms;
}

// Whether one of the two lies inside the other, or they are the same, in any of their forms.
bool Overlap(const QString& A, const QString& B) {
    for (const QString& X : FormsOf(A))
        for (const QString& Y : FormsOf(B))
            if (Fs::IsSameOrInside(X, Y) || Fs::IsSameOrInside(Y, X))
                return true;
    return false;
}

bool SameAs(const QString& A, const QString& B) {
    for (const QString& X : FormsOf(A))
        for (const QString& Y : FormsOf(B))
            if (X == Y)
                return true;
    return false;
}

} // namespace

QString RefusalToList(const QString& Full, const QStringList& Listed) {
    const QString CrLf = QStringLiteral("\r\n");
    if (SameAs(Full, QStringLiteral("/")))
        return Translate("This folder holds the whole system and cannot be listed:") + CrLf + Full;
    QString Journal;
    try {
        Journal = TJournalEntry::FolderPath();
    } catch (const EKelvarnError&) {
    }
    // The home folder holds them too, wherever they are configured to be.
    if (SameAs(Full, QDir::homePath()) || Overlap(Full, AppConfigFolder()) ||
        (!Journal.isEmpty() && Overlap(Full, Journal)))
        return Translate("This path holds the program's own settings or journal, which it needs to open your "
                         "lockers, and cannot be listed:") +
               CrLf + Full;
    for (const QString& Other : Listed) {
        if (SameAs(Other, Full))
            continue;
        for (const QString& X : FormsOf(Full))
            for (const QString& Y : FormsOf(Other)) {
                if (Fs::IsSameOrInside(X, Y))
                    return Translate("This path lies inside a listed path, whose locker would hold it:") + CrLf + Full +
                           CrLf + Other;
                if (Fs::IsSameOrInside(Y, X))
                    return Translate("This path holds a listed path, which its locker would hold:") + CrLf + Full +
                           CrLf + Other;
            }
    }
    return QString();
}
