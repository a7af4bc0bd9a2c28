// recovery.dt: the record is the key as one settings string, in the settings' envelope.
#include "settings/uRecoveryKeyStore.h"

#include "platform/KelvarnError.h"
#include "settings/uSettings.h"
#include "settings/uSettingsEnvelope.h"
#include "translation/translation.h"

#include <QFileInfo>

QString RecoveryKeyFilePath() {
    return QFileInfo(SettingsFilePath()).absolutePath() + QStringLiteral("/recovery.dt");
}

QString LoadRecoveryKey() {
    const QString Path = RecoveryKeyFilePath();
    // A missing file means no key and is not an error; a file that exists but cannot be read
    // raises below.
    if (!QFileInfo::exists(Path))
        return QString();
    const QByteArray Content = ReadWholeFile(Path);
    // A file of another kind fails here with the same message as a damaged one.
    if (!HasEnvelopeMagic(RecoveryKeyEnvelope, Content))
        throw EKelvarnError(Translate("Settings integrity check failed."));
    TSettingsStream Record(OpenEnvelope(RecoveryKeyEnvelope, Content));
    // Bytes left over after the one string, or an empty key that SaveRecoveryKey never writes, are
    // both treated as damage.
    QString Key = ReadSettingsString(Record);
    if (Key.isEmpty() || Record.Remaining() != 0)
        throw EKelvarnError(Translate("Settings integrity check failed."));
    return Key;
}

void SaveRecoveryKey(const QString& Key) {
    if (Key.isEmpty())
        throw EKelvarnError(QStringLiteral("Invalid recovery key."));
    TSettingsStream Record;
    WriteSettingsString(Record, Key);
    // Each save seals under a fresh salt and nonce, and the old file stays until the new one is
    // renamed over it.
    ReplacePrivateFile(RecoveryKeyFilePath(), SealEnvelope(RecoveryKeyEnvelope, Record.Bytes()));
}
