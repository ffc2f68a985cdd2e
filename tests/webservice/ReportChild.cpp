// A console's report of a passed run, alone in a process of its own, so that a test can kill it while a
// call is on the wire, or fail one of its system calls: report_child <data folder> <service host> <endpoint>
// <user> <code> <serial>. What the operator would be told goes to the standard output.
#include "common/DeploymentSettings.h"
#include "main/ReportMessages.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportOutbox.h"

#include <QCoreApplication>
#include <QStringList>

#include <iostream>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 7) return 2;
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.serviceHost = args.at(2);
    deployment.serviceEndpoint = args.at(3);
    deployment.connectTimeoutMs = 5000;
    deployment.transferTimeoutMs = 60000; // the test ends the process long before
    SetDeployment(deployment);

    CalibrationReport report;
    report.runId = QUuid::createUuid();
    report.userName = args.at(4);
    report.code = args.at(5);
    report.probeSerial = args.at(6).toLongLong();
    report.volumes = {25, 50, 100, 250, 500, 1000};
    report.measuredAt = QDateTime::currentDateTimeUtc();
    report.setUsedcodeOwed = true;
    const NS_webservice::PortTypeReference service = NS_webservice::CreateServiceProxy(false, {}, nullptr);
    ReportOutbox outbox = ReportOutbox::inDataFolder(args.at(1));
    const NS_webservice::ScanReport result = NS_webservice::ReportAfterScan(service.get(), outbox, report);
    std::cout << ReportMessage(result).toStdString() << std::endl;
    return result.report.fate == NS_webservice::ReportFate::Delivered ? 0 : 1;
}
