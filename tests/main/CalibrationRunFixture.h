#pragma once

// What the calibration-run suites share: the real simulator, a reference service with a fresh account for
// every test, an empty outbox, and a working folder of the test's own for the certificates. A suite derives
// from the fixture; the fixture's initTestCase, init and cleanup run for it. The console's waits run ten
// times faster and the frames come 5 ms apart: these suites look at what a run leaves, not at the pace the
// operator sees it at.

#include "tests/main/ConsoleFixture.h"
#include "tests/service/ReferenceService.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QJsonObject;
class QWidget;

// Nothing listens there: a call is refused at once.
inline const QString DeadEndpoint = QStringLiteral("http://127.0.0.1:1/webservice.php");

// The text of a cell of the results grid.
QString Cell(const TFormMain& m, int row, int column);
// The operations of the service's call log, in order.
QStringList Operations(const QJsonArray& calls);
// The volumes reported for the last judged run, after the cross-slice rules; empty before one.
QList<qint64> ReportedVolumes(const TFormMain& m);
// The six volumes of a stored calibration record.
QList<qint64> CalibrationResults(const QJsonObject& record);
// Whether every direct child control of the panel is enabled.
bool PanelEnabled(const QWidget* panel);
// The certificate files written below the working folder.
QStringList CertificateFiles();

class CalibrationRunFixture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

protected:
    // Logs in against the service and opens the calibrate panel as the firmware check would.
    bool openCalibration(Console& console, const QString& user = QStringLiteral("clinic"));

    std::unique_ptr<ReferenceService> service_;
    ReferenceService::Account account_;
    std::unique_ptr<QTemporaryDir> workingDir_;
    QString previousDir_;
};
