// Filling the certificate from a calibration and reading the PDF back as its reader would.
#include "certificate/CertificateFill.h"
#include "certificate/CertificatePdf.h"
#include "certificate/CertificateReport.h"
#include "certificate/CertificateSource.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "tests/certificate/CertificateFixtures.h"
#include "tests/certificate/PopplerReadBack.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

// Prints calibration certificates as PDF files and reads them back with the poppler tools, so that
// page counts, texts, images, fonts and metadata are judged on the finished document. A typical
// test sets the session language, builds inputs from a fixture, passes them through render() and
// compares what poppler returns. Cell texts and colours are checked on the report object itself,
// which the fill changes in place. The tests share the global CurrentLanguage, the deployment
// settings and one temporary folder.
class TestCertificateFill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test function and each data row. Several tests leave CurrentLanguage at
    // French or German, and others, such as the metadata test, set no language and count on
    // English.
    void init() { CurrentLanguage = u"English"_s; }

    // Qt Test pairs these slots by name: the one ending in _data builds the table, then its
    // partner runs once per row. Each other private slot counts as a test of its own, so helpers
    // have to stay out of this section.
    void removeBlanksStripsLineBreaksAndOuterSpaces_data();
    void removeBlanksStripsLineBreaksAndOuterSpaces();
    void setReportMemoSkipsAbsentAndPictureNames();

    void passedCalibrationPrintsOnePage();
    void failedCalibrationPrintsBothPagesWithSixImages();
    void testResultFollowsTheFlagNotTheCells();
    void judgedLimitsArePrinted();
    void customerCells_data();
    void customerCells();
    void guestCertificateCarriesTheWatermarkInBlack_data();
    void guestCertificateCarriesTheWatermarkInBlack();
    void certificateSpeaksTheSessionLanguage_data();
    void certificateSpeaksTheSessionLanguage();
    void frenchCertificateHasNoEnglishWord();
    void eachSliceCellReadsInTheCertificateLanguage_data();
    void eachSliceCellReadsInTheCertificateLanguage();
    void tableHeadingsKeepClearOfTheirFrames_data();
    void tableHeadingsKeepClearOfTheirFrames();
    void unknownLanguageLeavesTheCertificateInEnglish();
    void fontsAreEmbeddedAndMetadataSet();
    void pagePictures_data();
    void pagePictures();
    void aSimulatedRunIsMarkedOnEveryPage_data();
    void aSimulatedRunIsMarkedOnEveryPage();

private:
    // The report is passed in rather than created here, so that a test can look at its cells after
    // printing or fill the same object twice. An empty result means that the PDF was not written.
    QString render(CertificateReport& report, const CertificateInputs& inputs, const QString& name);
    // Deleted with its contents when the test object goes. Each PDF needs its own name within a
    // run, or a later one replaces it.
    QTemporaryDir dir_;
};

void TestCertificateFill::initTestCase() {
    // A failure in initTestCase() keeps the other tests from running, so none of them has to check
    // the folder again.
    QVERIFY(dir_.isValid());
    // Has to come before the first fill: the certificate prints texts of the deployment, and
    // pagePictures() reads the guest login name from it.
    SetDeployment(DeploymentSettings::defaults());
}

QString TestCertificateFill::render(CertificateReport& report, const CertificateInputs& inputs,
                                    const QString& name) {
    FillCertificate(report, inputs);
    QString path = dir_.filePath(name + u".pdf"_s);
    // A failed check inside a helper records the failure but does not leave the calling test. The
    // empty path lets the caller notice and stop.
    if (!Fixtures::WritePdf(report, path)) return {};
    return path;
}

void TestCertificateFill::removeBlanksStripsLineBreaksAndOuterSpaces_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("padded grid cell") << u"   Air detected   "_s << u"Air detected"_s;
    QTest::newRow("name keeps its spaces") << u"Demo Clinic"_s << u"Demo Clinic"_s;
    QTest::newRow("accented name") << u" Hôpital Édouard Herriot "_s << u"Hôpital Édouard Herriot"_s;
    QTest::newRow("translated heading") << u"Nom d\u2019utilisateur"_s << u"Nom d\u2019utilisateur"_s;
    // CR and LF go one by one, as a pair or alone, and nothing takes their place: the letters
    // close up to "abcd" with no blank between them.
    QTest::newRow("CR LF inside") << u"a\r\nb\rc\nd"_s << u"abcd"_s;
    // The breaks have to go before the ends are trimmed. Trimming first would find CR and LF at
    // the ends, stop there and leave the blanks around "x".
    QTest::newRow("line break before padding") << u"\r\n  x  \r\n"_s << u"x"_s;
    // Only the ordinary blank is trimmed. QString::trimmed() would also take the tabs here and the
    // non-breaking spaces of the next row, so it can't replace the function under test.
    QTest::newRow("tabs stay, even at the ends") << u" \ta b\t "_s << u"\ta b\t"_s;
    QTest::newRow("non-breaking spaces stay") << u"\u00A0a\u00A0b c\u00A0"_s << u"\u00A0a\u00A0b c\u00A0"_s;
    // The expected value is a null string. QString compares null and empty as equal, so either
    // result passes.
    QTest::newRow("only blanks") << u" \r\n "_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestCertificateFill::removeBlanksStripsLineBreaksAndOuterSpaces() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(RemoveBlanks(input), expected);
}

