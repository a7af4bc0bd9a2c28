// settings.dt in its current format: read, authenticated, written whole, kept aside if unreadable.
#include "settings/uSettings.h"

#include "platform/KelvarnError.h"
#include "platform/PlatformFiles.h"
#include "settings/encryptor.h"
#include "settings/uSettingsEnvelope.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Raises when a check fails. Fields are assigned as they are read, so a record cut short keeps what
// came before.
void LoadCurrentFormat(const QByteArray& Content) {
    TSettingsStream Record(OpenEnvelope(SettingsEnvelope, Content));
    GeneralPassword = ReadSettingsString(Record);
    StrongHide = Record.ReadByte() != 0;
    const int32_t Count = Record.ReadInt32();
    // The count is not trusted for a reservation: a read past the end stops the loop.
    for (int32_t I = 0; I < Count; ++I) {
        const QString Entry = ReadSettingsString(Record);
        if (!Entry.isEmpty())
            PathList.append(Entry);
    }
}

// The load moves the file aside at once, so that the start-up can say where it is and no later save
// can replace it. Earlier copies stay: each may open under the host name it was written on.
QString KeepUnreadableAside(const QString& Path) {
    const QString Base = Path + QLatin1String(SettingsFormat::UnreadableSuffix);
    for (int Number = 0;; ++Number) {
        const QString Target = Number == 0 ? Base : Base + QLatin1Char('.') + QString::number(Number);
        if (Fs::PathExists(Target))
            continue;
        try {
            Fs::RenameNoReplace(Path, Target);
        } catch (const EKelvarnError& Error) {
            throw EKelvarnError(QStringLiteral("Cannot rename file \"%1\". %2").arg(Path, Error.Message()));
        }
        return Target;
    }
}

} // namespace

bool IsCurrentFormatFile(const QByteArray& Content) {
    return HasEnvelopeMagic(SettingsEnvelope, Content);
}

bool SaveSettings() {
    TSettingsStream Record;
    WriteSettingsString(Record, GeneralPassword);
    Record.WriteByte(StrongHide ? 1 : 0);
    Record.WriteInt32(static_cast<int32_t>(PathList.size()));
    for (const QString& Entry : PathList)
        WriteSettingsString(Record, Entry);

    const QString Path = SettingsFilePath();
    QDir().mkpath(QFileInfo(Path).absolutePath());
    ReplacePrivateFile(Path, SealEnvelope(SettingsEnvelope, Record.Bytes()));
    return true;
}

TSettingsLoad LoadSettings() {
    PathList.clear();
    const QString Path = SettingsFilePath();
    if (!QFileInfo(Path).isFile())
        return {};
    const QByteArray Content = ReadWholeFile(Path);
    if (Content.isEmpty())
        return {};
    try {
        // A file with the current magic is damaged or foreign when it fails; the legacy reader
        // would only misread it.
        if (IsCurrentFormatFile(Content)) {
            LoadCurrentFormat(Content);
            return {};
        }
        if (LoadLegacySettings(Path))
            return {};
    } catch (const std::exception&) {
    }
    return {false, KeepUnreadableAside(Path)};
}
