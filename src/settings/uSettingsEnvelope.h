// The sealed envelope that settings.dt and recovery.dt share: keys bound to this computer and user.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// A file of this program's private state: the magic as a settings string, an Int32 version, a salt,
// a nonce, the MAC over nonce and ciphertext, then the record encrypted. The keys come from the
// settings pass phrase (host, login, title), so a file opens only for the user on the computer that
// wrote it. Each kind of file derives its keys under labels of its own, so that one file's bytes
// never authenticate as another's.
struct TEnvelopeKind {
    const char* Magic;
    int32_t Version;
    const char* EncryptionLabel;
    const char* MacLabel;
};

inline constexpr TEnvelopeKind SettingsEnvelope{"KVS2", 2, "kvs2-enc-key", "kvs2-mac-key"};
inline constexpr TEnvelopeKind RecoveryKeyEnvelope{"KVR1", 1, "kvr1-enc-key", "kvr1-mac-key"};

// The file's bytes around Record, under a fresh salt and nonce.
QByteArray SealEnvelope(const TEnvelopeKind& Kind, const QByteArray& Record);
// The record of Content, which must begin with Kind's magic. Raises "Unsupported settings version."
// and "Settings integrity check failed." (translated), or the stream's read error on a short file.
QByteArray OpenEnvelope(const TEnvelopeKind& Kind, const QByteArray& Content);
// True when Content begins with Kind's magic.
bool HasEnvelopeMagic(const TEnvelopeKind& Kind, const QByteArray& Content);

// The whole file; raises "Cannot open file" / "Cannot read file" with the system's reason.
QByteArray ReadWholeFile(const QString& Path);
// Replaces the file at Path with Bytes, owner-only, so that a crash, a power cut or a full disk at
// any moment leaves the old file or the new one whole: the new one is written under a private name
// beside it, reaches the disk, and only then takes the name. Raises.
void ReplacePrivateFile(const QString& Path, const QByteArray& Bytes);