void TestCertificateFill::setReportMemoSkipsAbsentAndPictureNames() {
    CertificateReport report;
    // Three calls that must change nothing: a text for a picture's name, a text for a name the
    // report lacks, and a picture for a text's name. The two checks after them show that the
    // picture is still null and that the memo still has its template text.
    SetReportMemo(report, u"Picture1"_s, false, u"x"_s, QString(), Qt::red);
    SetReportMemo(report, u"MemoNotThere"_s, false, u"x"_s, QString(), Qt::red);
    SetReportPicture(report, u"Memo34"_s, Fixtures::SolidImage(4, 3, Qt::red));
    QVERIFY(report.findPicture(u"Picture1"_s)->image.isNull());
    QCOMPARE(report.findText(u"Memo34"_s)->text, u"Calibration Date: [Date]"_s);

    // The text loses its outer blank and line break while the prefix keeps its closing blank.
    // Trimming the joined string instead would leave two blanks before "a".
    SetReportMemo(report, u"Memo34"_s, true, u" a b\r\n"_s, u"pre fix "_s, Qt::red);
    QCOMPARE(report.findText(u"Memo34"_s)->text, u"pre fix a b"_s);
    QCOMPARE(report.findText(u"Memo34"_s)->colour, QColor(Qt::red));
}

void TestCertificateFill::passedCalibrationPrintsOnePage() {
    CertificateReport report;
    const QString path = render(report, Fixtures::PassedCalibration(), u"passed"_s);
    QVERIFY(!path.isEmpty());
    QCOMPARE(Poppler::PageCount(path), 1);
    // Two kinds of match follow. lines.contains() needs a whole line to be equal, so a stray word
    // or a missing cell in a table row fails, while text.contains() finds a phrase anywhere in the
    // document.
    const QStringList lines = Poppler::SimplifiedLines(path);
    const QString text = lines.join(u'\n');
    QVERIFY(text.contains(u"Page 1 of 1"_s));
    QVERIFY(text.contains(u"Test result: Passed"_s));
    // This is the heading of page 2, which a passed calibration does not print.
    QVERIFY(!text.contains(u"Calibration Report"_s));
    QVERIFY(Poppler::ImageRows(path).isEmpty());
    // The measured volumes, stripped of the grid's padding, beside the expected ones.
    for (const QString& row :
         {u"1 25 24 5 45 Passed"_s, u"4 250 247 223 276 Passed"_s, u"6 1000 1004 900 1100 Passed"_s})
        QVERIFY2(lines.contains(row), qPrintable(row + u"\n"_s + text));
    QVERIFY(text.contains(u"Probe Serial Number: 01234"_s));
    QVERIFY(text.contains(u"Calibration Date: 2016-09-13"_s));
    QVERIFY(text.contains(u"Firmware version : 2.16 FPGA version : 7"_s));
    QVERIFY2(lines.contains(u"dr house biomed@clinique-parc.example 01234"_s), qPrintable(text));
    QCOMPARE(report.findText(u"MemoTestResult"_s)->colour, QColor(Qt::black));
}

void TestCertificateFill::failedCalibrationPrintsBothPagesWithSixImages() {
    CertificateReport report;
    const QString path = render(report, Fixtures::FailedCalibration(), u"failed"_s);
    QVERIFY(!path.isEmpty());
    QCOMPARE(Poppler::PageCount(path), 2);
    const QStringList images = Poppler::ImageRows(path);
    // pdfimages lists a transparency mask as a row of its own. Exactly six rows therefore also
    // means that the zero fourth byte of the pictures was not written as transparency.
    QCOMPARE(images.size(), 6);
    for (const QString& row : images) {
        // The columns of pdfimages -list begin with page, number, type, width and height, hence
        // the indices 0, 3 and 4.
        const QStringList columns = row.simplified().split(u' ');
        QCOMPARE(columns.value(0), u"2"_s); // all on page 2
        QCOMPARE(columns.value(3), u"640"_s);
        QCOMPARE(columns.value(4), u"480"_s);
    }
    // pdftotext ends each page with a form feed, so two pages split into three entries, the last
    // one empty. The page count checked above makes pages[1] certain to exist.
    const QStringList pages = Poppler::Text(path).split(u'\f');
    QVERIFY(pages[0].simplified().contains(u"Test result: Failed"_s));
    QVERIFY(pages[0].contains(u"Page 1 of 2"_s));
    // The layout output pads the columns with runs of blanks, so a row is simplified before it is
    // compared. It reads slice, expected volume, measured cell, minimum, maximum, result.
    QVERIFY(pages[0].simplified().contains(u"3 100 Air detected 80 120 Failed"_s));
    QVERIFY(pages[1].contains(u"Page 2 of 2"_s));
    QVERIFY(pages[1].contains(u"Calibration Report"_s));
    QVERIFY(pages[1].contains(u"Probe Serial Number: 01234"_s));
    QCOMPARE(report.findText(u"MemoTestResult"_s)->colour, QColor(Qt::red));
}

