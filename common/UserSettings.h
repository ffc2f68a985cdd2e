#pragma once

#include <QString>

// Documents folder + "Harmeld/TessaronOnlineCalibration/", created when asked; empty when it cannot be
// determined or created.
QString GetDataFolder(bool create);
// The same below a given documents folder (empty: none available).
QString GetDataFolderIn(const QString& documentsFolder, bool create);

// SETTINGS/LANGUAGE of KPW.INI in the folder; "English" when the folder is empty, the file is missing,
// unreadable, larger than 64 KiB or not a regular file itself, or the value is empty.
QString ReadLanguageSetting(const QString& folder);
// Stores the language in KPW.INI of the folder: only the LANGUAGE line changes (or is added, with the
// section if need be), every other byte stays, and the file is replaced whole. Nothing is written through a
// link or into a FIFO, device or folder in the file's place, nor over a file too large to be read. False when
// the language could not be stored (the file then keeps what it held); with an empty folder nothing is
// written.
bool WriteLanguageSetting(const QString& folder, const QString& language);
