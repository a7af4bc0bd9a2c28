// The application's recovery key, kept in recovery.dt beside settings.dt.
#pragma once

#include <QString>

// The key lives in a file of its own, so that settings.dt keeps its format. It is sealed as the
// settings are (bound to this computer and user, authenticated), owner-only, and replaced atomically.

// <config folder>/recovery.dt.
QString RecoveryKeyFilePath();
// The stored key; empty when there is no file. Raises when the file cannot be read or does not open
// here (damaged, or written on another computer or for another user): nothing of it is ever used.
QString LoadRecoveryKey();
// Replaces the stored key with Key (which must not be empty). Raises on any failure, leaving the old
// file as it was.
void SaveRecoveryKey(const QString& Key);
