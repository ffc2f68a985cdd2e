// The message-box helper: long texts from outside are cut before a box shows them, and the box stays on
// the screen.
#include "widgets/KPW_Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

const QChar Ellipsis(0x2026);

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void longTextIsCutBeforeItIsShown_data();
    void longTextIsCutBeforeItIsShown();
    void boxWithAHugeTextStaysOnTheScreen();
};

void TestDialogs::longTextIsCutBeforeItIsShown_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString fault =
        u"The calibration results could not be reported to the calibration service (getAddress): "_s;
    const QString huge = fault + QString(qsizetype{700} * 1024, u'x');
    QTest::addRow("short text as it is") << fault << fault;
    QTest::addRow("exactly the limit")
        << QString(Dialogs::MaxCharacters, u'a') << QString(Dialogs::MaxCharacters, u'a');
    QTest::addRow("700 KB on one line") << huge << huge.first(Dialogs::MaxCharacters - 1) + Ellipsis;
    QString lines;
    for (int i = 0; i < 60000; ++i)
        lines += u"line %1\n"_s.arg(i);
    QString twelve;
    for (int i = 0; i < Dialogs::MaxLines; ++i)
        twelve += u"line %1"_s.arg(i) + (i + 1 < Dialogs::MaxLines ? u"\n"_s : QString());
    QTest::addRow("60000 lines") << lines << twelve + Ellipsis;
    const QString pairAtTheCut = QString(Dialogs::MaxCharacters - 2, u'a') + u"\U0001F600 and more"_s;
    QTest::addRow("no half character at the cut")
        << pairAtTheCut << QString(Dialogs::MaxCharacters - 2, u'a') + Ellipsis;
}

void TestDialogs::longTextIsCutBeforeItIsShown() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QList<Dialogs::Message> seen;
    const Dialogs::Hook previous = Dialogs::SetMessageHook([&](const Dialogs::Message& m) { seen << m; });
    Dialogs::ShowMessage(nullptr, text, Dialogs::Kind::Warning);
    Dialogs::SetMessageHook(previous);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].text, shown);
    QCOMPARE(seen[0].kind, Dialogs::Kind::Warning);
}

// The real box, with a fault string of 700 KB in many lines and some markup: it fits the screen, its
// button can be reached, and the markup shows as text.
void TestDialogs::boxWithAHugeTextStaysOnTheScreen() {
    QString text = u"<b>fault</b> "_s;
    for (int i = 0; i < 20000; ++i)
        text += u"a fault string line %1 of a service that says too much\n"_s.arg(i);
    QVERIFY(text.size() > qsizetype{700} * 1024);

    QRect box;
    QRect button;
    QRect screen;
    Qt::TextFormat format = Qt::AutoText;
    QTimer inspect;
    connect(&inspect, &QTimer::timeout, this, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown) return;
        inspect.stop();
        box = shown->frameGeometry();
        QAbstractButton* ok = shown->button(QMessageBox::Ok);
        button = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        screen = shown->screen()->availableGeometry();
        format = shown->textFormat();
        ok->click();
    });
    inspect.start(10);
    Dialogs::ShowMessage(nullptr, text, Dialogs::Kind::Error);

    QVERIFY(!box.isEmpty());
    QVERIFY2(box.height() <= screen.height() && box.width() <= screen.width(),
             qPrintable(u"box of %1 x %2 px on a screen of %3 x %4"_s.arg(box.width())
                            .arg(box.height())
                            .arg(screen.width())
                            .arg(screen.height())));
    QVERIFY2(box.contains(button), "the button lies outside the box");
    QCOMPARE(format, Qt::PlainText);
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
