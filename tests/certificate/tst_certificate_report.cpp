// The certificate layout and its painting, before any filling.
#include "certificate/CertificateReport.h"
#include "tests/certificate/CertificateFixtures.h"
#include "tests/certificate/PopplerReadBack.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

// Tests build their own CertificateReport, so a text or picture set in one cannot reach another.
// The temporary folder is the shared state, and the tests that print use different file names in
// it: design, two-pages and auto-width.
class TestCertificateReport : public QObject {
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the test functions, so none of them runs with a folder
    // that could not be made.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void lookupIsByExactNameAndKind_data();
    void lookupIsByExactNameAndKind();
    void writingAnAbsentNameChangesNothing();
    void designPrintsOnePageWithItsTexts();
    void shownSecondPageGivesPageOfTwoOnBoth();
    void autoWidthLineGrowsLeftKeepingItsRightEdge();
    void pictureKeepsItsProportionsCentredInItsBox_data();
    void pictureKeepsItsProportionsCentredInItsBox();
    void watermarkRunsDiagonallyDownFromLeftToRight();
    void watermarkIsLeftAlignedAndVerticallyCentredInItsBox_data();
    void watermarkIsLeftAlignedAndVerticallyCentredInItsBox();

private:
    QString pdfPath(const QString& name) const { return dir_.filePath(name + u".pdf"_s); }
    QTemporaryDir dir_;
};

// A row gives the expected answer of both finders for one name, so an object of one kind must also
// come back as null from the finder of the other kind. The last four rows expect null from both:
// names must match in case and blanks, and an empty name finds nothing.
void TestCertificateReport::lookupIsByExactNameAndKind_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isText");
    QTest::addColumn<bool>("isPicture");
    QTest::newRow("text on page 1") << u"MemoWatermark"_s << true << false;
    QTest::newRow("text on page 2") << u"Memo34"_s << true << false;
    QTest::newRow("picture on page 2") << u"Picture6"_s << false << true;
    QTest::newRow("header logo") << u"Picture7"_s << false << true;
    QTest::newRow("case differs") << u"memowatermark"_s << false << false;
    QTest::newRow("trailing blank") << u"Memo34 "_s << false << false;
    QTest::newRow("no such object") << u"Picture11"_s << false << false;
    QTest::newRow("empty") << QString() << false << false;
}

void TestCertificateReport::lookupIsByExactNameAndKind() {
    QFETCH(QString, name);
    QFETCH(bool, isText);
    QFETCH(bool, isPicture);
    CertificateReport report;
    QCOMPARE(report.findText(name) != nullptr, isText);
    QCOMPARE(report.findPicture(name) != nullptr, isPicture);
}

void TestCertificateReport::writingAnAbsentNameChangesNothing() {
    CertificateReport report;
    // The first two calls name objects that exist but are of the other kind, and the next two name
    // objects that do not exist. All four must be ignored without failing.
    report.setText(u"Picture1"_s, u"not a text object"_s);
    report.setPicture(u"Memo34"_s, Fixtures::SolidImage(4, 3, Qt::red));
    report.setText(u"NoSuchMemo"_s, u"x"_s);
    report.setPageVisible(u"Page3"_s, true);
    QVERIFY(report.findPicture(u"Picture1"_s)->image.isNull());
    // The stored text still holds the raw [Date] field; findText() gives the design's wording, not
    // the wording as painted.
    QCOMPARE(report.findText(u"Memo34"_s)->text, u"Calibration Date: [Date]"_s);
    QCOMPARE(report.printedPageCount(), 1);
}

