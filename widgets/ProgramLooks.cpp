#include "widgets/ProgramLooks.h"

#include <QFont>
#include <QGuiApplication>

using namespace Qt::Literals::StringLiterals;

void InstallProgramFonts() {
    QFont::insertSubstitution(u"Tahoma"_s, u"Liberation Sans"_s);
    QFont::insertSubstitution(u"Arial"_s, u"Liberation Sans"_s);
}

void SetProgramCaption(const QString& caption) {
    QGuiApplication::setApplicationDisplayName(caption);
}