void TestCertificateFill::testResultFollowsTheFlagNotTheCells() {
    CertificateInputs inputs = Fixtures::FailedCalibration();
    // The cells now all come from a passed run while the rest of the inputs still says failed. The
    // overall result and page 2 must follow the latter.
    inputs.measuredCells = Fixtures::PassedCalibration().measuredCells;
    inputs.resultCells = Fixtures::PassedCalibration().resultCells;
    CertificateReport report;
    const QString path = render(report, inputs, u"flag-failed"_s);
    QCOMPARE(Poppler::PageCount(path), 2);
    QVERIFY(Poppler::Text(path).simplified().contains(u"Test result: Failed"_s));

    // The same report object passes again: page 2 goes, the colour returns to black.
    const QString again = render(report, Fixtures::PassedCalibration(), u"flag-passed"_s);
    // Each fill has to set the page and the colour for both outcomes. A fill that acted only on
    // failure would leave page 2 and the red text from the first call.
    QCOMPARE(Poppler::PageCount(again), 1);
    QCOMPARE(report.findText(u"MemoTestResult"_s)->colour, QColor(Qt::black));
}

void TestCertificateFill::judgedLimitsArePrinted() {
    CertificateInputs inputs = Fixtures::PassedCalibration();
    CertificateReport report;
    const QStringList lines = Poppler::SimplifiedLines(render(report, inputs, u"limits"_s));
    // Where the template's own texts differ (slices 2, 4, 5) the limits applied are what prints.
    QVERIFY2(lines.contains(u"2 50 51 30 70 Passed"_s), qPrintable(lines.join(u'\n')));
    QVERIFY(lines.contains(u"4 250 247 223 276 Passed"_s));
    QVERIFY(lines.contains(u"5 500 503 450 551 Passed"_s));

    // Index 0 is slice 1, and the pair is minimum, then maximum: its row changes from "5 45" to "7
    // 41". The measured and result cells are untouched, so 24 and Passed stay.
    inputs.judgedLimits[0] = {7, 41};
    const QStringList changed = Poppler::SimplifiedLines(render(report, inputs, u"limits-changed"_s));
    QVERIFY(changed.contains(u"1 25 24 7 41 Passed"_s));
}

void TestCertificateFill::customerCells_data() {
    QTest::addColumn<bool>("guest");
    QTest::addColumn<QStringList>("service");  // facility, address, city/zip, country, e-mail
    QTest::addColumn<QStringList>("expected"); // name, address cell, country, e-mail as stored

    // Five values go in and four come out, because the street and the city share one cell. The
    // blank in the e-mail address is deliberate: the cell must keep it as stored.
    const QStringList full{u"Clinique du Parc"_s, u"3 rue des Lilas"_s, u"69003 Lyon"_s, u"Belgique"_s,
                           u"bio med@parc.example"_s};
    const QStringList maker{u"Harmeld Medical Systems"_s, u"12 Harbour Street\r\n75011 Paris"_s, u"France"_s,
                            u"sales@harmeld.example"_s};
    QTest::newRow("customer from the service")
        << false << full
        << QStringList{u"Clinique du Parc"_s, u"3 rue des Lilas\r\n69003 Lyon"_s, u"Belgique"_s,
                       u"bio med@parc.example"_s};
    // A query that failed leaves its cell blank: the maker's details would read as the customer's.
    QTest::newRow("service returned nothing")
        << false << QStringList{{}, {}, {}, {}, {}} << QStringList{{}, {}, {}, {}};
    // The line break belongs between two filled parts only. With one part missing, the cell holds
    // the other alone, with no break before or after it.
    QTest::newRow("only the city") << false << QStringList{{}, {}, u"69003 Lyon"_s, {}, {}}
                                   << QStringList{{}, u"69003 Lyon"_s, {}, {}};
    QTest::newRow("only the address line") << false << QStringList{{}, u"3 rue des Lilas"_s, {}, {}, {}}
                                           << QStringList{{}, u"3 rue des Lilas"_s, {}, {}};
    // The service's answer is complete in this row, so the expected cells show that a guest
    // session sets it aside and does not merely fill gaps.
    QTest::newRow("guest names the maker") << true << full << maker;
}