void TestCertificateReport::designPrintsOnePageWithItsTexts() {
    CertificateReport report;
    // A new report starts with its second page hidden, which is why one page is expected below and
    // the footer counts "1 of 1".
    QVERIFY(!report.isPageVisible(u"Page2"_s));
    // A fixed date keeps the expected "Calibration Date: 2016-09-13" independent of the day the
    // test runs.
    report.setReportDate(QDate(2016, 9, 13));
    const QString path = pdfPath(u"design"_s);
    QVERIFY(Fixtures::WritePdf(report, path));
    QCOMPARE(Poppler::PageCount(path), 1);
    const QStringList lines = Poppler::SimplifiedLines(path);
    // The joined text serves the substring checks, while the separate lines let the limits row be
    // matched as one whole line.
    const QString text = lines.join(u'\n');
    for (const QString& expected : {u"Page 1 of 1"_s, u"Calibration Certificate"_s, u"Slice#"_s, u"Result"_s,
                                    u"Probe Serial Number: 12345"_s, u"Calibration Date: 2016-09-13"_s,
                                    u"Test Result :"_s, u"E-Mail Address"_s})
        QVERIFY2(text.contains(expected), qPrintable(expected));
    // The template's own limits, slice 2 "20 to 70" among them.
    QVERIFY2(lines.contains(u"2 50 0 20 70 -"_s), qPrintable(text));
    // This heading belongs to the second page, where the two-page test finds it, so its absence
    // shows that nothing of the hidden page was painted.
    QVERIFY(!text.contains(u"Calibration Report"_s));
}

// The total in the page line must count the visible pages before the first one is painted: page
// one already has to say "of 2".
void TestCertificateReport::shownSecondPageGivesPageOfTwoOnBoth() {
    CertificateReport report;
    report.setAllPagesVisible();
    const QString path = pdfPath(u"two-pages"_s);
    QVERIFY(Fixtures::WritePdf(report, path));
    QCOMPARE(Poppler::PageCount(path), 2);
    // Pages are divided by form feeds. A feed after the last page would add a third, empty piece,
    // so the size is checked as at least 2; that check also guards the two indexes below.
    const QStringList pages = Poppler::Text(path).split(u'\f');
    QVERIFY(pages.size() >= 2);
    QVERIFY(pages[0].contains(u"Page 1 of 2"_s));
    QVERIFY(pages[1].contains(u"Page 2 of 2"_s));
    QVERIFY(pages[1].contains(u"Calibration Report"_s));
    QVERIFY(pages[1].contains(u"ProbeFirmare"_s));
}

void TestCertificateReport::autoWidthLineGrowsLeftKeepingItsRightEdge() {
    CertificateReport report;
    // The first word has no blank in it and the last word is unique, so the box of one gives the
    // start of the line and the box of the other its end.
    report.setText(u"MemoSerialNumber"_s, u"Serialnumberline: 12345 and a much longer tail"_s);
    const QString path = pdfPath(u"auto-width"_s);
    QVERIFY(Fixtures::WritePdf(report, path));

    // pdftotext -bbox gives each word's box in points from the page's top-left corner.
    const QString html = Poppler::BboxHtml(path);
    // Returns the left and right edge of the first word with exactly this text, or -1 for both
    // when there is none. The word is escaped because it goes into a regular expression.
    auto wordBox = [&html](const QString& word) {
        const auto m =
            QRegularExpression(u"<word xMin=\"([\\d.]+)\" yMin=\"[\\d.]+\" xMax=\"([\\d.]+)\"[^>]*>"_s +
                               QRegularExpression::escape(word) + u"</word>"_s)
                .match(html);
        return m.hasMatch() ? std::pair{m.captured(1).toDouble(), m.captured(2).toDouble()}
                            : std::pair{-1.0, -1.0};
    };
    constexpr double PointsPerMm = 72.0 / 25.4;
    // The right margin edge lies 190.1 mm from the left of an A4 page, about 538.9 points.
    const double rightMarginEdge = (210.0 - 19.9) * PointsPerMm;
    const auto [lineLeft, lineRight] = wordBox(u"Serialnumberline:"_s);
    const auto [tailLeft, tailRight] = wordBox(u"tail"_s);
    QVERIFY2(tailRight > 0 && lineLeft > 0, qPrintable(html.left(2000)));
    // One line, ending within the text gap of the right margin, starting well left of the 50 mm design box.
    QVERIFY(tailRight <= rightMarginEdge);
    // With 2 mm being about 5.7 points, the last word must end between about 533.2 and 538.9
    // points.
    QVERIFY(tailRight > rightMarginEdge - 2 * PointsPerMm);
    QVERIFY(lineLeft < rightMarginEdge - 60 * PointsPerMm);
    Q_UNUSED(lineRight);
    Q_UNUSED(tailLeft);
}

