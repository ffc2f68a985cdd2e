#include "widgets/ProgramLooks.h"

#include "widgets/BundledFonts.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>

using namespace Qt::Literals::StringLiterals;

void InstallProgramFonts() {
    // The Windows edition ships the stand-in beside the program, for systems that have neither it nor the
    // design fonts.
    BundledFonts::RegisterWhereMissing(QDir(QGuiApplication::applicationDirPath()).filePath(u"fonts"_s));
    QFont::insertSubstitution(u"Tahoma"_s, u"Liberation Sans"_s);
    QFont::insertSubstitution(u"Arial"_s, u"Liberation Sans"_s);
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
