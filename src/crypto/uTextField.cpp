// Encodes and checks the length-prefixed UTF-8 text both file formats use.
#include "crypto/uTextField.h"

#include "platform/KelvarnError.h"
#include "crypto/uSecurityUtils.h"

namespace TextField {

// Writes Count little-endian, lowest byte first: text of 300 UTF-8 bytes gets the prefix 2C 01 00
// 00, then its 300 bytes.
QByteArray Encode(const QString& Text) {
    QByteArray Bytes = Utf8Bytes(Text);
    const auto Count = static_cast<uint32_t>(Bytes.size());
    QByteArray Field;
    Field.reserve(4 + Bytes.size());
    for (int I = 0; I < 4; ++I)
        Field.append(static_cast<char>(Count >> (8 * I)));
    Field.append(Bytes);
    // Only the intermediate UTF-8 copy is wiped here; Field still carries the same bytes on to the
    // caller.
    WipeBytes(Bytes);
    return Field;
}

int64_t Size(const QString& Text) {
    QByteArray Bytes = Utf8Bytes(Text);
    // Counts UTF-8 bytes, not characters: "é" takes 2 bytes, so Size("é") is 6.
    const int64_t Result = 4 + Bytes.size();
    WipeBytes(Bytes);
    return Result;
}

void CheckCount(int32_t Count, int64_t Available, const QString& Negative, const QString& Beyond) {
    if (Count < 0)
        throw EKelvarnError(Negative);
    if (Count > Available)
        throw EKelvarnError(Beyond);
}

QString Decode(const char* Bytes, int32_t Count) {
    return QString::fromUtf8(Bytes, Count);
}

} // namespace TextField
