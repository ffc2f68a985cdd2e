#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// A program of the machine the tests run on: the reference service's php and the PDF tools. In the Linux
// edition a child process. Under Wine they stay Linux programs: the launcher (tests/wine/wine_run.sh) runs
// a bridge beside the test, which runs them and turns Windows paths in their arguments into Linux ones.
namespace HostProgram {

struct Result {
    bool finished = false; // ended by itself within the time allowed
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString error; // why it could not be run; empty when it ran
};

// True when the program can be run here.
bool Available(const QString& program);
Result Run(const QString& program, const QStringList& arguments,
           const QMap<QString, QString>& environment = {}, int timeoutMs = 30000);

} // namespace HostProgram

// A host program left running in the background (the reference service), ended by stop() or with the object.
class HostServer {
public:
    HostServer() = default;
    ~HostServer();
    HostServer(const HostServer&) = delete;
    HostServer& operator=(const HostServer&) = delete;

    // Both output streams are appended to logFile.
    bool start(const QString& program, const QStringList& arguments,
               const QMap<QString, QString>& environment, const QString& logFile, QString* error);
    bool isRunning();
    void stop();

private:
    struct Process;
    Process* process_ = nullptr;
};
