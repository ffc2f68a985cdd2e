// The message-box helper: long texts from outside are cut before a box shows them, and the box stays on
// the screen.
#include "common/QtTranslations.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/ProgramLooks.h"
#include "widgets/SaveFileDialog.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QTreeView>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

const QChar Ellipsis(0x2026);
const QChar ZeroWidthSpace(0x200B);

// Shows a real box and lets the inspector look at it before its OK button is clicked.
void InspectBox(const QString& text, const std::function<void(QMessageBox&)>& inspector) {
    QTimer inspect;
    QObject::connect(&inspect, &QTimer::timeout, &inspect, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown) return;
        inspect.stop();
        inspector(*shown);
        shown->button(QMessageBox::Ok)->click();
    });
    inspect.start(10);
    Dialogs::ShowMessage(nullptr, text, Dialogs::Kind::Warning);
}

// The widest piece of a label's text that its lines cannot break, in pixels of its font.
int WidestUnbreakablePiece(const QLabel& label) {
    const QString text = label.text();
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    const QFontMetrics metrics(label.font());
    int widest = 0;
    qsizetype from = 0;
    for (qsizetype to = breaks.toNextBoundary(); to > 0; to = breaks.toNextBoundary()) {
        widest = qMax(widest, metrics.horizontalAdvance(text.mid(from, to - from).trimmed()));
        from = to;
    }
    return widest;
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void longTextIsCutBeforeItIsShown_data();
    void longTextIsCutBeforeItIsShown();
    void boxWithAHugeTextStaysOnTheScreen();
    void wordLongerThanTheBoxIsBrokenAcrossLines_data();
    void wordLongerThanTheBoxIsBrokenAcrossLines();
    void boxTitleIsTheCaptionAndNoTitleGetsItAppended();
    void saveDialogListsInTheProgramsLanguage_data();
    void saveDialogListsInTheProgramsLanguage();
    void eachMessageOfABoxHasItsOwnRoom();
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

void TestDialogs::wordLongerThanTheBoxIsBrokenAcrossLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("broken");              // whether the box breaks a word
    QTest::addColumn<bool>("onlyAfterSeparators"); // a path whose names all fit: broken between them only
    const QString fault = u"The calibration service reported a fault: "_s;
    QTest::addRow("700 KB in one word") << fault + QString(qsizetype{700} * 1024, u'x') << true << false;
    QTest::addRow("a long path") << u"The certificate could not be written to "_s +
                                        u"/home/clinic/Documents/TessaronCalibrationCertificates/"
                                        u"Certificate_SN=12345_TIME=20260913_143027.PDF: Permission denied"_s
                                 << true << false;
    QTest::addRow("a path, its names whole")
        << u"The calibration results could not be kept on this computer (cannot write "_s
           u"/home/e3/Documents/Harmeld/TessaronOnlineCalibration/Outbox/report-000002.json: the disk is "
           u"full)."_s
        << true << true;
    QTest::addRow("a Windows path, its names whole")
        << u"The copy is kept in "_s
           u"C:\\Users\\reception\\Documents\\Harmeld\\TessaronOnlineCalibration\\Outbox\\Set aside\\"
           u"report-000001.json.sending."_s
        << true << true;
    QString accents;
    for (int i = 0; i < 150; ++i)
        accents += u"e\u0301"_s; // a letter and its combining accent: one character on the screen
    QTest::addRow("combining accents") << fault + accents << true << false;
    QTest::addRow("ordinary words") << u"The calibration service cannot be reached. Check the network "
                                       u"connection and try again."_s
                                    << false << false;
}

// The real box: no word runs past the label's right edge, and apart from the invisible break opportunities
// the box shows the text as cut for it.
void TestDialogs::wordLongerThanTheBoxIsBrokenAcrossLines() {
    QFETCH(QString, text);
    QFETCH(bool, broken);
    QFETCH(bool, onlyAfterSeparators);
    QString cut;
    const Dialogs::Hook previous = Dialogs::SetMessageHook([&](const Dialogs::Message& m) { cut = m.text; });
    Dialogs::ShowMessage(nullptr, text);
    Dialogs::SetMessageHook(previous);

    QString shown;
    int labelWidth = 0;
    int widest = 0;
    QRect box;
    QRect screen;
    InspectBox(text, [&](QMessageBox& shownBox) {
        const auto* label = shownBox.findChild<QLabel*>(u"qt_msgbox_label"_s);
        QVERIFY(label);
        shown = label->text();
        labelWidth = label->contentsRect().width();
        widest = WidestUnbreakablePiece(*label);
        box = shownBox.frameGeometry();
        screen = shownBox.screen()->availableGeometry();
    });
    QVERIFY(!shown.isEmpty());
    QVERIFY2(widest <= labelWidth,
             qPrintable(u"a piece of %1 px in a label of %2 px"_s.arg(widest).arg(labelWidth)));
    QVERIFY(box.width() <= screen.width() && box.height() <= screen.height());
    QCOMPARE(shown.contains(ZeroWidthSpace), broken);
    QCOMPARE(QString(shown).remove(ZeroWidthSpace), cut);
    // A path breaks after a separator, never inside a name ("…/hom", "e3/…").
    for (qsizetype i = 1; onlyAfterSeparators && i < shown.size(); ++i)
        QVERIFY2(shown[i] != ZeroWidthSpace || shown[i - 1] == u'/' || shown[i - 1] == u'\\',
                 qPrintable(u"a break inside a name at %1: %2"_s.arg(i).arg(shown.mid(i - 10, 20))));
    // A break never separates a letter from its accent.
    for (qsizetype i = 0; i + 1 < shown.size(); ++i)
        QVERIFY2(!(shown[i] == ZeroWidthSpace && shown[i + 1].category() == QChar::Mark_NonSpacing),
                 qPrintable(u"a break before the mark at %1"_s.arg(i)));
}

