// Reads a locker's clear header for kvlocker info, with the engine's wording for refusals.
#include "cli/LockerHeaderInfo.h"

#include "platform/KelvarnError.h"
#include "platform/PlatformFiles.h"
#include "locker/uLockerFormat.h"

// Existence is checked before any stream is opened, so a missing file is refused with the engine's
// own wording.
TLockerHeaderInfo ReadLockerHeaderInfo(const QString& LockerFile) {
    if (!Fs::FileExists(LockerFile))
        throw EKelvarnError(QStringLiteral("Locker file does not exist."));
    TFileStream Stream(LockerFile, TFileStream::TMode::OpenReadShared);
    const TLockerHeader Header = ReadLockerHeader(Stream);
    TLockerHeaderInfo Info;
    Info.Version = Header.Version;
    Info.PasswordIterations = Header.Password.Iterations;
    Info.RecoveryIterations = Header.Recovery.Iterations;
    Info.PayloadLength = Header.Length;
    Info.PayloadStart = Header.PayloadStart;
    // The size on disk, taken from the same stream; RunInfo compares it with PayloadStart plus
    // PayloadLength.
    Info.FileSize = Stream.Size();
    return Info;
}