void TestCertificateFill::customerCells() {
    QFETCH(bool, guest);
    QFETCH(QStringList, service);
    QFETCH(QStringList, expected);
    CertificateInputs inputs = Fixtures::PassedCalibration();
    inputs.guestSession = guest;
    // Every row must supply five service values and four expected ones, in the order given at the
    // columns, because the indices are not checked against the list sizes here.
    inputs.customer.facility = service[0];
    inputs.customer.address = service[1];
    inputs.customer.cityZip = service[2];
    inputs.customer.country = service[3];
    inputs.customer.email = service[4];
    CertificateReport report;
    // No PDF is needed: the cells are compared in the report, where the CR LF between street and
    // city can still be seen.
    FillCertificate(report, inputs);
    QCOMPARE(report.findText(u"MemoCustomerHospitalName"_s)->text, expected[0]);
    QCOMPARE(report.findText(u"MemoCustomerHospitalAddress"_s)->text, expected[1]);
    QCOMPARE(report.findText(u"MemoCustomerHospitalCountry"_s)->text, expected[2]);
    QCOMPARE(report.findText(u"MemoUserEmailAddress"_s)->text, expected[3]);
}

void TestCertificateFill::guestCertificateCarriesTheWatermarkInBlack_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("watermark");
    QTest::newRow("English") << u"English"_s << u"Not a valid certificate"_s;
    QTest::newRow("French") << u"French"_s << u"Certificat non valide"_s;
}

void TestCertificateFill::guestCertificateCarriesTheWatermarkInBlack() {
    QFETCH(QString, language);
    QFETCH(QString, watermark);
    CurrentLanguage = language;
    CertificateInputs inputs = Fixtures::PassedCalibration();
    inputs.guestSession = true;
    inputs.loginUserName = u"tavu"_s;
    CertificateReport report;
    const QString path = render(report, inputs, u"guest-"_s + language);
    // Diagonal text comes back one glyph per line, drawn last in the page's content.
    const QString glyphs = Poppler::RawText(path).split(u'\f').value(0).remove(u' ').remove(u'\n');
    QVERIFY2(glyphs.endsWith(QString(watermark).remove(u' ')), qPrintable(glyphs));
    QCOMPARE(report.findText(u"MemoWatermark"_s)->colour, QColor(Qt::black));

    // A customer's certificate leaves the watermark empty.
    CertificateReport customer;
    FillCertificate(customer, Fixtures::PassedCalibration());
    QVERIFY(customer.findText(u"MemoWatermark"_s)->text.isEmpty());
}

namespace {

// A failed calibration of a customer whose facility and user have names with blanks.
CertificateInputs DemoClinic() {
    // Starts from the failed run, so the certificate has two pages and slice 3 reads as air.
    // pagePictures() turns it into a passed one by replacing the flag and the cells.
    CertificateInputs inputs = Fixtures::FailedCalibration();
    inputs.customer.facility = u"Demo Clinic"_s;
    inputs.loginUserName = u"Anne Marie Dupont"_s;
    return inputs;
}

// The text of each page in drawing order, every object's lines joined by single spaces, so that a heading
// that wraps inside its cell reads as one text.
QStringList PageTexts(const QString& path) {
    // The form feed after the last page leaves an empty entry at the end, so the list is one
    // longer than the document. Use Poppler::PageCount() to count pages.
    QStringList pages = Poppler::RawText(path).split(u'\f');
    for (QString& page : pages)
        page = page.simplified();
    return pages;
}

} // namespace

void TestCertificateFill::certificateSpeaksTheSessionLanguage_data() {
    QTest::addColumn<QString>("language");
    // Each entry is looked for on its own as a substring of its page. Words within an entry must
    // follow the drawing order, but the order of the entries is not checked.
    QTest::addColumn<QStringList>("page1");
    QTest::addColumn<QStringList>("page2");
    QTest::addColumn<QString>("title"); // the document information a PDF reader shows
    QTest::addColumn<QString>("creator");
    QTest::newRow("English")
        << u"English"_s
        << QStringList{u"Calibration Certificate"_s,
                       u"Firmware version : 2.16 FPGA version : 7"_s,
                       u"Probe Serial Number: 01234"_s,
                       u"Calibration Date: 2016-09-13"_s,
                       u"Customer Information"_s,
                       u"Facility Address Country"_s,
                       u"Demo Clinic"_s,
                       u"User Information"_s,
                       u"Username Email Address Probe Serial Number"_s,
                       u"Anne Marie Dupont"_s,
                       u"Test result: Failed"_s,
                       u"Slice# Expected Volume (ml) Measured Volume (ml) Minimum Limit (ml) "
                       u"Maximum (ml) Result"_s,
                       u"1 25 24 5 45 Passed"_s,
                       u"3 100 Air detected 80 120 Failed"_s,
                       u"Page 1 of 2"_s}
        << QStringList{u"Calibration Report"_s, u"Firmware version : 2.16 FPGA version : 7"_s,
                       u"Probe Serial Number: 01234"_s, u"Calibration Date: 2016-09-13"_s, u"Page 2 of 2"_s}
        << u"Calibration Certificate"_s << u"Tessaron Online Calibration"_s;
    // Texts are matched character for character. The user name heading has the curly apostrophe
    // U+2019 while the section title above it has the straight one, and "Echec" stands without an
    // accent.
    QTest::newRow("French")
        << u"French"_s
        << QStringList{u"Certificat de calibration"_s,
                       u"Version programme : 2.16 Version FPGA : 7"_s,
                       u"Numéro de série (sonde): 01234"_s,
                       u"Date de calibrage: 2016-09-13"_s,
                       u"Information client"_s,
                       u"Établissement Adresse Pays"_s,
                       u"Demo Clinic"_s,
                       u"Informations de l'utilisateur"_s,
                       u"Nom d\u2019utilisateur Adresse e-mail Numéro de série (sonde)"_s,
                       u"Anne Marie Dupont"_s,
                       u"Résultat du test: Echec"_s,
                       u"N° découpe Volume attendu (ml) Volume mesuré (ml) Limite minimum (ml) "
                       u"Maximum (ml) Résultat"_s,
                       u"1 25 24 5 45 Passé"_s,
                       u"3 100 Air détecté 80 120 Echec"_s,
                       u"Page 1 sur 2"_s}
        << QStringList{u"Rapport de calibration"_s, u"Version programme : 2.16 Version FPGA : 7"_s,
                       u"Numéro de série (sonde): 01234"_s, u"Date de calibrage: 2016-09-13"_s,
                       u"Page 2 sur 2"_s}
        << u"Certificat de calibration"_s << u"Tessaron calibration en ligne"_s;
}

