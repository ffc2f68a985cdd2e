/*
 * Compares the installed font families with those the design needs and, if required, loads the
 * .ttf files of a folder for this process.
 */
#include "widgets/BundledFonts.h"

#include <QDir>
#include <QFontDatabase>

namespace BundledFonts {

bool Needed(const QStringList& availableFamilies) {
    const auto available = [&](const QString& family) {
        return availableFamilies.contains(family, Qt::CaseInsensitive);
    };
    if (available(StandIn)) return false;
    for (const QString& family : DesignFamilies)
        if (!available(family)) return true;
    return false;
}

QStringList Register(const QString& folder) {
    QStringList added;
    const QDir dir(folder);
    for (const QString& file : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        // A file that cannot be loaded is skipped and the rest still register.
        if (id < 0) continue;
        for (const QString& family : QFontDatabase::applicationFontFamilies(id))
            if (!added.contains(family)) added.append(family);
    }
    return added;
}

QStringList RegisterWhereMissing(const QString& folder) {
    return Needed(QFontDatabase::families()) ? Register(folder) : QStringList();
}

} // namespace BundledFonts
