#include "common/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The Qt catalogue of each name in the language list; English is Qt's own language.
QString CatalogueFor(const QString& language) {
    if (language == u"French"_s) return u"qtbase_fr"_s;
    return {};
}

struct Installed {
    std::unique_ptr<QTranslator> translator;
    QString catalogue;
};

Installed& InstalledCatalogues() {
    static Installed current;
    return current;
}

} // namespace

QLocale QtLanguageLocale(const QString& language) {
    return language == u"French"_s ? QLocale(QLocale::French, QLocale::France) : QLocale::system();
}

QStringList QtTranslationFolders() {
    return {QDir(QCoreApplication::applicationDirPath()).filePath(u"translations"_s),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

bool ApplyQtLanguage(const QString& language) {
    const QString catalogue = CatalogueFor(language);
    Installed& current = InstalledCatalogues();
    if (current.catalogue == catalogue) return true;
    if (current.translator) QCoreApplication::removeTranslator(current.translator.get());
    current = Installed{};
    if (catalogue.isEmpty()) return true;
    auto translator = std::make_unique<QTranslator>();
    for (const QString& folder : QtTranslationFolders()) {
        if (translator->load(catalogue, folder)) {
            QCoreApplication::installTranslator(translator.get());
            current = Installed{std::move(translator), catalogue};
            return true;
        }
    }
    return false;
}
