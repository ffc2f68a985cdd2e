/*
 * Prepares and tears down the surroundings of a calibration run and reads back what the run left
 * behind. The simulator and the reference service are started once; before each test their
 * failures and logs are reset, a new account is made, the outbox folder is removed and the process
 * moves into a temporary directory. Tests log in through the account kept here, then use the free
 * functions to turn grid cells, service logs, stored records and certificate files into plain
 * lists they can compare.
 */
#include "tests/main/CalibrationRunFixture.h"

#include "common/UserSettings.h"
#include "main/ConsoleUtilities.h"
#include "main/ResultsGrid.h"
#include "run/Waits.h"
#include "session/ConsoleSession.h"
#include "tests/widgets/WindowChild.h"
#include "webservice/ReportOutbox.h"

#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

QString Cell(const TFormMain& m, int row, int column) {
    return ResultsGridCell(Child<QTableWidget>(m, "StringGridCalibrationResults"), row, column).trimmed();
}

QStringList Operations(const QJsonArray& calls) {
    QStringList names;
    for (const auto& call : calls)
        names.append(call.toObject().value(u"operation"_s).toString());
    return names;
}

QList<qint64> ReportedVolumes(const TFormMain& m) {
    QList<qint64> volumes;
    if (const auto& record = m.session().record(); record && record->judged()) {
        for (qint64 v : record->reportedVolumes())
            volumes.append(v);
    }
    return volumes;
}

// Going through a variant takes a volume stored as a number or as a string of digits. A missing
// key gives 0, so the list has six entries in any case.
QList<qint64> CalibrationResults(const QJsonObject& record) {
    QList<qint64> volumes;
    for (int i = 0; i < 6; ++i)
        volumes.append(qint64(record.value(u"result%1"_s.arg(i)).toVariant().toLongLong()));
    return volumes;
}

// Children that are not widgets, such as layouts, are passed over, and a panel without child
// widgets counts as enabled. A disabled panel disables its children too, so it gives false as soon
// as it has one.
bool PanelEnabled(const QWidget* panel) {
    for (QObject* child : panel->children()) {
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isEnabled()) return false;
    }
    return true;
}

// The path is relative, so it follows the current directory that init() sets; a folder not yet
// created gives an empty list.
QStringList CertificateFiles() {
    return QDir(u"TessaronCalibrationCertificates"_s).entryList(QDir::Files);
}

void CalibrationRunFixture::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(Simulator::Load());
    service_ = std::make_unique<ReferenceService>();
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
    previousDir_ = QDir::currentPath();
}

void CalibrationRunFixture::init() {
    SetWaitDivisor(FastWaits);
    Simulator::FrameInterval(Simulator::FastFramesMs);
    Simulator::Scenario("pass");
    Simulator::ClearCallLog();
    service_->clearFailure();
    service_->clearReceived();
    account_ = service_->addAccount(u"clinic-%1"_s.arg(QDateTime::currentMSecsSinceEpoch()), 12345,
                                    {{u"facility"_s, u"Hôpital Nord"_s},
                                     {u"address"_s, u"1 Rue des Lilas"_s},
                                     {u"cityzip"_s, u"69000 Lyon"_s},
                                     {u"country"_s, u"France"_s},
                                     {u"email"_s, u"cal@nord.example"_s}});
    // Every test starts with an empty outbox (the data folder lives in the suite's home).
    QDir(ReportOutbox::inDataFolder(GetDataFolder(false)).folder()).removeRecursively();
    // Certificates go below the working directory.
    workingDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(workingDir_->path()));
}

// Leaves the temporary directory before the next init() replaces workingDir_, which deletes the
// old one.
void CalibrationRunFixture::cleanup() {
    SetWaitDivisor(1);
    Simulator::FrameInterval(0);
    QDir::setCurrent(previousDir_);
}

// "tavu" logs in with that word as name and code and with no serial number; another value of user
// selects the account made by init(), whatever the text is. The step is entered only after the
// probe was seen attached, so false means the panel was not opened.
bool CalibrationRunFixture::openCalibration(Console& console, const QString& user) {
    const QString name = user == u"tavu"_s ? user : account_.userName;
    const QString code = user == u"tavu"_s ? user : account_.code;
    const QString serial = user == u"tavu"_s ? QString() : QString::number(account_.serial);
    if (!console.logIn(name, serial, code) || !console.waitAttached()) return false;
    console.main->EnterStep(ConsoleStep::CalibrateOpen);
    return true;
}
