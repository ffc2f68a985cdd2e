/*
 * Turns the results of one calibration into the texts, colours and pictures of a certificate
 * report that the caller owns. FillCertificate settles date, language and customer first, because
 * later texts depend on them, then writes object after object by name. Nearly every text goes
 * through SetReportMemo, which skips names the report lacks, and RemoveBlanks trims padded values
 * on the way. The test result comes last and decides whether slice pictures are set and which
 * pages print.
 */
#include "certificate/CertificateFill.h"

#include "certificate/CertificateReport.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

const QColor DefaultColour = Qt::black;
const QColor FailureColour = Qt::red;
// Built at run time during static initialisation, so FillCertificate must not be called from
// another file's static initialiser.
const QString CrLf = u"\r\n"_s;

// The text objects of the minimum and maximum limits, slice 1 to 6.
constexpr std::array<std::pair<const char16_t*, const char16_t*>, 6> LimitObjects = {{
    {u"Memo20", u"Memo21"},
    {u"Memo25", u"Memo26"},
    {u"Memo30", u"Memo31"},
    {u"Memo35", u"Memo36"},
    {u"Memo40", u"Memo41"},
    {u"Memo45", u"Memo46"},
}};

// The firmware line of the console's status strip ("Firmware version : 2.1    FPGA version : 3") is English
// in every language; on the certificate its two names are in the session's language, the numbers stay.
QString TranslatedFirmwareLine(const QString& line, const QString& language) {
    // The captures keep the colon, the number and the four separating spaces: for "Firmware
    // version : 2.1    FPGA version : 3" they are " : 2.1    " and " : 3", so only the two names
    // are replaced below.
    static const QRegularExpression pattern(u"^Firmware version( : .*    )FPGA version( : .*)$"_s);
    const QRegularExpressionMatch match = pattern.match(line);
    // A line of any other form, an empty one included, is printed as it came.
    if (!match.hasMatch()) return line;
    return TranslateTextIn(language, u"Firmware version"_s) + match.captured(1) +
           TranslateTextIn(language, u"FPGA version"_s) + match.captured(2);
}

} // namespace

QString RemoveBlanks(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (c != u'\r' && c != u'\n') result += c;
    // Only the padding goes: names and translated texts keep their inner spaces.
    qsizetype first = 0;
    qsizetype end = result.size();
    while (first < end && result.at(first) == u' ')
        ++first;
    // Stopping at first keeps the length below from going negative when everything is spaces.
    while (end > first && result.at(end - 1) == u' ')
        --end;
    return result.mid(first, end - first);
}

void SetReportMemo(CertificateReport& report, const QString& objectName, bool stripBlanks,
                   const QString& memoText, const QString& textPrefix, const QColor& fontColour) {
    if (!report.findText(objectName)) return;
    // Only memoText is stripped; a prefix such as "Test result: " keeps the space that parts it
    // from the value.
    report.setText(objectName, textPrefix + (stripBlanks ? RemoveBlanks(memoText) : memoText));
    report.setFontColour(objectName, fontColour);
}

void SetReportPicture(CertificateReport& report, const QString& objectName, const QImage& sourceBitmap) {
    report.setPicture(objectName, sourceBitmap);
}

