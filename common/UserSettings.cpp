#include "common/UserSettings.h"

#include "common/CheckedSave.h"
#include "common/IniText.h"
#include "common/RegularFile.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString DataSubfolder = u"Harmeld/TessaronOnlineCalibration/"_s;
const QString SettingsFileName = u"KPW.INI"_s;
constexpr QByteArrayView Section = "SETTINGS";
constexpr QByteArrayView LanguageKey = "LANGUAGE";
// A settings file holds a few lines; anything larger is not one and is neither read nor rewritten.
constexpr qint64 MaxSettingsBytes = qint64{64} * 1024;

QString SettingsFile(const QString& folder) {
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

QString ReadLanguageSetting(const QString& folder) {
    QString fallback = u"English"_s;
    // No folder: nothing is read from the file-system root.
    if (folder.isEmpty()) return fallback;
    const std::optional<QByteArray> text = ReadSmallRegularFile(SettingsFile(folder), MaxSettingsBytes);
    if (!text) return fallback;
    const std::optional<QByteArray> value = IniValue(*text, Section, LanguageKey);
    return value && !value->isEmpty() ? QString::fromUtf8(*value) : fallback;
}

bool WriteLanguageSetting(const QString& folder, const QString& language) {
    if (folder.isEmpty() || language.contains(u'\n') || language.contains(u'\r')) return false;
    const QString file = SettingsFile(folder);
    QByteArray before;
    switch (KindOfPath(file)) {
    case PathKind::Missing:
        break;
    case PathKind::RegularFile:
        if (const auto text = ReadSmallRegularFile(file, MaxSettingsBytes)) {
            before = *text;
            break;
        }
        return false; // too large or unreadable: rewriting it would lose what it holds
    case PathKind::Other:
        return false; // a link, FIFO, device or folder is not ours to replace or write through
    }
    const QByteArray after = WithIniValue(before, Section, LanguageKey, language.toUtf8());
    if (after == before) return true;
    // Written beside and renamed into place, so a crash or a full disk leaves the old file or the new one,
    // never half of it.
    return CheckedSave::SaveFile(file, after).saved;
}
