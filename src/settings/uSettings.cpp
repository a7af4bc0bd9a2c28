// The settings state, its file's path and pass phrase, and the field helpers both formats share.
#include "settings/uSettings.h"

#include "platform/KelvarnError.h"
#include "platform/PlatformEnvironment.h"
#include "translation/translation.h"
#include "crypto/uSecurityUtils.h"
#include "crypto/uTextField.h"

#include <QDir>

QString GeneralPassword;
bool StrongHide = true;
QStringList PathList;

QString SettingsFilePath() {
    const QString Folder = AppConfigFolder();
    // The mkpath result is not checked; a folder that cannot be made shows up when the file is
    // opened.
    QDir().mkpath(Folder);
    return Folder + QStringLiteral("/settings.dt");
}

QString SettingsPassPhrase() {
    const QString Separator = QStringLiteral("|");
    // Every part goes into key derivation, so a file written under another host, login or title
    // fails its MAC check; the result looks like host|user|title/settings-v2.
    return ComputerName() + Separator + UserName() + Separator + ApplicationTitle() + QStringLiteral("/settings-v2");
}

void WriteSettingsString(TSettingsStream& Stream, const QString& Text) {
    // Field wipes the encoded bytes when it goes out of scope, once they are in the stream.
    TSecretBytes Field(TextField::Encode(Text));
    Stream.WriteBuffer(Field.Value.constData(), Field.Value.size());
}

QString ReadSettingsString(TSettingsStream& Stream) {
    // The count is checked against what remains before any buffer is made, so a damaged count
    // cannot force a large allocation.
    const int32_t Count = Stream.ReadInt32();
    TextField::CheckCount(Count, Stream.Remaining(), Translate("Invalid string length in settings."),
                          QStringLiteral("Stream read error"));
    const TSecretBytes Bytes(ReadSettingsBytes(Stream, Count));
    return TextField::Decode(Bytes.Value.constData(), Count);
}

QByteArray ReadSettingsBytes(TSettingsStream& Stream, int Count) {
    if (Count < 0)
        throw EKelvarnError(Translate("Invalid byte count in settings."));
    // A hostile count must not make us reserve memory the stream cannot fill.
    if (Count > Stream.Remaining())
        throw EKelvarnError(QStringLiteral("Stream read error"));
    // Uninitialized is enough here: ReadBuffer fills all Count bytes, and Count has already been
    // checked against Remaining.
    QByteArray Bytes(Count, Qt::Uninitialized);
    Stream.ReadBuffer(Bytes.data(), Count);
    return Bytes;
}

QByteArray ConcatBytes(const QByteArray& A, const QByteArray& B) {
    QByteArray Result;
    // Both parts go into one allocation; it builds the nonce-then-ciphertext input that the MAC
    // covers.
    Result.reserve(A.size() + B.size());
    Result.append(A);
    Result.append(B);
    return Result;
}
