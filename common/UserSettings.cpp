#include "common/UserSettings.h"

#include "common/LanguageTable.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

QString DataFolder;

namespace {

const QString DataSubfolder = u"Harmeld/TessaronOnlineCalibration/"_s;
const QString SettingsFileName = u"KPW.INI"_s;
const QString LanguageKey = u"SETTINGS/LANGUAGE"_s;

QString settingsFile(const QString& folder) {
    return QDir::cleanPath(folder + u'/' + SettingsFileName);
}

} // namespace

QString GetDataFolderIn(const QString& documentsFolder, bool create) {
    if (documentsFolder.isEmpty()) return {};
    QString path = QDir::fromNativeSeparators(documentsFolder);
    if (!path.endsWith(u'/')) path += u'/';
    path += DataSubfolder;
    if (create && !QDir().mkpath(path)) return {};
    return QDir::toNativeSeparators(path);
}

QString GetDataFolder(bool create) {
    return GetDataFolderIn(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), create);
}

void ReadLanguageSetting(const QString& folder) {
    CurrentLanguage = u"English"_s;
    // No folder: nothing is read from the file-system root.
    if (folder.isEmpty()) return;
    const QString file = settingsFile(folder);
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile() || !info.isReadable()) return;
    QSettings ini(file, QSettings::IniFormat);
    const QString value = ini.value(LanguageKey).toString();
    if (ini.status() == QSettings::NoError && !value.isEmpty()) CurrentLanguage = value;
}

void WriteLanguageSetting(const QString& folder, const QString& language) {
    if (folder.isEmpty()) return;
    const QString file = settingsFile(folder);
    if (QFileInfo(file).isDir()) return;
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return; // an unreadable file would be replaced by one holding only this key
    ini.setValue(LanguageKey, language);
    ini.sync();
}
