#include "widgets/FormBuilding.h"
#include "widgets/ProgramLooks.h"

#include <QApplication>
#include <QColor>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The letters the windows show: printable ASCII and the French accented ones.
QString ShownCharacters() {
    QString characters;
    for (char16_t c = 0x21; c < 0x7f; ++c)
        characters += QChar(c);
    return characters + u"àâçéèêëîïôùûüÉÈÀÇ"_s;
}

// The pixels other than the background where the character is drawn alone, as a widget draws it.
int Ink(const QFont& font, QChar character) {
    const QFontMetrics metrics(font);
    QImage image(metrics.height() * 2, metrics.height() * 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(metrics.height() / 2.0, metrics.ascent() + metrics.height() / 2.0),
                     QString(character));
    painter.end();
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != QColor(Qt::white).rgb()) ++ink;
    return ink;
}

} // namespace

class TestProgramFonts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InstallProgramFonts(); }
    void everyLetterOfTheWindowFontsIsDrawn_data();
    void everyLetterOfTheWindowFontsIsDrawn();
    void applicationFontsAreTheWindowsFamilyWhereTheSystemLacksTahoma_data();
    void applicationFontsAreTheWindowsFamilyWhereTheSystemLacksTahoma();
};

void TestProgramFonts::everyLetterOfTheWindowFontsIsDrawn_data() {
    QTest::addColumn<QFont>("font");
    // The sizes and weights the windows are built from, and the application's font, which the message boxes
    // and the history window use.
    for (const int points : {8, 9, 10, 11})
        for (const bool bold : {false, true})
            QTest::addRow("Tahoma %d%s", points, bold ? " bold" : "") << Tahoma(points, bold);
    QTest::addRow("application") << QApplication::font();
}

// Each letter leaves ink of its own: none is lost by the font engine at the sizes used (under Wine, hinted
// text lost the capital I at 8 points).
void TestProgramFonts::everyLetterOfTheWindowFontsIsDrawn() {
    QFETCH(QFont, font);
    const QFontMetrics metrics(font);
    QStringList lost;
    for (const QChar character : ShownCharacters()) {
        if (!metrics.inFont(character)) continue;
        if (Ink(font, character) == 0) lost << character;
    }
    QVERIFY2(lost.isEmpty(), qPrintable(u"drawn without ink: %1"_s.arg(lost.join(u' '))));
}

void TestProgramFonts::applicationFontsAreTheWindowsFamilyWhereTheSystemLacksTahoma_data() {
    QTest::addColumn<QString>("kind");
    QTest::addRow("application") << QString();
    for (const char* kind : {"QAbstractItemView", "QHeaderView", "QMessageBox", "QMenu", "QTipLabel"})
        QTest::addRow("%s", kind) << QString::fromLatin1(kind);
}

// The message boxes and the history window draw in the application's fonts: the system's, or on a Windows
// without Tahoma (Wine) the windows' family, never the face the system happens to find for the missing one.
void TestProgramFonts::applicationFontsAreTheWindowsFamilyWhereTheSystemLacksTahoma() {
    QFETCH(QString, kind);
#if defined(Q_OS_WIN)
    if (QFontDatabase::hasFamily(u"Tahoma"_s)) QSKIP("the system has Tahoma: its fonts stay");
    const QFont font =
        kind.isEmpty() ? QApplication::font() : QApplication::font(kind.toLatin1().constData());
    QCOMPARE(QFontInfo(font).family(), QFontInfo(Tahoma(8)).family());
#else
    QSKIP("the Linux edition keeps the desktop's fonts");
#endif
}

QTEST_MAIN(TestProgramFonts)
#include "tst_program_fonts.moc"