// Window systems append the application's display name to every title that does not end with it; the
// caption is therefore not made the display name, and the boxes carry it themselves.
void TestDialogs::boxTitleIsTheCaptionAndNoTitleGetsItAppended() {
    const QString caption = u"Clinique Saint-\u00C9loi \u2013 \u00E9talonnage des sondes"_s;
    SetProgramCaption(caption);
    QString title;
    InspectBox(u"Saved."_s, [&](QMessageBox& box) { title = box.windowTitle(); });
    QCOMPARE(title, caption);
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

void TestDialogs::saveDialogListsInTheProgramsLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("folderKind");
    QTest::addRow("French") << u"French"_s << u"Dossier"_s;
    QTest::addRow("English") << u"English"_s << u"Folder"_s;
}

// Qt's own save dialog (the system's has its own list) gives a folder's kind in Qt's catalogue, the kinds of
// files, their sizes and dates in the program's language, not the system's: no English month names in a
// French dialog.
void TestDialogs::saveDialogListsInTheProgramsLanguage() {
#if defined(Q_OS_WIN)
    QSKIP("Windows has a save dialog of its own, in the system's language");
#endif
    QFETCH(QString, language);
    QFETCH(QString, folderKind);
    QVERIFY(ApplyQtLanguage(language));
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"Rapports"_s));
    QFile csv(dir.filePath(u"list.csv"_s));
    QVERIFY(csv.open(QIODevice::WriteOnly) && csv.write(QByteArray(2048, 'x')) == 2048);
    csv.close();
    const QString folder = dir.filePath(u"Rapports"_s);
    const QLocale locale = QtLanguageLocale(language);
    QString kind, date, expectedDate, size, fileKind;
    QStringList labels;
    QTimer inspect;
    QObject::connect(&inspect, &QTimer::timeout, &inspect, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        inspect.stop();
        const auto* files = dialog->findChild<QFileSystemModel*>();
        const auto* view = dialog->findChild<QTreeView*>(u"treeView"_s);
        if (files && view && QTest::qWaitFor([&] { return files->index(folder).isValid(); })) {
            const QModelIndex source = files->index(folder);
            const auto* shown = qobject_cast<const QAbstractProxyModel*>(view->model());
            const QModelIndex row = shown ? shown->mapFromSource(source) : source;
            kind = row.siblingAtColumn(2).data().toString();
            date = row.siblingAtColumn(3).data().toString();
            expectedDate = locale.toString(files->lastModified(source), QLocale::ShortFormat);
            const QModelIndex file = shown ? shown->mapFromSource(files->index(csv.fileName())) : source;
            size = file.siblingAtColumn(1).data().toString();
            fileKind = file.siblingAtColumn(2).data().toString();
        }
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            labels << label->text();
        dialog->reject();
    });
    inspect.start(10);
    QCOMPARE(AskSaveFileName(nullptr, u"Export"_s, dir.filePath(u"list.csv"_s), u"CSV (*.csv)"_s, locale),
             QString());
    ApplyQtLanguage(u"English"_s);
    QCOMPARE(kind, folderKind);
    QCOMPARE(date, expectedDate);
    QCOMPARE(size, locale.formattedDataSize(2048));
    QVERIFY2(!fileKind.isEmpty(), "the file's kind");
    if (language == u"French"_s) {
        QVERIFY2(size.contains(u"Kio"_s) || size.contains(u"ko"_s, Qt::CaseInsensitive), qPrintable(size));
        QVERIFY2(fileKind != u"CSV document"_s, qPrintable(fileKind)); // the system's catalogue of file kinds
        for (int month = 1; month <= 12; ++month)
            QVERIFY2(!date.contains(QLocale::c().monthName(month, QLocale::ShortFormat)), qPrintable(date));
        QVERIFY2(labels.contains(u"Voir dans :"_s), qPrintable(labels.join(u" | "_s)));
    }
}

// Two messages of the program's own in one box: neither is cut for the other's length; each is cut on its
// own.
void TestDialogs::eachMessageOfABoxHasItsOwnRoom() {
    const QString first = u"The calibration results were sent. "_s + QString(300, u'a');
    const QString second =
        u"These files in the outbox are not reports that can be sent. "_s + QString(300, u'b');
    const QString huge(qsizetype{700} * 1024, u'x');
    QList<Dialogs::Message> seen;
    const Dialogs::Hook previous = Dialogs::SetMessageHook([&](const Dialogs::Message& m) { seen << m; });
    Dialogs::ShowMessages(nullptr, {first, second, huge}, Dialogs::Kind::Warning, u"details"_s);
    Dialogs::SetMessageHook(previous);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].text,
             first + u"\n\n"_s + second + u"\n\n"_s + huge.first(Dialogs::MaxCharacters - 1) + Ellipsis);
    QCOMPARE(seen[0].details, u"details"_s);
    QCOMPARE(seen[0].kind, Dialogs::Kind::Warning);
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
