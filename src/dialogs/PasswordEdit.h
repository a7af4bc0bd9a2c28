// Masking a password field, shared by both password dialogs.
#pragma once

class QLineEdit;

// Masks a password field with "*" for each character (Masked) or shows it in clear.
void MaskWithStars(QLineEdit* Edit, bool Masked);
bool IsMasked(const QLineEdit* Edit);
