#pragma once

#include <QString>

// The per-user data folder (ending with a separator) or empty; set once by the login window.
extern QString DataFolder;

// Documents folder + "Harmeld/TessaronOnlineCalibration/", created when asked; empty when it cannot be
// determined or created.
QString GetDataFolder(bool create);
// The same below a given documents folder (empty: none available).
QString GetDataFolderIn(const QString& documentsFolder, bool create);

// Reads SETTINGS/LANGUAGE of KPW.INI in the folder into CurrentLanguage; "English" when the folder is empty,
// the file is missing or unreadable, or the value is empty.
void ReadLanguageSetting(const QString& folder);
// Stores the language in KPW.INI of the folder, keeping everything else the file holds. Failures are silent;
// with an empty folder nothing is written.
void WriteLanguageSetting(const QString& folder, const QString& language);