// The image is scaled by the tighter side of the box and centred along the other. 400 x 100 pixels
// become 80 mm wide and 20 mm high; of the 60 mm height 40 are left over, so 20 mm stay blank
// above and 20 below.
void TestCertificateReport::pictureKeepsItsProportionsCentredInItsBox_data() {
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<QRectF>("expectedMm"); // within the printable area
    // Picture1's box is 80 x 60 mm at (0, 54.9).
    QTest::newRow("wider than 4:3") << QSize(400, 100) << QRectF(0, 54.9 + 20.0, 80.0, 20.0);
    // The height limits here: 60 mm high gives 15 mm wide, so the picture runs from 32.5 to 47.5
    // mm across the box.
    QTest::newRow("taller than 4:3") << QSize(100, 400) << QRectF(40.0 - 7.5, 54.9, 15.0, 60.0);
    QTest::newRow("exactly 4:3, enlarged") << QSize(40, 30) << QRectF(0, 54.9, 80.0, 60.0);
}

void TestCertificateReport::pictureKeepsItsProportionsCentredInItsBox() {
    QFETCH(QSize, imageSize);
    QFETCH(QRectF, expectedMm);
    CertificateReport report;
    // Picture1 is painted with page index 1, the second page, which is hidden in a new report.
    report.setAllPagesVisible();
    report.setPicture(u"Picture1"_s, Fixtures::SolidImage(imageSize.width(), imageSize.height(), Qt::blue));

    constexpr int PxPerMm = 4;
    // The image covers the printable area, 170.1 x 257 mm, so it measures 680 x 1028 pixels and
    // its origin matches that of the expected rectangles.
    QImage page(int(170.1 * PxPerMm), 257 * PxPerMm, QImage::Format_RGB32);
    // 4000 dots per metre makes the device's own resolution agree with the 4 pixels per mm used
    // when the pixels are read back.
    page.setDotsPerMeterX(PxPerMm * 1000);
    page.setDotsPerMeterY(PxPerMm * 1000);
    // A new QImage holds undefined pixels, so it must be filled before anything is painted or
    // tested.
    page.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&page);
        report.renderPage(painter, 1);
    }
    auto isBlue = [&page](double xMm, double yMm) {
        const QColor c = page.pixelColor(int(xMm * PxPerMm), int(yMm * PxPerMm));
        return c.blue() > 200 && c.red() < 60 && c.green() < 60;
    };
    const double inset = 1.0; // clear of the frame and of edge blending
    QVERIFY(isBlue(expectedMm.center().x(), expectedMm.center().y()));
    QVERIFY(isBlue(expectedMm.left() + inset, expectedMm.top() + inset));
    QVERIFY(isBlue(expectedMm.right() - inset, expectedMm.bottom() - inset));
    // A side is probed 1 mm outside the picture only where the box leaves a blank strip there. The
    // wide image is probed above, the tall one left and right, and the 4:3 one nowhere, since it
    // fills the box.
    if (expectedMm.top() > 54.9 + inset) QVERIFY(!isBlue(expectedMm.center().x(), expectedMm.top() - inset));
    if (expectedMm.left() > inset) QVERIFY(!isBlue(expectedMm.left() - inset, expectedMm.center().y()));
    if (expectedMm.right() < 80.0 - inset)
        QVERIFY(!isBlue(expectedMm.right() + inset, expectedMm.center().y()));
}

