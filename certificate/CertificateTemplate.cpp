#include "certificate/CertificateTemplate.h"

#include "common/DeploymentSettings.h"

using namespace Qt::Literals::StringLiterals;
using namespace CertificateLayout;

namespace {

const QString CrLf = u"\r\n"_s;
constexpr Qt::Alignment Centred = Qt::AlignHCenter | Qt::AlignVCenter;
constexpr Qt::Alignment RightTop = Qt::AlignRight | Qt::AlignTop;
constexpr Qt::Alignment RightMiddle = Qt::AlignRight | Qt::AlignVCenter;

const ReportFont DefaultFont{};
const ReportFont TitleFont{u"Arial"_s, 14.25, true};
const ReportFont BoldFont{u"Arial"_s, 9.75, true};
const ReportFont FooterFont{u"Arial"_s, 9.75, false};
const ReportFont WatermarkFont{u"Arial"_s, 45.0, false};
const ReportFont SimulatedFont{u"Arial"_s, 30.0, true};

// The flags are positional and have to follow the order of the members in ReportAnchoring.
const ReportAnchoring RightAuto{true, true, false};
const ReportAnchoring RightOnly{true, false, false};
const ReportAnchoring BottomRight{true, false, true};

// Properties without a parameter keep the defaults of ReportText. A caller that needs another
// colour, angle or wrapping changes the returned object before adding it to the page, because the
// page stores a copy.
ReportText text(const QString& name, QRectF box, const QString& design, const ReportFont& font = DefaultFont,
                Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop, ReportAnchoring anchoring = {}) {
    ReportText t;
    t.name = name;
    t.box = box;
    t.text = design;
    t.font = font;
    t.alignment = alignment;
    t.anchoring = anchoring;
    return t;
}

// A cell with an empty design text still shows its frame, so the table keeps its grid before any
// values are set.
ReportText Cell(const QString& name, QRectF box, const QString& design) {
    ReportText t = text(name, box, design, DefaultFont, Centred);
    t.framed = true;
    return t;
}

ReportPicture PictureObject(const QString& name, QRectF box, ReportAnchoring anchoring = {}) {
    ReportPicture p;
    p.name = name;
    p.box = box;
    p.anchoring = anchoring;
    return p;
}

// Empty but on a run made with the probe simulator: its mark across the page, rising, so that it crosses the
// guest watermark rather than covering it. One per page, drawn over everything else.
ReportText SimulatedMark(const QString& name) {
    ReportText mark = text(name, {8.0, 39.44, 157.33, 211.22}, QString(), SimulatedFont,
                           Qt::AlignHCenter | Qt::AlignVCenter);
    mark.rotationDegrees = 45.0;
    mark.wordWrap = false;
    mark.expandsPlaceholders = false;
    return mark;
}

// The header is the same on both pages, under different object names.
void AddHeader(ReportPage& page, const QString& logo, const QString& address, const QString& title,
               const QString& titleText, const QString& bar) {
    // Read while the pages are being built: the address becomes part of the object's text, and a
    // report that already exists keeps it when the settings change.
    const MakerDetailsRecord& maker = Deployment().makerDetails;

    // The box starts 1 mm left of and above the origin of the printable area, so the logo reaches
    // slightly into the margins.
    ReportPicture logoPicture = PictureObject(logo, {-1.0, -1.0, 40.0, 11.0});
    logoPicture.smoothScaling = true;
    logoPicture.svgResource = u":/certificate/MakerLogo.svg"_s;
    page.objects.emplace_back(logoPicture);

    const QString addressLines =
        maker.streetLine + CrLf + maker.postcodeCityLine + CrLf + maker.country + CrLf + maker.phoneLine;
    page.objects.emplace_back(
        text(address, {0, 9.74, 40.0, 19.0}, addressLines, DefaultFont, Qt::AlignLeft | Qt::AlignVCenter));
    page.objects.emplace_back(text(title, {50.0, 10.0, 70.0, 10.0}, titleText, TitleFont, Centred));

    // Its proportions are given up so that the bar spans the full printable width whatever the
    // shape of the SVG.
    ReportPicture barPicture = PictureObject(bar, {0, 29.0, PrintableWidthMm, 4.0});
    barPicture.keepsAspectRatio = false;
    barPicture.smoothScaling = true;
    barPicture.svgResource = u":/certificate/HeaderBar.svg"_s;
    page.objects.emplace_back(barPicture);
}

// The anchoring moves the box to the bottom right corner of the printable area, so only its 50 by
// 5 mm size has an effect. The total counts visible pages: with one page shown the text reads
// "Page 1 of 1".
ReportText Footer(const QString& name) {
    return text(name, {120.10, 252.0, 50.0, 5.0}, u"Page [Page#] of [TotalPages#]"_s, FooterFont, RightMiddle,
                BottomRight);
}

ReportPage MakeCertificatePage() {
    ReportPage page;
    page.name = u"Page1"_s;
    page.visible = true;
    auto& o = page.objects;

    AddHeader(page, u"Picture7"_s, u"Memo2"_s, u"MemoCalibrationCertificate"_s, u"Calibration Certificate"_s,
              u"Picture8"_s);

    o.emplace_back(
        text(u"MemoProbeFirmware"_s, {65.0, 35.0, 105.22, 6.67}, u"Probe Firmware"_s, BoldFont, RightTop));
    o.emplace_back(text(u"MemoSerialNumber"_s, {120.1, 45.0, 50.0, 5.0}, u"Probe Serial Number: 12345"_s,
                        BoldFont, RightMiddle, RightAuto));
    o.emplace_back(text(u"MemoCalibrationDate"_s, {120.1, 55.0, 50.0, 5.0}, u"Calibration Date: [Date]"_s,
                        BoldFont, RightMiddle, RightAuto));
    o.emplace_back(text(u"MemoCustomerInformation"_s, {0, 60.0, PrintableWidthMm, 10.0},
                        u"Customer Information"_s, BoldFont, Centred));

    // Customer and user blocks: three columns, a heading row of 10 mm over a value row of 20 mm.
    struct BlockCell {
        const char16_t* name;
        const char16_t* design;
    };
    const double columnX[3] = {0, 50.0, 120.0};
    const double columnW[3] = {50.0, 70.0, 50.0};
    auto addRow = [&](double y, double height, const BlockCell(&cells)[3]) {
        for (int c = 0; c < 3; ++c)
            o.emplace_back(Cell(QString::fromUtf16(cells[c].name), {columnX[c], y, columnW[c], height},
                                QString::fromUtf16(cells[c].design)));
    };
    addRow(70.0, 10.0,
           {{u"MemoFacility", u"Facility"}, {u"MemoAddress", u"Address"}, {u"MemoCountry", u"Country"}});
    addRow(80.0, 20.0,
           {{u"MemoCustomerHospitalName", u""},
            {u"MemoCustomerHospitalAddress", u""},
            {u"MemoCustomerHospitalCountry", u""}});

    o.emplace_back(text(u"MemoUserInformation"_s, {0, 110.0, PrintableWidthMm, 10.0}, u"User Information"_s,
                        BoldFont, Centred));
    addRow(120.0, 10.0,
           {{u"MemoUserName", u"User Name"},
            {u"MemoEmailAddress", u"E-Mail Address"},
            {u"MemoProbeSerialNumber", u"Probe Serial Number Calibrated"}});
    addRow(130.0, 20.0,
           {{u"MemoUserUserName", u""},
            {u"MemoUserEmailAddress", u""},
            {u"MemoUserProbeSerialNumberCalibrated", u""}});
    for (auto& object : o)
        if (auto* t = std::get_if<ReportText>(&object); t && t->name == u"MemoEmailAddress"_s)
            t->allowsHtml = true;

    o.emplace_back(text(u"MemoTestResult"_s, {0, 160.0, PrintableWidthMm, 10.0}, u"Test Result : "_s,
                        BoldFont, Centred));

    // Results table: six columns, 10 mm rows from y 170.
    const double tableX[6] = {0, 20.0, 50.0, 80.0, 110.0, 140.0};
    const double tableW[6] = {20.0, 30.0, 30.0, 30.0, 30.0, 30.0};
    auto tableCell = [&](int column, double y, const QString& name, const QString& design) {
        o.emplace_back(Cell(name, {tableX[column], y, tableW[column], 10.0}, design));
    };
    tableCell(0, 170.0, u"MemoSlice"_s, u"Slice#"_s);
    tableCell(1, 170.0, u"MemoExpectedVolume"_s, u"Expected Volume"_s + CrLf + u"(in ml)"_s);
    tableCell(2, 170.0, u"MemoMeasuredVolume"_s, u"Measured Volume"_s + CrLf + u"(in ml)"_s);
    tableCell(3, 170.0, u"MemoMinimumLimit"_s, u"Minimum Limit"_s + CrLf + u"(in ml)"_s);
    tableCell(4, 170.0, u"MemoMaximumLimit"_s, u"Maximum Limit"_s + CrLf + u"(in ml)"_s);
    tableCell(5, 170.0, u"MemoResult"_s, u"Result"_s);

    struct SliceRow {
        const char16_t* numberName;
        const char16_t* expectedName;
        const char16_t* expected;
        const char16_t* minimumName;
        const char16_t* minimum;
        const char16_t* maximumName;
        const char16_t* maximum;
    };
    // The template's own limit texts; the certificate routine overwrites them with the limits applied.
    static const SliceRow rows[6] = {
        {u"Memo6", u"Memo7", u"25", u"Memo20", u"5", u"Memo21", u"45"},
        {u"Memo22", u"Memo23", u"50", u"Memo25", u"20", u"Memo26", u"70"},
        {u"Memo27", u"Memo28", u"100", u"Memo30", u"80", u"Memo31", u"120"},
        {u"Memo32", u"Memo33", u"250", u"Memo35", u"225", u"Memo36", u"275"},
        {u"Memo37", u"Memo38", u"500", u"Memo40", u"450", u"Memo41", u"550"},
        {u"Memo42", u"Memo43", u"1000", u"Memo45", u"900", u"Memo46", u"1100"},
    };
    for (int i = 0; i < 6; ++i) {
        const SliceRow& r = rows[i];
        const double y = 180.0 + 10.0 * i;
        const QString slice = QString::number(i + 1);
        tableCell(0, y, QString::fromUtf16(r.numberName), slice);
        tableCell(1, y, QString::fromUtf16(r.expectedName), QString::fromUtf16(r.expected));
        tableCell(2, y, u"MemoMeasuredVolume"_s + slice, u"0"_s);
        tableCell(3, y, QString::fromUtf16(r.minimumName), QString::fromUtf16(r.minimum));
        tableCell(4, y, QString::fromUtf16(r.maximumName), QString::fromUtf16(r.maximum));
        tableCell(5, y, u"MemoResultVolume"_s + slice, u"-"_s);
    }

    o.emplace_back(Footer(u"Memo44"_s));
    // Empty but on a certificate made again from the history, where it says when.
    o.emplace_back(text(u"MemoRecreated"_s, {0.0, 252.0, 110.0, 5.0}, QString(), FooterFont,
                        Qt::AlignLeft | Qt::AlignVCenter));

    // Drawn last, over everything else.
    ReportText watermark = text(u"MemoWatermark"_s, {8.0, 39.44, 157.33, 211.22}, QString(), WatermarkFont,
                                Qt::AlignLeft | Qt::AlignVCenter);
    watermark.colour = Qt::red;
    watermark.rotationDegrees = -45.0;
    watermark.wordWrap = false;
    watermark.expandsPlaceholders = false;
    o.emplace_back(watermark);
    o.emplace_back(SimulatedMark(u"MemoSimulated"_s));
    return page;
}

ReportPage MakeReportPage() {
    ReportPage page;
    page.name = u"Page2"_s;
    page.visible = false;
    auto& o = page.objects;

    AddHeader(page, u"Picture9"_s, u"Memo24"_s, u"Memo29"_s, u"Calibration Report"_s, u"Picture10"_s);

    o.emplace_back(
        text(u"MemoProbeFirmware2"_s, {86.78, 33.78, 83.22, 5.56}, u"ProbeFirmare"_s, BoldFont, RightTop));
    o.emplace_back(text(u"MemoProbeSerialNumber2"_s, {120.1, 41.0, 50.0, 5.0},
                        u"Probe Serial Number: 12345"_s, BoldFont, RightMiddle, RightAuto));
    o.emplace_back(text(u"Memo34"_s, {120.1, 48.0, 50.0, 5.0}, u"Calibration Date: [Date]"_s, BoldFont,
                        RightMiddle, RightAuto));

    // Three rows of two slice images, odd slices on the left.
    const double rowY[3] = {54.90, 119.85, 185.06};
    for (int k = 0; k < 6; ++k) {
        const bool right = k % 2 == 1;
        ReportPicture p = PictureObject(u"Picture"_s + QString::number(k + 1),
                                        {right ? 90.10 : 0.0, rowY[k / 2], 80.0, 60.0},
                                        right ? RightOnly : ReportAnchoring{});
        p.framed = true;
        p.centred = true;
        o.emplace_back(p);
    }

    o.emplace_back(Footer(u"Memo47"_s));
    o.emplace_back(SimulatedMark(u"MemoSimulated2"_s));
    return page;
}

} // namespace

// Each call builds new objects, so changes made in one report don't reach another. The order of
// the pages here is also the order of printing and of the search by name.
std::vector<ReportPage> CertificateTemplatePages() {
    std::vector<ReportPage> pages;
    pages.push_back(MakeCertificatePage());
    pages.push_back(MakeReportPage());
    return pages;
}
