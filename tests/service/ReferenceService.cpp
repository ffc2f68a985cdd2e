#include "tests/service/ReferenceService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

QString ServiceDir() {
    return QStringLiteral(KPW_REFERENCE_SERVICE_DIR);
}

quint16 FreeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

bool Answers(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

ReferenceService::ReferenceService() {
    if (!HostProgram::Available(u"php"_s)) {
        error_ = u"php is not installed"_s;
        return;
    }
    if (!dir_.isValid()) {
        error_ = u"no temporary folder: "_s + dir_.errorString();
        return;
    }
    try {
        admin({u"calls"_s}); // creates the database before the first request
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        return;
    }
    // Another process may take the port between the probe and the start: try a few.
    for (int attempt = 0; attempt < 5 && !start(); ++attempt) {
    }
}

ReferenceService::~ReferenceService() {
    stop();
}

QMap<QString, QString> ReferenceService::environment() const {
    return {{u"KPW_SERVICE_DB"_s, dir_.filePath(u"service.sqlite"_s)}};
}

bool ReferenceService::start() {
    const quint16 port = FreeLoopbackPort();
    if (port == 0) {
        error_ = u"no free port"_s;
        return false;
    }
    if (!server_.start(u"php"_s,
                       {u"-S"_s, u"127.0.0.1:%1"_s.arg(port), u"-t"_s, ServiceDir(),
                        QDir(ServiceDir()).filePath(u"router.php"_s)},
                       environment(), dir_.filePath(u"server.log"_s), &error_))
        return false;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (!server_.isRunning()) {
            error_ = u"php -S ended at once (port %1 taken?)"_s.arg(port);
            return false;
        }
        if (Answers(port)) {
            port_ = port;
            error_.clear();
            return true;
        }
        QThread::msleep(20);
    }
    error_ = u"the service did not answer on port %1"_s.arg(port);
    stop();
    return false;
}

void ReferenceService::stop() {
    server_.stop();
    port_ = 0;
}

QString ReferenceService::host() const {
    return u"127.0.0.1:%1"_s.arg(port_);
}

QString ReferenceService::endpointUrl() const {
    return u"http://"_s + host() + u"/webservice.php"_s;
}

DeploymentSettings ReferenceService::deployment(int connectTimeoutMs, int transferTimeoutMs) const {
    DeploymentSettings s = DeploymentSettings::defaults();
    s.serviceHost = host();
    s.serviceEndpoint.clear();
    s.connectTimeoutMs = connectTimeoutMs;
    s.transferTimeoutMs = transferTimeoutMs;
    // A service for tests: it takes the runs of the probe simulator, which a clinic's would not.
    s.acceptSimulatedRuns = true;
    return s;
}

QJsonDocument ReferenceService::admin(const QStringList& arguments) {
    const HostProgram::Result tool = HostProgram::Run(
        u"php"_s, QStringList{QDir(ServiceDir()).filePath(u"admin.php"_s)} + arguments, environment());
    if (!tool.finished || tool.exitCode != 0) {
        throw std::runtime_error("admin " + arguments.join(u' ').toStdString() +
                                 " failed: " + (tool.error.toStdString() + tool.standardError.toStdString()));
    }
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(tool.standardOutput, &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("admin printed no JSON: " + error.errorString().toStdString());
    return doc;
}

ReferenceService::Account ReferenceService::addAccount(const QString& userName, qint64 serial,
                                                       const QMap<QString, QString>& customer) {
    QStringList args{u"add-account"_s, userName};
    for (auto it = customer.begin(); it != customer.end(); ++it)
        args << u"--"_s + it.key() << it.value();
    admin(args);
    addProbe(userName, serial);
    return {userName, serial, issueCode(userName)};
}

void ReferenceService::addProbe(const QString& userName, qint64 serial) {
    admin({u"add-probe"_s, userName, QString::number(serial)});
}

void ReferenceService::addCode(const QString& userName, const QString& code) {
    admin({u"add-code"_s, userName, code});
}

QString ReferenceService::issueCode(const QString& userName) {
    return admin({u"issue-code"_s, userName}).object().value(u"code"_s).toString();
}

void ReferenceService::markCodeUsed(const QString& userName, const QString& code) {
    admin({u"use-code"_s, userName, code});
}

void ReferenceService::setRequiredFirmware(const QString& version) {
    admin({u"set-firmware"_s, version});
}

void ReferenceService::setFailure(const QString& mode, const QString& operation, const QString& value) {
    QStringList args{u"fail"_s, mode};
    if (!operation.isEmpty()) args << u"--op"_s << operation;
    if (!value.isNull()) args << u"--value="_s + value;
    admin(args);
}

void ReferenceService::clearFailure() {
    admin({u"fail"_s, u"none"_s});
}

QJsonArray ReferenceService::receivedCalls() {
    return admin({u"calls"_s}).array();
}

QJsonArray ReferenceService::receivedCalibrations() {
    return admin({u"calibrations"_s}).array();
}

void ReferenceService::clearReceived() {
    admin({u"clear-received"_s});
}