void TestCertificateReport::watermarkRunsDiagonallyDownFromLeftToRight() {
    CertificateReport report;
    report.setText(u"MemoWatermark"_s, u"Not a valid certificate"_s);
    constexpr int PxPerMm = 2;
    QImage page(int(170.1 * PxPerMm), 257 * PxPerMm, QImage::Format_RGB32);
    page.setDotsPerMeterX(PxPerMm * 1000);
    page.setDotsPerMeterY(PxPerMm * 1000);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        report.renderPage(painter, 0);
    }
    // The design's red marks the watermark's pixels; nothing else on the unfilled page is red.
    QPoint leftmost(page.width(), 0), rightmost(-1, 0);
    // The starting points lie outside the image on opposite sides, so the first red pixel replaces
    // both. On a tie in x the uppermost pixel stays, because rows are scanned from the top and the
    // comparisons are strict.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) {
                if (x < leftmost.x()) leftmost = {x, y};
                if (x > rightmost.x()) rightmost = {x, y};
            }
        }
    // Also fails when no red pixel was found, since rightmost is then still -1 and leftmost the
    // page width.
    QVERIFY(rightmost.x() > leftmost.x());
    const double dx = rightmost.x() - leftmost.x();
    // Image rows count downwards, so a positive dy means that the line falls towards the right.
    // The bounds below allow slopes of roughly 35 to 54 degrees.
    const double dy = rightmost.y() - leftmost.y();
    // About 45 degrees downwards, and spread over most of the box's diagonal.
    QVERIFY2(dy > 0.7 * dx && dy < 1.4 * dx, qPrintable(u"dx %1 dy %2"_s.arg(dx).arg(dy)));
    QVERIFY(dx > 80 * PxPerMm);
}

// The two wordings differ in length, so a line centred along the diagonal would start at a
// different place for each; a left-aligned one starts at the same edge.
void TestCertificateReport::watermarkIsLeftAlignedAndVerticallyCentredInItsBox_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("English") << u"Not a valid certificate"_s;
    QTest::newRow("French") << u"Certificat non valide"_s;
}

void TestCertificateReport::watermarkIsLeftAlignedAndVerticallyCentredInItsBox() {
    QFETCH(QString, text);
    CertificateReport report;
    report.setText(u"MemoWatermark"_s, text);
    constexpr int PxPerMm = 4;
    QImage page(int(170.1 * PxPerMm), 257 * PxPerMm, QImage::Format_RGB32);
    page.setDotsPerMeterX(PxPerMm * 1000);
    page.setDotsPerMeterY(PxPerMm * 1000);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        report.renderPage(painter, 0);
    }
    // The ink of the turned line, in mm; the box is 157.33 x 211.22 mm at (8, 39.44).
    QRectF ink;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // A red pixel adds a square of 0.25 mm. Uniting with a null QRectF gives the other
            // rectangle, so the first pixel sets the bounds without drawing in the origin.
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                ink |= QRectF(double(x) / PxPerMm, double(y) / PxPerMm, 1.0 / PxPerMm, 1.0 / PxPerMm);
        }
    QVERIFY(!ink.isEmpty());
    const QString where =
        u"ink from %1,%2 to %3,%4 mm"_s.arg(ink.left()).arg(ink.top()).arg(ink.right()).arg(ink.bottom());
    // Left-aligned: the line starts at the left edge of the box (its first glyph has blank below the
    // baseline there), not half-way along the diagonal.
    QVERIFY2(ink.left() >= 8.0 && ink.left() < 8.0 + 6.0, qPrintable(where));
    // Vertically centred in the box (glyph shapes and the line's blank above and below allow 3 mm).
    QVERIFY2(std::abs(ink.center().y() - (39.44 + 211.22 / 2)) < 3.0, qPrintable(where));
    // The centre check alone would accept a line that overshoots both ends equally, so both ends
    // must also lie inside the box, between 39.44 and 250.66 mm.
    QVERIFY2(ink.top() > 39.44 && ink.bottom() < 39.44 + 211.22, qPrintable(where));
}

// Painting text needs a GUI application object, which QTEST_MAIN creates when Qt Gui is linked.
QTEST_MAIN(TestCertificateReport)
#include "tst_certificate_report.moc"
