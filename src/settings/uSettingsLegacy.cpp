// Reads a settings file of the older format; the next save writes the current one.
#include "settings/encryptor.h"

#include "platform/KelvarnError.h"
#include "translation/translation.h"
#include "settings/uSettings.h"

#include <QFile>

// The file is read here rather than passed in; a failure to open or read, a bad version or a short
// record all raise, and LoadSettings catches any of them and moves the file aside.
bool LoadLegacySettings(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        throw EKelvarnError(QStringLiteral("Cannot open file \"%1\". %2").arg(Path, File.errorString()));
    TSettingsStream Scrambled(File.readAll());
    if (File.error() != QFileDevice::NoError)
        throw EKelvarnError(QStringLiteral("Cannot read file \"%1\". %2").arg(Path, File.errorString()));
    File.close();

    // InvertStreamBytes works on Scrambled before RollingKeyCipher reads it, so the two steps must
    // stay in this order.
    InvertStreamBytes(Scrambled);
    const int64_t Length = Scrambled.Size();
    // A zero-filled buffer of the same length that RollingKeyCipher writes into; both lengths
    // passed to it are Length.
    TSettingsStream Record(QByteArray(Length, '\0'));
    RollingKeyCipher(reinterpret_cast<const uint8_t*>(Scrambled.Bytes().constData()), Length,
                     reinterpret_cast<uint8_t*>(Record.Bytes().data()), Length, LegacySettingsKey);

    // The leading Int32 must be at least 1; any larger value is accepted.
    if (Record.ReadInt32() < 1)
        throw EKelvarnError(Translate("Unsupported settings version."));
    GeneralPassword = ReadSettingsString(Record);
    StrongHide = Record.ReadByte() != 0;
    const int32_t Count = Record.ReadInt32();
    PathList.clear();
    // Unlike the current format, empty entries are kept.
    for (int32_t I = 0; I < Count; ++I)
        PathList.append(ReadSettingsString(Record));
    return true;
}
