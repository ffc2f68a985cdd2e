#include "tests/pgserver/PostgresTestServer.h"

#include "tests/host/HostProgram.h"

#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>

using namespace Qt::Literals::StringLiterals;

namespace {

// A port nothing listens on now; the server takes it a moment later.
int FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

} // namespace

PostgresTestServer::~PostgresTestServer() {
    if (!folder_.isEmpty()) script(u"remove"_s, folder_, nullptr, nullptr);
}

QString PostgresTestServer::Unavailable() {
    if (!HostProgram::Available(u"bash"_s)) return u"bash cannot be run from here (no host bridge)"_s;
    return {};
}

bool PostgresTestServer::script(const QString& command, const QString& argument, QString* output,
                                QString* error) {
    const HostProgram::Result result =
        HostProgram::Run(u"bash"_s, {QStringLiteral(KPW_PG_SERVER_SCRIPT), command, argument}, {}, 60000);
    if (result.error.isEmpty() && result.finished && result.exitCode == 0) {
        if (output) *output = QString::fromUtf8(result.standardOutput);
        return true;
    }
    if (error)
        *error =
            u"pg_server.sh %1: %2%3"_s.arg(command, result.error, QString::fromUtf8(result.standardError));
    return false;
}

bool PostgresTestServer::create(QString* error) {
    port_ = FreePort();
    QString output;
    if (port_ == 0 || !script(u"create"_s, QString::number(port_), &output, error)) return false;
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() < 2) {
        if (error) *error = u"pg_server.sh create printed: "_s + output;
        return false;
    }
    folder_ = lines[0].trimmed();
    password_ = lines[1].trimmed();
    return true;
}

bool PostgresTestServer::start(QString* error) {
    return script(u"start"_s, folder_, nullptr, error);
}

bool PostgresTestServer::stop(QString* error) {
    return script(u"stop"_s, folder_, nullptr, error);
}

bool PostgresTestServer::kill(QString* error) {
    return script(u"kill"_s, folder_, nullptr, error);
}

// The server's folder is a Linux one; the Windows edition reaches it on the drive Wine maps to the root.
QString PostgresTestServer::caFile() const {
    return QStringLiteral(KPW_HOST_DRIVE) + folder_ + u"/ca.crt"_s;
}

QString PostgresTestServer::otherCaFile() const {
    return QStringLiteral(KPW_HOST_DRIVE) + folder_ + u"/other-ca.crt"_s;
}

QString PostgresTestServer::passwordLine() const {
    return u"127.0.0.1:%1:%2:%3:%4\n"_s.arg(port_).arg(Database(), User(), password_);
}
