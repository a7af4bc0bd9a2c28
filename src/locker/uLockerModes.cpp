// How an entry's type and permissions are stored, and which mode a stored value restores.
#include "locker/uLockerModes.h"
#include "locker/uLockerFormat.h"

#include "platform/PlatformFiles.h"

#include <sys/stat.h>

// The low 16 bits pass through unchanged; the high half is rebuilt from the type IsDir names plus
// the listed set-id, sticky and permission bits, so a file listed with 0644 stores 0100644 there
// whatever type bits the listing had.
int32_t StoredAttributes(uint32_t Attributes, bool IsDir) {
    const uint32_t Type = IsDir ? S_IFDIR : S_IFREG;
    const uint32_t Mode = Type | ((Attributes >> Attr::PermShift) & 07777);
    return static_cast<int32_t>((Attributes & 0xFFFFu) | (Mode << Attr::PermShift));
}

uint32_t RestoredMode(int32_t Attributes, bool IsDir) {
    const uint32_t Bits = static_cast<uint32_t>(Attributes);
    const uint32_t High = Bits >> Attr::PermShift;
    const bool OwnKind = (High & LockerFormat::TypeMask) == static_cast<uint32_t>(IsDir ? S_IFDIR : S_IFREG);
    // Example: a file whose stored high half is 0100755 gets 0755.
    uint32_t Mode = OwnKind ? (High & 0777) : (IsDir ? 0700u : 0600u);
    if (IsDir)
        return Mode;
    if (Bits & Attr::ReadOnly)
        Mode &= ~0222u;
    else
        Mode |= S_IWUSR;
    return Mode;
}