void TestCertificateFill::certificateSpeaksTheSessionLanguage() {
    QFETCH(QString, language);
    QFETCH(QStringList, page1);
    QFETCH(QStringList, page2);
    QFETCH(QString, title);
    QFETCH(QString, creator);
    // Set before the inputs are built, an order to keep: inputs can carry a language of their own,
    // as eachSliceCellReadsInTheCertificateLanguage() shows.
    CurrentLanguage = language;
    CertificateReport report;
    const QString path = render(report, DemoClinic(), u"language-"_s + language);
    QCOMPARE(Poppler::InfoField(path, u"Title"_s), title);
    QCOMPARE(Poppler::InfoField(path, u"Creator"_s), creator);
    const QStringList pages = PageTexts(path);
    // Only guards the index below. A document of one page would also give two entries, the second
    // empty, and then fail on the first text expected of page 2.
    QVERIFY(pages.size() >= 2);
    for (const QString& expected : page1)
        QVERIFY2(pages[0].contains(expected), qPrintable(expected + u"\n"_s + pages[0]));
    for (const QString& expected : page2)
        QVERIFY2(pages[1].contains(expected), qPrintable(expected + u"\n"_s + pages[1]));
}

void TestCertificateFill::eachSliceCellReadsInTheCertificateLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<CertificateCell>("cell");
    QTest::addColumn<QString>("row"); // slice 1's row of the results table, as the reader shows it
    struct Row {
        const char* name;
        QString language;
        CertificateCell cell;
        QString row;
    };
    // The source gives 24 ml in every row, but only a passed cell prints it: an unjudged one
    // prints 0 and the other two print words. Unjudged reads as passed in the result column.
    const Row rows[] = {
        {"English unjudged", u"English"_s, CertificateCell::Unjudged, u"1 25 0 5 45 Passed"_s},
        {"English passed", u"English"_s, CertificateCell::Passed, u"1 25 24 5 45 Passed"_s},
        {"English air", u"English"_s, CertificateCell::AirDetected, u"1 25 Air detected 5 45 Failed"_s},
        {"English out of range", u"English"_s, CertificateCell::OutOfRange,
         u"1 25 Out of range 5 45 Failed"_s},
        {"French unjudged", u"French"_s, CertificateCell::Unjudged, u"1 25 0 5 45 Passé"_s},
        {"French passed", u"French"_s, CertificateCell::Passed, u"1 25 24 5 45 Passé"_s},
        {"French air", u"French"_s, CertificateCell::AirDetected, u"1 25 Air détecté 5 45 Echec"_s},
        {"French out of range", u"French"_s, CertificateCell::OutOfRange, u"1 25 Hors normes 5 45 Echec"_s},
    };
    for (const Row& row : rows)
        QTest::newRow(row.name) << row.language << row.cell << row.row;
}

