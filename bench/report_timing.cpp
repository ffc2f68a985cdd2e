// A customer report's time through a network of a given round trip, against the reference service behind a
// TLS terminator (nginx) with a test CA: every report on a proxy of its own, as after a calibration, so that
// it pays one connection set-up. Printed beside the floor of one round trip per call plus that set-up.
// Run: build/bench/report_timing [round trip ms, 100] [reports, 5]; under Wine through
// tests/wine/wine_run.sh.
#include "common/DeploymentSettings.h"
#include "tests/service/DelayingProxy.h"
#include "tests/service/ReferenceService.h"
#include "tests/service/TlsTerminator.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportOutbox.h"
#include "webservice/TlsPolicy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

namespace {

// One TLS connection set up through the proxy, as the transport sets it up: its time, and the protocol.
std::pair<qint64, QString> ConnectionSetUp(quint16 port, const DeploymentSettings& deployment) {
    QSslSocket socket;
    socket.setSslConfiguration(ServiceTlsConfiguration(deployment));
    QEventLoop loop;
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    const QList<QSslCertificate> added = AddedAuthorities(deployment);
    QObject::connect(&socket, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
        if (AddedAuthorityVouches(errors, socket.peerCertificateChain(), added))
            socket.ignoreSslErrors(errors);
    });
    QElapsedTimer clock;
    clock.start();
    socket.connectToHostEncrypted(u"localhost"_s, port);
    loop.exec();
    const qint64 ms = clock.elapsed();
    const QSsl::SslProtocol protocol = socket.sessionProtocol();
    return {socket.isEncrypted() ? ms : -1, protocol == QSsl::TlsV1_3   ? u"TLS 1.3"_s
                                            : protocol == QSsl::TlsV1_2 ? u"TLS 1.2"_s
                                                                        : u"another protocol"_s};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int roundTripMs = args.size() > 1 ? args[1].toInt() : 100;
    const int reports = args.size() > 2 ? args[2].toInt() : 5;

    TestCertificates certificates;
    ReferenceService service;
    if (!certificates.isValid() || !service.isRunning()) {
        std::fprintf(stderr, "%s%s\n", qPrintable(certificates.errorString()),
                     qPrintable(service.errorString()));
        return 1;
    }
    TlsTerminator terminator(service.port(), certificates.certificateFile(TestCertificates::Server::Good),
                             certificates.keyFile(TestCertificates::Server::Good));
    DelayingProxy proxy(terminator.port(), roundTripMs);
    if (!terminator.isRunning() || !proxy.isListening()) {
        std::fprintf(stderr, "no terminator: %s\n", qPrintable(terminator.errorString()));
        return 1;
    }
    DeploymentSettings deployment = service.deployment(10000, 30000);
    deployment.serviceEndpoint = u"https://localhost:%1/webservice.php"_s.arg(proxy.port());
    deployment.serviceCaCertificates = certificates.caFile();
    SetDeployment(deployment);

    const auto [setUpMs, protocol] = ConnectionSetUp(proxy.port(), deployment);
    const int calls = 8; // setUsedcode, five customer queries, setUsedcode, calibration
    std::vector<qint64> times;
    int connections = 0;
    for (int i = 0; i < reports; ++i) {
        const ReferenceService::Account account =
            service.addAccount(u"timing-%1"_s.arg(i), 20000 + i, {{u"address"_s, u"1 Rue Longue"_s}});
        // As in the program, a report follows a login with the probe (not timed: the report has a proxy of
        // its own and sets up its own connection).
        if (CreateServiceProxy(false, {}, nullptr)->login(account.userName, account.code, account.serial) !=
            u"passed"_s) {
            std::fprintf(stderr, "the login was refused\n");
            return 1;
        }
        QTemporaryDir data;
        ReportOutbox outbox = ReportOutbox::inDataFolder(data.path());
        CalibrationReport report;
        report.runId = QUuid::createUuid();
        report.userName = account.userName;
        report.probeSerial = account.serial;
        report.volumes = {25, 50, 100, 250, 500, 1000};
        report.measuredAt = QDateTime::currentDateTimeUtc();
        report.setUsedcodeOwed = true;
        report.code = account.code;
        // The session's proxy, made at login; its connection has long been closed when a report goes.
        const PortTypeReference port = CreateServiceProxy(false, {}, nullptr);
        const int before = proxy.connections();
        QElapsedTimer clock;
        clock.start();
        const ScanReport scan = ReportAfterScan(port.get(), outbox, report);
        times.push_back(clock.elapsed());
        connections = proxy.connections() - before;
        if (scan.report.fate != ReportFate::Delivered) {
            for (const FailedCall& f : scan.report.failures)
                std::fprintf(stderr, "%s: %s\n", qPrintable(f.operation), qPrintable(f.message));
            std::fprintf(stderr, "report %d was not delivered\n", i);
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    const qint64 median = times[times.size() / 2];
    const qint64 floor = qint64(calls) * roundTripMs + setUpMs;
    std::printf("round trip %d ms, %s, connection set-up %lld ms\n", roundTripMs, qPrintable(protocol),
                static_cast<long long>(setUpMs));
    std::printf(
        "customer report (%d calls): median %lld ms of %d (fastest %lld, slowest %lld), %d connection(s)\n",
        calls, static_cast<long long>(median), reports, static_cast<long long>(times.front()),
        static_cast<long long>(times.back()), connections);
    std::printf("floor %lld ms (a round trip per call plus one set-up): %.2f x the floor\n",
                static_cast<long long>(floor), double(median) / double(floor));
    return 0;
}
