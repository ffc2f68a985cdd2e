#include "widgets/ProgramLooks.h"

#include "widgets/BundledFonts.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

using namespace Qt::Literals::StringLiterals;

void InstallProgramFonts() {
    // The Windows edition ships the stand-in beside the program, for systems that have neither it nor the
    // design fonts.
    BundledFonts::RegisterWhereMissing(QDir(QGuiApplication::applicationDirPath()).filePath(u"fonts"_s));
    QFont::insertSubstitution(u"Tahoma"_s, u"Liberation Sans"_s);
    QFont::insertSubstitution(u"Arial"_s, u"Liberation Sans"_s);
#if defined(Q_OS_WIN)
    // The application's font, which the message boxes and the history window use, is the system's dialog
    // font. Where Tahoma is missing (Wine) that font, and those the system gives item views, message boxes
    // and menus, fall to whatever face the system finds closest, a serif or a mathematical one: the windows'
    // family, drawn by the stand-in and unhinted as in Tahoma(), replaces them all there.
    if (!QFontDatabase::hasFamily(u"Tahoma"_s)) {
        QFont font = QApplication::font();
        font.setFamily(u"Tahoma"_s);
        font.setHintingPreference(QFont::PreferNoHinting);
        QApplication::setFont(font);
    }
#endif
}

void InstallProgramLooks() {
    InstallProgramFonts();
    QPalette palette = QApplication::palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(QRgb(DisabledTextRgb)));
    QApplication::setPalette(palette);
}

namespace {
QString& Caption() {
    static QString caption;
    return caption;
}
} // namespace

void SetProgramCaption(const QString& caption) {
    Caption() = caption;
}

QString ProgramCaption() {
    return Caption().isEmpty() ? QGuiApplication::applicationDisplayName() : Caption();
}