// A live run and a stored one reach the certificate through the same source: the cell's text is made once,
// in English, and printed in the certificate's language, not the console's.
void TestCertificateFill::eachSliceCellReadsInTheCertificateLanguage() {
    QFETCH(QString, language);
    QFETCH(CertificateCell, cell);
    QFETCH(QString, row);
    // The session is deliberately put in the other language. A text taken from CurrentLanguage
    // instead of the source's language would then show up in the wrong language.
    CurrentLanguage = language == u"English"_s ? u"French"_s : u"English"_s;
    CertificateSource source;
    // Stays true in the rows for air and out of range as well, so their "Failed" can come only
    // from the kind of cell.
    source.passed = true;
    source.userName = u"Anne Marie Dupont"_s;
    source.probeSerial = u"01234"_s;
    // Slice 1: the kind of cell, 24 ml measured, limits 5 and 45. The expected volume of 25 in the
    // row is not given here, and the other slices keep their defaults.
    source.slices[0] = {cell, 24, 5, 45, {}};
    source.today = QDate(2016, 9, 13);
    source.language = language;
    CertificateReport report;
    const QString path =
        render(report, AssembleCertificateInputs(source),
               u"cell-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    const QStringList pages = PageTexts(path);
    QVERIFY(!pages.isEmpty());
    QVERIFY2(pages[0].contains(row), qPrintable(row + u"\n"_s + pages[0]));
}

void TestCertificateFill::frenchCertificateHasNoEnglishWord() {
    CurrentLanguage = u"French"_s;
    // The words of an English certificate that French does not share. Left out because French writes them
    // alike: Date, Page, Information, Volume, Minimum, Maximum, Air, version, FPGA, ml. The maker's address
    // in the header is the deployment's text, printed as configured.
    const QStringList english{u"Calibration"_s, u"Certificate"_s, u"Report"_s,   u"Probe"_s,    u"Serial"_s,
                              u"Number"_s,      u"Customer"_s,    u"Facility"_s, u"Address"_s,  u"Country"_s,
                              u"User"_s,        u"Username"_s,    u"Email"_s,    u"Expected"_s, u"Measured"_s,
                              u"Limit"_s,       u"Result"_s,      u"Test"_s,     u"Passed"_s,   u"Failed"_s,
                              u"Slice"_s,       u"Firmware"_s,    u"detected"_s, u"range"_s,    u"of"_s,
                              u"Not"_s,         u"valid"_s};
    // The guest pass adds the watermark and the maker's details to the words searched.
    for (const bool guest : {false, true}) {
        CertificateInputs inputs = DemoClinic();
        inputs.guestSession = guest;
        // Index 4 is slice 5 and index 5 is slice 6. Both cells hold padded English text, so the
        // blanks must be stripped before the text can be matched and translated.
        inputs.resultCells[4] = u" Passed "_s; // as the grid reads before a session's first scan
        inputs.measuredCells[5] = u" Out of range "_s;
        CertificateReport report;
        const QString text =
            PageTexts(render(report, inputs, guest ? u"guest-fr"_s : u"customer-fr"_s)).join(u' ');
        // Splits at anything that is not a letter, accented ones included, and then compares whole
        // words with their case. "Certificat" therefore does not count as "Certificate", nor the
        // French "calibration" as "Calibration".
        const QStringList words = text.split(QRegularExpression(u"[^\\p{L}]+"_s), Qt::SkipEmptyParts);
        for (const QString& word : english)
            QVERIFY2(!words.contains(word), qPrintable(word + u" in: "_s + text));
    }
}

void TestCertificateFill::tableHeadingsKeepClearOfTheirFrames_data() {
    QTest::addColumn<QString>("language");
    QTest::addRow("English") << u"English"_s;
    QTest::addRow("French") << u"French"_s;
}

// Each heading of the results table (cells of 20 and 30 mm, 10 mm high, from 170 mm below the printable
// area's top) keeps a clear margin from its frame on both sides and stays inside its cell; "N° découpe" once
// ran from one edge of its cell to the other.
void TestCertificateFill::tableHeadingsKeepClearOfTheirFrames() {
    QFETCH(QString, language);
    CurrentLanguage = language;
    CertificateReport report;
    const QString path = render(report, DemoClinic(), u"headings-"_s + language);
    QVERIFY(!path.isEmpty());
    // PDF measures in points of 1/72 inch, and an inch is 25.4 mm, which gives about 2.83 points
    // per mm.
    constexpr double PointsPerMm = 72.0 / 25.4;
    // The printable area starts 20 mm from the left and top edges, so the heading row lies 190 to
    // 200 mm below the top of the page.
    const double left = 20.0, top = 20.0 + 170.0, bottom = top + 10.0;
    const double cellLeft[6] = {0, 20.0, 50.0, 80.0, 110.0, 140.0};
    const double cellRight[6] = {20.0, 50.0, 80.0, 110.0, 140.0, 170.0};
    double inkLeft[6], inkRight[6];
    // Start values beyond any real position, so that the first word of a column replaces both.
    std::fill(std::begin(inkLeft), std::end(inkLeft), 1e9);
    std::fill(std::begin(inkRight), std::end(inkRight), -1e9);
    // Keeps page 1 only. Words of page 2 at the same height would otherwise be measured as
    // headings.
    const QString html = Poppler::BboxHtml(path).section(u"</page>"_s, 0, 0);
    const QRegularExpression word(
        u"<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"_s);
    int words = 0;
    for (const QRegularExpressionMatch& m : word.globalMatch(html)) {
        // Across, positions count from the printable area, as in the cell tables above; down, they
        // count from the top of the page, since top already includes the margin.
        const double x0 = m.captured(1).toDouble() / PointsPerMm - left,
                     x1 = m.captured(3).toDouble() / PointsPerMm - left;
        const double y0 = m.captured(2).toDouble() / PointsPerMm, y1 = m.captured(4).toDouble() / PointsPerMm;
        // A word belongs to the row by its middle, not by its edges. One that sticks out of the
        // frame is thus still picked up and fails the next check instead of being skipped.
        if ((y0 + y1) / 2 < top || (y0 + y1) / 2 > bottom) continue;
        ++words;
        QVERIFY2(y0 >= top && y1 <= bottom, qPrintable(m.captured(5)));
        for (int c = 0; c < 6; ++c) {
            // The column is chosen by the word's middle too. The words of a heading, also of one
            // that wraps, together widen the extent of their column.
            if ((x0 + x1) / 2 < cellLeft[c] || (x0 + x1) / 2 > cellRight[c]) continue;
            inkLeft[c] = std::min(inkLeft[c], x0);
            inkRight[c] = std::max(inkRight[c], x1);
        }
    }
    // Six headings give at least six words. Without this count, a page on which no word was found
    // would pass the loop below on the start values alone.
    QVERIFY2(words >= 6, qPrintable(html.left(3000)));
    for (int c = 0; c < 6; ++c) {
        // At least 0.9 mm on each side: text in the first column must lie between 0.9 and 19.1 mm,
        // in the second between 20.9 and 49.1 mm.
        QVERIFY2(inkLeft[c] - cellLeft[c] >= 0.9 && cellRight[c] - inkRight[c] >= 0.9,
                 qPrintable(u"column %1: text from %2 to %3 mm in a cell from %4 to %5 mm"_s.arg(c + 1)
                                .arg(inkLeft[c])
                                .arg(inkRight[c])
                                .arg(cellLeft[c])
                                .arg(cellRight[c])));
    }
}

void TestCertificateFill::unknownLanguageLeavesTheCertificateInEnglish() {
    // A language without certificate texts must give the English ones, not empty cells or an
    // error.
    CurrentLanguage = u"German"_s;
    CertificateReport report;
    const QString text =
        Poppler::Text(render(report, Fixtures::PassedCalibration(), u"german"_s)).simplified();
    QVERIFY(text.contains(u"Calibration Certificate"_s));
    QVERIFY(text.contains(u"Test result: Passed"_s));
}

void TestCertificateFill::fontsAreEmbeddedAndMetadataSet() {
    CertificateReport report;
    const QString path = render(report, Fixtures::FailedCalibration(), u"fonts"_s);
    // pdffonts prints a line of column names and a line of dashes before the first font.
    const QStringList fontRows = Poppler::Fonts(path).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(!fontRows.isEmpty());
    for (const QString& row : fontRows) {
        const QStringList columns = row.simplified().split(u' ');
        // The name has to begin the row, so a subset tag such as "ABCDEF+" in front of it would
        // fail here.
        QVERIFY2(columns.value(0).startsWith(u"LiberationSans"_s), qPrintable(row));
        // Counted from the end because the type column can hold blanks, as in "CID TrueType". A
        // row closes with emb, sub, uni and the two numbers of the object ID, which puts emb fifth
        // from last.
        QVERIFY2(columns.contains(u"yes"_s) && columns.at(columns.size() - 5) == u"yes"_s,
                 qPrintable(row)); // emb
    }
    QCOMPARE(Poppler::InfoField(path, u"Author"_s), CertificatePdfInfo::Author);
    QCOMPARE(Poppler::InfoField(path, u"Subject"_s), CertificatePdfInfo::Subject);
    // The title and creator depend on the language, so these constants match only because init()
    // has set English.
    QCOMPARE(Poppler::InfoField(path, u"Title"_s), CertificatePdfInfo::Title);
    QCOMPARE(Poppler::InfoField(path, u"Creator"_s), CertificatePdfInfo::Creator);
    QCOMPARE(Poppler::InfoField(path, u"Page size"_s), u"595 x 842 pts (A4)"_s);
    // The information is appended to the writer's document; the result must still read cleanly.
    QCOMPARE(Poppler::Complaints(path), QString());
    QCOMPARE(Poppler::PageCount(path), 2);
}

void TestCertificateFill::pagePictures_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<bool>("guest");
    QTest::addColumn<QString>("name");
    QTest::newRow("English, passed") << u"English"_s << true << false << u"certificate-english-pass"_s;
    QTest::newRow("English, failed") << u"English"_s << false << false << u"certificate-english-failure"_s;
    QTest::newRow("French, passed") << u"French"_s << true << false << u"certificate-french-pass"_s;
    QTest::newRow("French, failed") << u"French"_s << false << false << u"certificate-french-failure"_s;
    QTest::newRow("guest, English") << u"English"_s << true << true << u"certificate-guest-english"_s;
    QTest::newRow("guest, French") << u"French"_s << true << true << u"certificate-guest-french"_s;
}

