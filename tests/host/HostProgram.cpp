/*
 * Runs programs of the host machine for the tests, either to completion with their output
 * collected or as a server left in the background. Outside Windows builds they are child processes
 * driven through QProcess; in Windows builds each operation is one JSON request over TCP to a
 * bridge, whose address and token come from the environment. A HostServer holds at most one
 * Process record: the child itself in the first case, the bridge's id for it in the second.
 * start() first ends what ran before, and the destructor also goes through stop().
 */
#include "tests/host/HostProgram.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#if defined(_WIN32)
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#endif

using namespace Qt::Literals::StringLiterals;

#if !defined(_WIN32)

namespace {

// Lays the variables over the test's own environment: a name already there is replaced, the rest,
// such as PATH, stays.
QProcessEnvironment WithVariables(const QMap<QString, QString>& variables) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

} // namespace

namespace HostProgram {

bool Available(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

Result Run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment,
           int timeoutMs) {
    Result result;
    QProcess process;
    process.setProcessEnvironment(WithVariables(environment));
    process.start(program, arguments);
    // Starting has its own limit of 10 s, outside timeoutMs. On failure finished stays false and
    // exitCode -1.
    if (!process.waitForStarted(10000)) {
        result.error = program + u" did not start: "_s + process.errorString();
        return result;
    }
    // False after a time-out and also after a crash, so a caller tells neither apart from finished
    // alone.
    result.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!result.finished) {
        process.kill();
        // kill() does not wait; this gives the process time to end before its QProcess is
        // destroyed.
        process.waitForFinished(3000);
    }
    result.exitCode = result.finished ? process.exitCode() : -1;
    // Also read after a time-out, so the output written until then is not lost.
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

} // namespace HostProgram

struct HostServer::Process {
    QProcess process;
};

bool HostServer::start(const QString& program, const QStringList& arguments,
                       const QMap<QString, QString>& environment, const QString& logFile, QString* error) {
    stop();
    process_ = new Process;
    QProcess& p = process_->process;
    p.setProcessEnvironment(WithVariables(environment));
    // The output goes to a file, not a pipe, so the server depends on nobody reading it.
    p.setStandardOutputFile(logFile, QIODevice::Append);
    p.setStandardErrorFile(logFile, QIODevice::Append);
    // A program that is not found gives an empty path, which fails to start and ends in the error
    // below.
    p.start(QStandardPaths::findExecutable(program), arguments);
    if (p.waitForStarted(5000)) return true;
    // The text must be taken before stop() deletes the QProcess.
    if (error) *error = program + u" did not start: "_s + p.errorString();
    stop();
    return false;
}

bool HostServer::isRunning() {
    return process_ && process_->process.state() == QProcess::Running;
}

void HostServer::stop() {
    if (!process_) return;
    QProcess& p = process_->process;
    if (p.state() != QProcess::NotRunning) {
        // Asks politely first and kills after 3 s; in the worst case stop() takes about 6 s.
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }
    delete process_;
    process_ = nullptr;
}

#else

namespace {

QString BridgeAddress() {
    return qEnvironmentVariable("KPW_HOST_BRIDGE");
}

// One request, one reply; an object with "error" when the bridge is missing or refused the request.
QJsonObject Ask(QJsonObject request, int timeoutMs) {
    const QString address = BridgeAddress();
    const int colon = address.lastIndexOf(u':');
    if (colon < 0) return {{u"error"_s, u"no host bridge (KPW_HOST_BRIDGE is not set)"_s}};
    request.insert(u"token"_s, qEnvironmentVariable("KPW_HOST_BRIDGE_TOKEN"));
    QTcpSocket socket;
    socket.connectToHost(address.left(colon), address.mid(colon + 1).toUShort());
    if (!socket.waitForConnected(5000)) return {{u"error"_s, u"host bridge: "_s + socket.errorString()}};
    // Compact JSON contains no line break, so the newline marks the end of the request; the reply
    // ends the same way.
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    QByteArray reply;
    while (!reply.endsWith('\n')) {
        // timeoutMs limits each wait, not the whole reply.
        if (!socket.waitForReadyRead(timeoutMs)) {
            if (socket.bytesAvailable() == 0) return {{u"error"_s, u"host bridge: no reply"_s}};
        }
        reply += socket.readAll();
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    return document.isObject() ? document.object() : QJsonObject{{u"error"_s, u"host bridge: no JSON"_s}};
}

QJsonObject Command(const QString& op, const QString& program, const QStringList& arguments,
                    const QMap<QString, QString>& environment) {
    QJsonObject variables;
    for (auto it = environment.begin(); it != environment.end(); ++it)
        variables.insert(it.key(), it.value());
    // The program works in the test's folder, as a child process would.
    return {{u"op"_s, op},
            {u"directory"_s, QDir::currentPath()},
            {u"program"_s, program},
            {u"arguments"_s, QJsonArray::fromStringList(arguments)},
            {u"environment"_s, variables}};
}

} // namespace

namespace HostProgram {

bool Available(const QString&) {
    // Checks just that a bridge is configured; the program itself is not looked for.
    return !BridgeAddress().isEmpty();
}

Result Run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment,
           int timeoutMs) {
    QJsonObject request = Command(u"run"_s, program, arguments, environment);
    request.insert(u"timeoutMs"_s, timeoutMs);
    // The bridge itself gives up after timeoutMs; the extra time covers starting the program.
    const QJsonObject reply = Ask(request, timeoutMs + 10000);
    Result result;
    result.error = reply.value(u"error"_s).toString();
    if (!result.error.isEmpty()) return result;
    result.finished = reply.value(u"finished"_s).toBool();
    result.exitCode = reply.value(u"exitCode"_s).toInt(-1);
    // Output may be any bytes, which a JSON string cannot carry, hence Base64.
    result.standardOutput = QByteArray::fromBase64(reply.value(u"stdout"_s).toString().toLatin1());
    result.standardError = QByteArray::fromBase64(reply.value(u"stderr"_s).toString().toLatin1());
    return result;
}

} // namespace HostProgram

struct HostServer::Process {
    int id = -1;
};

bool HostServer::start(const QString& program, const QStringList& arguments,
                       const QMap<QString, QString>& environment, const QString& logFile, QString* error) {
    stop();
    QJsonObject request = Command(u"serve"_s, program, arguments, environment);
    request.insert(u"log"_s, logFile);
    const QJsonObject reply = Ask(request, 10000);
    // Without an id process_ stays null, so isRunning() is false and stop() does nothing.
    if (!reply.contains(u"id"_s)) {
        if (error) *error = program + u" did not start: "_s + reply.value(u"error"_s).toString();
        return false;
    }
    process_ = new Process{reply.value(u"id"_s).toInt()};
    return true;
}

bool HostServer::isRunning() {
    // An error reply has no "running" entry and therefore reads as false.
    return process_ &&
           Ask({{u"op"_s, u"running"_s}, {u"id"_s, process_->id}}, 5000).value(u"running"_s).toBool();
}

void HostServer::stop() {
    if (!process_) return;
    // The reply is ignored: the id is given up even when the bridge does not answer.
    Ask({{u"op"_s, u"stop"_s}, {u"id"_s, process_->id}}, 10000);
    delete process_;
    process_ = nullptr;
}

#endif

HostServer::~HostServer() {
    stop();
}
