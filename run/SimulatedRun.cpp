/*
 * Builds the operator's texts for the end of a run from its record, looking each one up in the
 * current language.
 */
#include "run/SimulatedRun.h"

#include "common/LanguageTable.h"
#include "session/CalibrationRecord.h"

using namespace Qt::Literals::StringLiterals;

QString FinishedLine(const CalibrationRecord& record) {
    return record.simulatedProbe ? TranslateText(u"Finished. Simulated probe: not a calibration"_s)
                                 : TranslateText(u"Calibration Finished!"_s);
}

// The text is translated with %1 still in it and the name is filled in afterwards, so the lookup
// key is the same for every library.
QString NotReportedMessage(const CalibrationRecord& record) {
    return TranslateText(u"This run was made with the probe simulator %1: it measured no probe and is not a "
                         u"calibration. It was not reported to the calibration service, and the calibration "
                         u"code was not used. To calibrate the probe, use the probe's own library."_s)
        .arg(record.probeLibraryName);
}

QString NotReportedDetails(const CalibrationRecord& record) {
    // Both values go into one arg() call, so a percent sequence inside the library name is not
    // taken for the second placeholder.
    return TranslateText(u"Probe library: %1 (SHA-256 %2). Runs made with the simulator are reported only to "
                         u"a service for tests, which deployment.ini names with "
                         u"Service/AcceptSimulatedRuns=true."_s)
        .arg(record.probeLibraryName, record.probeLibrarySha256);
}