// The pages as a reader sees them. KPW_SCREENSHOT_DIR (tests only) keeps the pictures for the documentation.
void TestCertificateFill::pagePictures() {
    QFETCH(QString, language);
    QFETCH(bool, passed);
    QFETCH(bool, guest);
    QFETCH(QString, name);
    CurrentLanguage = language;
    CertificateInputs inputs = DemoClinic();
    if (passed) {
        // The flag and both sets of cells change together, so that the picture shows a certificate
        // that agrees with itself. The slice pictures stay in the inputs but are not printed, as a
        // passed run has one page.
        const CertificateInputs pass = Fixtures::PassedCalibration();
        inputs.calibrationPassed = true;
        inputs.measuredCells = pass.measuredCells;
        inputs.resultCells = pass.resultCells;
    }
    inputs.guestSession = guest;
    if (guest) inputs.loginUserName = Deployment().guestCredential;
    CertificateReport report;
    const QString path = render(report, inputs, name);
    const QString folder = qEnvironmentVariable("KPW_SCREENSHOT_DIR");
    const QStringList pictures =
        Poppler::PagePictures(path, 80, QDir(folder.isEmpty() ? dir_.path() : folder).filePath(name));
    // An empty list means that pdftoppm failed, so that case is caught here as well.
    QCOMPARE(pictures.size(), passed ? 1 : 2);
    for (const QString& file : pictures) {
        const QImage page(file);
        // 595 points x 80 / 72 is 661.1 and 842 x 80 / 72 is 935.6, hence 662 x 936. A picture
        // that could not be loaded has size 0 x 0 and stops here, before a pixel is read.
        QCOMPARE(page.size(), QSize(662, 936)); // A4 at 80 dots per inch, rounded up
        // This corner lies in the margin, so it must be bare paper.
        QCOMPARE(QColor(page.pixel(5, 5)), QColor(Qt::white));
        int inked = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                inked += qGray(page.pixel(x, y)) < 100 ? 1 : 0;
        // 2000 of the 619,632 pixels is about 0.3 percent, a low bar that a blank page still
        // fails.
        QVERIFY2(inked > 2000, qPrintable(u"%1 dark pixels"_s.arg(inked))); // text, frames, pictures
    }
}

