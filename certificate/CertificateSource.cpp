#include "certificate/CertificateSource.h"

using namespace Qt::Literals::StringLiterals;

std::pair<QString, QString> CertificateCellTexts(CertificateCell cell, int32_t reportedVolume) {
    switch (cell) {
    case CertificateCell::Unjudged:
        // What the console's grid shows before the first scan of a session has ended.
        return {u"0"_s, u"Passed"_s};
    case CertificateCell::Passed:
        return {QString::number(reportedVolume), u"Passed"_s};
    case CertificateCell::AirDetected:
        return {u"Air detected"_s, u"Failed"_s};
    case CertificateCell::OutOfRange:
        return {u"Out of range"_s, u"Failed"_s};
    }
    return {};
}

CertificateInputs AssembleCertificateInputs(const CertificateSource& source) {
    CertificateInputs in;
    in.calibrationPassed = source.passed;
    in.guestSession = source.guest;
    in.simulatedProbe = source.simulatedProbe;
    in.loginUserName = source.userName;
    in.loginSerialNumber = source.probeSerial;
    in.mainSerialNumber = source.probeSerial;
    in.firmwareLine = source.firmwareLine;
    for (size_t i = 0; i < source.slices.size(); ++i) {
        const CertificateSlice& slice = source.slices[i];
        std::tie(in.measuredCells[i], in.resultCells[i]) =
            CertificateCellTexts(slice.cell, slice.reportedVolume);
        in.judgedLimits[i] = {slice.lowerLimit, slice.upperLimit};
        in.sliceImages[i] = slice.markedPicture;
    }
    in.customer = source.customer;
    in.today = source.today;
    in.recreatedOn = source.recreatedOn;
    in.language = source.language;
    return in;
}