// The report is not reset here: an object that is not written keeps the text it already holds.
// That is why some texts below are written even when they are empty.
void FillCertificate(CertificateReport& report, const CertificateInputs& in) {
    const MakerDetailsRecord& maker = Deployment().makerDetails;
    // A default-constructed QDate is invalid, so a caller that leaves today unset gets the system
    // date.
    const QDate today = in.today.isValid() ? in.today : QDate::currentDate();
    report.setReportDate(today);
    const QString& language = in.language.isEmpty() ? CurrentLanguage : in.language;
    report.setLanguage(language);
    auto inLanguage = [&](const QString& englishText) { return TranslateTextIn(language, englishText); };

    // A guest certificate always names the maker; a customer's one names only what the service told of the
    // customer: a field it did not give stays blank, never the maker's, which would read as the customer's.
    QString facility = maker.companyName;
    QString address = maker.streetLine + CrLf + maker.postcodeCityLine;
    QString country = maker.country;
    QString email = maker.salesEmail;
    if (!in.guestSession) {
        facility = in.customer.facility;
        QStringList addressLines;
        // Empty parts are left out before joining, so a customer with only a city gets one line
        // without a leading break, and one with neither gets an empty address.
        for (const QString& line : {in.customer.address, in.customer.cityZip})
            if (!line.isEmpty()) addressLines << line;
        address = addressLines.join(CrLf);
        country = in.customer.country;
        email = in.customer.email;
    }

    auto memo = [&](const QString& name, bool strip, const QString& text, const QString& prefix = QString()) {
        SetReportMemo(report, name, strip, text, prefix, DefaultColour);
    };
    const QString firmwareLine = TranslatedFirmwareLine(in.firmwareLine, language);
    memo(u"MemoProbeSerialNumber2"_s, false, in.mainSerialNumber,
         inLanguage(u"Probe Serial Number"_s) + u": "_s);
    memo(u"MemoProbeFirmware"_s, false, firmwareLine);
    memo(u"MemoProbeFirmware2"_s, false, firmwareLine);
    memo(u"MemoCalibrationDate"_s, false, today.toString(u"yyyy-MM-dd"_s),
         inLanguage(u"Calibration Date: "_s));
    memo(u"MemoSerialNumber"_s, false, u": "_s + in.loginSerialNumber, inLanguage(u"Probe Serial Number"_s));
    memo(u"MemoCalibrationCertificate"_s, false, inLanguage(u"Calibration Certificate"_s));
    memo(u"MemoUserInformation"_s, false, inLanguage(u"User Information"_s));
    memo(u"MemoCustomerInformation"_s, false, inLanguage(u"Customer Information"_s));
    memo(u"MemoFacility"_s, true, inLanguage(u"Facility"_s));
    memo(u"MemoCustomerHospitalName"_s, true, facility);
    memo(u"MemoAddress"_s, true, inLanguage(u"Address"_s));
    // Not stripped, because RemoveBlanks would delete the line break as well: "Street 1" above
    // "1234 Town" would print as "Street 11234 Town".
    memo(u"MemoCustomerHospitalAddress"_s, false, address);
    memo(u"MemoCountry"_s, true, inLanguage(u"Country"_s));
    memo(u"MemoCustomerHospitalCountry"_s, true, country);
    // Written for guests only; for a customer the object is left untouched, not cleared.
    if (in.guestSession) memo(u"MemoWatermark"_s, false, inLanguage(u"Not a valid certificate"_s));
    // Written in both cases: for a real probe the empty text clears whatever the two marks held.
    // The failure colour is why this bypasses the memo helper, which fixes the default one.
    for (const QString& mark : {u"MemoSimulated"_s, u"MemoSimulated2"_s}) {
        SetReportMemo(report, mark, false,
                      in.simulatedProbe ? inLanguage(u"Simulated probe: not a calibration"_s) : QString(),
                      QString(), FailureColour);
    }
    memo(u"MemoUserName"_s, true, inLanguage(u"Username"_s));
    memo(u"MemoUserUserName"_s, true, in.loginUserName);
    memo(u"MemoEmailAddress"_s, false, inLanguage(u"Email Address"_s));
    memo(u"MemoUserEmailAddress"_s, true, email);
    memo(u"MemoProbeSerialNumber"_s, false, inLanguage(u"Probe Serial Number"_s));
    memo(u"MemoUserProbeSerialNumberCalibrated"_s, true, in.loginSerialNumber);
    memo(u"MemoMeasuredVolume"_s, false, inLanguage(u"Measured Volume (ml)"_s));
    memo(u"MemoMinimumLimit"_s, false, inLanguage(u"Minimum Limit (ml)"_s));
    memo(u"MemoExpectedVolume"_s, false, inLanguage(u"Expected Volume (ml)"_s));
    memo(u"MemoMaximumLimit"_s, false, inLanguage(u"Maximum (ml)"_s));
    // The grid's verdicts are English until the first scan of a session has ended; the certificate speaks the
    // session's language whatever the grid held.
    for (int i = 0; i < 6; ++i) {
        const QString slice = QString::number(i + 1);
        // The cell is stripped before the lookup so that the language table is asked for the bare
        // word, without the grid's padding; the strip flag then trims the translated text too.
        memo(u"MemoMeasuredVolume"_s + slice, true, inLanguage(RemoveBlanks(in.measuredCells[size_t(i)])));
        memo(u"MemoResultVolume"_s + slice, true, inLanguage(RemoveBlanks(in.resultCells[size_t(i)])));
    }

    // Texts of the design that are the same for every certificate, in the session's language.
    memo(u"MemoSlice"_s, false, inLanguage(u"Slice#"_s));
    memo(u"MemoResult"_s, false, inLanguage(u"Result"_s));
    memo(u"Memo29"_s, false, inLanguage(u"Calibration Report"_s));
    memo(u"Memo34"_s, false, u"[Date]"_s, inLanguage(u"Calibration Date: "_s));
    // Here the bracketed fields are part of the text looked up, so a translation has to carry them
    // unchanged to keep the page numbers.
    for (const QString& footer : {u"Memo44"_s, u"Memo47"_s})
        memo(footer, false, inLanguage(u"Page [Page#] of [TotalPages#]"_s));
    // The date is inserted after the translation, so one table entry serves every date. A
    // certificate that is not re-created gets an empty text.
    memo(u"MemoRecreated"_s, false,
         in.recreatedOn.isValid()
             ? inLanguage(u"Re-created on %1"_s).arg(in.recreatedOn.toString(u"yyyy-MM-dd"_s))
             : QString());

    // A certificate prints the limits the slices were judged with, not the template's own.
    for (size_t i = 0; i < LimitObjects.size(); ++i) {
        // Index i is slice i + 1, lower limit first: slice 3 (i = 2) fills Memo30 and Memo31.
        memo(QString::fromUtf16(LimitObjects[i].first), false, QString::number(in.judgedLimits[i].first));
        memo(QString::fromUtf16(LimitObjects[i].second), false, QString::number(in.judgedLimits[i].second));
    }

    const QString resultPrefix = inLanguage(u"Test result"_s) + u": "_s;
    if (in.calibrationPassed) {
        SetReportMemo(report, u"MemoTestResult"_s, true, inLanguage(u"Passed"_s), resultPrefix,
                      DefaultColour);
        // No slice pictures are set after a pass, so the page is hidden.
        report.setPageVisible(u"Page2"_s, false);
    } else {
        SetReportMemo(report, u"MemoTestResult"_s, true, inLanguage(u"Failed"_s), resultPrefix,
                      FailureColour);
        // The pictures are in place before the pages are made visible; Picture1 takes element 0.
        for (int k = 0; k < 6; ++k)
            SetReportPicture(report, u"Picture"_s + QString::number(k + 1), in.sliceImages[size_t(k)]);
        report.setAllPagesVisible();
    }
}