void TestCertificateFill::aSimulatedRunIsMarkedOnEveryPage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<bool>("guest");
    QTest::addColumn<bool>("simulated");
    QTest::addColumn<int>("pages");
    QTest::addRow("passed, English") << u"English"_s << true << false << true << 1;
    QTest::addRow("failed, English") << u"English"_s << false << false << true << 2;
    QTest::addRow("failed, French") << u"French"_s << false << false << true << 2;
    QTest::addRow("guest, French") << u"French"_s << true << true << true << 1;
    // The rows without a simulated probe check the reverse: their pages must not carry the mark.
    QTest::addRow("another library, passed") << u"English"_s << true << false << false << 1;
    QTest::addRow("another library, failed, French") << u"French"_s << false << false << false << 2;
}

void TestCertificateFill::aSimulatedRunIsMarkedOnEveryPage() {
    QFETCH(QString, language);
    QFETCH(bool, passed);
    QFETCH(bool, guest);
    QFETCH(bool, simulated);
    QFETCH(int, pages);
    CurrentLanguage = language;
    CertificateInputs inputs = passed ? Fixtures::PassedCalibration() : Fixtures::FailedCalibration();
    inputs.guestSession = guest;
    inputs.simulatedProbe = simulated;
    CertificateReport report;
    const QString path =
        render(report, inputs, QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    QCOMPARE(Poppler::PageCount(path), pages);
    const QString mark = language == u"French"_s ? u"Sonde simulée : pas une calibration"_s
                                                 : u"Simulated probe: not a calibration"_s;
    // The blanks go from the expected mark as they do from the page text below, so that both sides
    // compare alike however the glyphs were split.
    const QString glyphs = QString(mark).remove(u' ');
    // Turned text comes back a glyph or a few per line: what a page says, without its blanks.
    const QStringList pageTexts = Poppler::RawText(path).split(u'\f');
    // Runs over the expected pages, not over the list, whose last entry is the empty one after the
    // final form feed.
    for (int page = 0; page < pages; ++page) {
        const QString text = pageTexts.value(page).remove(u' ').remove(u'\n');
        // Compares with the flag, so one line checks both that a simulated run shows the mark and
        // that another run does not.
        QVERIFY2(text.contains(glyphs) == simulated, qPrintable(u"page %1: %2"_s.arg(page + 1).arg(text)));
        // The other language's mark never shows either.
        QVERIFY(!text.contains(u"Simulatedprobe"_s) || language == u"English"_s);
    }
    // The watermark must remain beside the simulation mark. The text is the French one because the
    // only guest row is French; a guest row in English would need its own.
    if (guest) {
        QVERIFY(Poppler::RawText(path).remove(u' ').remove(u'\n').contains(u"Certificatnonvalide"_s));
    }
}

// The class with Q_OBJECT is declared in this source file and not in a header, so moc's output has
// to be included after it. Without that, the meta-object that Qt Test uses to find the slots is
// undefined.
QTEST_MAIN(TestCertificateFill)
#include "tst_certificate_fill.moc"
