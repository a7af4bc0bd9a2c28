// Sealing and opening the program's private files, and replacing them atomically.
#include "settings/uSettingsEnvelope.h"

#include "crypto/uSecurityUtils.h"
#include "platform/KelvarnError.h"
#include "platform/PlatformDirHandle.h"
#include "platform/PlatformFiles.h"
#include "settings/uSettings.h"
#include "translation/translation.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace {

// The two keys of one file, wiped when they go out of scope.
struct TEnvelopeKeys {
    // Two keys come from one master, each from its own label.
    TSecretBytes Encryption;
    TSecretBytes Mac;
};

// The pass phrase is stretched with the file's salt over SettingsFormat::Iterations rounds into a
// 32-byte master. Each key is then an HMAC of that master under one of the kind's labels.
void DeriveEnvelopeKeys(const TEnvelopeKind& Kind, const QByteArray& Salt, TEnvelopeKeys& Keys) {
    const TSecretBytes Master(
        Pbkdf2Sha256(TSecretText(SettingsPassPhrase()).Value, Salt, SettingsFormat::Iterations, 32));
    Keys.Encryption.Value = HmacSha256(Master.Value, Utf8Bytes(QLatin1String(Kind.EncryptionLabel)));
    Keys.Mac.Value = HmacSha256(Master.Value, Utf8Bytes(QLatin1String(Kind.MacLabel)));
}

} // namespace

QByteArray SealEnvelope(const TEnvelopeKind& Kind, const QByteArray& Record) {
    // A fresh salt and nonce are made on every seal, so the same record sealed twice gives
    // different bytes under different keys.
    const QByteArray Salt = RandomBytes(SettingsFormat::SaltLength);
    const QByteArray Nonce = RandomBytes(SettingsFormat::NonceLength);
    TEnvelopeKeys Keys;
    DeriveEnvelopeKeys(Kind, Salt, Keys);
    QByteArray Ciphertext(Record.constData(), Record.size());
    HmacCtrXor(Ciphertext, Keys.Encryption.Value, Nonce);
    // The tag covers the nonce and the ciphertext; a changed salt changes the keys, so it fails
    // the same check.
    const QByteArray Mac = HmacSha256(Keys.Mac.Value, ConcatBytes(Nonce, Ciphertext));

    // The layout is the magic as a settings string, then version, salt, nonce, tag, and ciphertext
    // to the end; with a four-byte magic that is 76 bytes before the ciphertext.
    TSettingsStream File;
    WriteSettingsString(File, QLatin1String(Kind.Magic));
    File.WriteInt32(Kind.Version);
    File.WriteBuffer(Salt.constData(), Salt.size());
    File.WriteBuffer(Nonce.constData(), Nonce.size());
    File.WriteBuffer(Mac.constData(), Mac.size());
    File.WriteBuffer(Ciphertext.constData(), Ciphertext.size());
    return File.Bytes();
}

QByteArray OpenEnvelope(const TEnvelopeKind& Kind, const QByteArray& Content) {
    TSettingsStream File(Content);
    (void)ReadSettingsString(File); // the magic, already matched
    // The magic is only stepped over, since callers match it with HasEnvelopeMagic first; any
    // version other than the kind's raises.
    if (File.ReadInt32() != Kind.Version)
        throw EKelvarnError(Translate("Unsupported settings version."));
    const QByteArray Salt = ReadSettingsBytes(File, SettingsFormat::SaltLength);
    const QByteArray Nonce = ReadSettingsBytes(File, SettingsFormat::NonceLength);
    const QByteArray StoredMac = ReadSettingsBytes(File, SettingsFormat::MacLength);
    // Everything after the tag is ciphertext, possibly empty; a file too short for the header has
    // already raised in ReadSettingsBytes.
    const QByteArray Ciphertext = Content.mid(File.Position());

    TEnvelopeKeys Keys;
    DeriveEnvelopeKeys(Kind, Salt, Keys);
    // The tag is checked in constant time and before any decryption, so nothing of a changed or
    // foreign file is turned into plaintext.
    if (!ConstantTimeEquals(HmacSha256(Keys.Mac.Value, ConcatBytes(Nonce, Ciphertext)), StoredMac))
        throw EKelvarnError(Translate("Settings integrity check failed."));
    QByteArray Plain(Ciphertext.constData(), Ciphertext.size());
    HmacCtrXor(Plain, Keys.Encryption.Value, Nonce);
    return Plain;
}

bool HasEnvelopeMagic(const TEnvelopeKind& Kind, const QByteArray& Content) {
    TSettingsStream File(Content);
    try {
        // A read that throws a std::exception on short or garbled content counts as no magic.
        return ReadSettingsString(File) == QLatin1String(Kind.Magic);
    } catch (const std::exception&) {
        return false;
    }
}

QByteArray ReadWholeFile(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        throw EKelvarnError(QStringLiteral("Cannot open file \"%1\". %2").arg(Path, File.errorString()));
    QByteArray Content = File.readAll();
    if (File.error() != QFileDevice::NoError)
        throw EKelvarnError(QStringLiteral("Cannot read file \"%1\". %2").arg(Path, File.errorString()));
    return Content;
}

void ReplacePrivateFile(const QString& Path, const QByteArray& Bytes) {
    const QFileInfo Info(Path);
    // The folder may be a link of the user's (kept with their other settings): followed this once.
    const TDirHandle Folder = TDirHandle::Open(Info.absolutePath(), true);
    TPendingFile File(Folder);
    try {
        // Whatever mode an older file had, and whatever the umask left.
        if (::fchmod(File.Stream().Handle(), 0600) != 0)
            throw EKelvarnError(SystemErrorText(errno));
        File.Stream().WriteBuffer(Bytes.constData(), Bytes.size());
        // Synced here as well as by Commit, so that a failing disk reads as the failed write it is.
        File.Stream().Flush();
    } catch (const EKelvarnError& Error) {
        // The error is rethrown with the pending file's path. Leaving by an exception lets
        // TPendingFile's destructor remove that file, so the old one stays as it was.
        throw EKelvarnError(QStringLiteral("Cannot write file \"%1\". %2").arg(File.Path(), Error.Message()));
    }
    // With Replace true, the rename puts the new file over the old in one step, and Commit syncs
    // the folder before it drops the journal record.
    File.Commit(Info.fileName(), true);
}
