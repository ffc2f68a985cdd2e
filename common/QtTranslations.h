#pragma once

#include <QLocale>
#include <QStringList>

class QString;

// Qt's own texts (the standard buttons of message boxes, the print preview's title and tool tips) follow the
// session's language: "French" installs Qt's French catalogue; any other language leaves Qt in English.
// Returns false when the language needs a catalogue that none of the folders holds.
bool ApplyQtLanguage(const QString& language);

// The locale that Qt's texts in that language go with: French for "French"; Qt's own English goes with the
// system's. It writes the dates in Qt's own file dialog.
QLocale QtLanguageLocale(const QString& language);

// Where Qt's catalogues are looked for, in order: the translations folder beside the program, which ships
// with it, then Qt's own translations folder.
QStringList QtTranslationFolders();
