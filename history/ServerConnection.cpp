#include "history/ServerConnection.h"

#include "common/LanguageTable.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QStringList>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace {

// A value in single quotes, for libpq's connection string: a backslash and a quote are escaped.
QString Quoted(const QString& value) {
    QString escaped = value;
    escaped.replace(u"\\"_s, u"\\\\"_s).replace(u"'"_s, u"\\'"_s);
    return u"'"_s + escaped + u"'"_s;
}

// libpq waits in whole seconds, and takes 1 as 2.
int TimeoutSeconds(int milliseconds) {
    return std::max(2, (milliseconds + 999) / 1000);
}

// Why the password file cannot serve, or empty. libpq itself would only skip such a file and then report a
// missing password, which names neither the file nor the cure.
QString PasswordFileProblem(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return TranslateText(u"the password file %1 cannot be read"_s).arg(path);
#if !defined(_WIN32)
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                              QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        return TranslateText(u"the password file %1 may be read by others; make it readable by its owner "
                             u"alone (chmod 600)"_s)
            .arg(path);
#endif
    return {};
}

} // namespace

std::optional<ServerLogin> ServerLogin::FromDeployment(const DeploymentSettings& settings) {
    // The reading of deployment.ini has checked the form already.
    static const QRegularExpression form(u"^postgresql://([^/]+)/(.+)$"_s);
    const QRegularExpressionMatch match = form.match(settings.historyServer);
    if (!match.hasMatch()) return std::nullopt;
    ServerLogin login;
    QString host = match.captured(1);
    static const QRegularExpression port(u":([0-9]{1,5})$"_s);
    if (const QRegularExpressionMatch p = port.match(host); p.hasMatch()) {
        login.port = p.captured(1).toInt();
        host.chop(p.capturedLength(0));
    }
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    login.host = host;
    login.database = match.captured(2);
    login.user = settings.historyUser;
    login.passwordFile = settings.historyPasswordFile;
    login.tls = settings.historyTls;
    login.caFile = settings.historyCaFile;
    login.connectTimeoutMs = settings.historyConnectTimeoutMs;
    return login;
}

QString ServerConnectOptions(const ServerLogin& login) {
    QStringList options{u"connect_timeout=%1"_s.arg(TimeoutSeconds(login.connectTimeoutMs)),
                        u"sslmode="_s + login.tls, u"application_name=kpw-history"_s,
                        // A server that vanishes without a word (a cable, a crash) is noticed in about a
                        // minute rather than when the operating system gives up.
                        u"keepalives=1"_s, u"keepalives_idle=20"_s, u"keepalives_interval=10"_s,
                        u"keepalives_count=3"_s};
    if (login.tls == u"verify-full"_s) options << u"sslrootcert="_s + Quoted(login.caFile);
    if (!login.passwordFile.isEmpty()) options << u"passfile="_s + Quoted(login.passwordFile);
    return options.join(u';');
}

bool OpenServerConnection(const ServerLogin& login, const QString& connectionName, QString& error) {
    const QString server = u"%1:%2/%3"_s.arg(login.host).arg(login.port).arg(login.database);
    const auto fail = [&](const QString& why) {
        error = TranslateText(u"The history server %1 cannot be reached: %2."_s).arg(server, why);
        return false;
    };
    if (!login.passwordFile.isEmpty()) {
        if (const QString problem = PasswordFileProblem(login.passwordFile); !problem.isEmpty())
            return fail(problem);
    }
    if (login.tls == u"verify-full"_s && !QFileInfo(login.caFile).isReadable())
        return fail(TranslateText(u"the CA file %1 cannot be read"_s).arg(login.caFile));
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, connectionName);
    if (!db.isValid())
        return fail(
            TranslateText(u"the program's PostgreSQL driver (Qt's QPSQL and libpq) is not installed"_s));
    db.setHostName(login.host);
    db.setPort(login.port);
    db.setDatabaseName(login.database);
    db.setUserName(login.user);
    db.setConnectOptions(ServerConnectOptions(login));
    if (db.open()) return true;
    return fail(db.lastError().text().trimmed());
}

bool LoadServerDriver() {
    static const bool loaded = [] {
        const QString name = u"kpw-server-driver"_s;
        const bool valid = QSqlDatabase::addDatabase(u"QPSQL"_s, name).isValid();
        QSqlDatabase::removeDatabase(name);
        return valid;
    }();
    return loaded;
}

QString ServerErrorText(const QSqlError& error) {
    QString text = error.text().trimmed();
    if (!text.isEmpty()) return text;
    return TranslateText(u"the connection to the history server was lost"_s);
}

// Lives in the link's thread; tells the link through its event queue, which drops the news once the link is
// gone.
class ServerLink::Worker : public QObject {
public:
    Worker(ServerLogin login, ServerLink* link)
        : login_(std::move(login))
        , link_(link)
        , connectionName_(u"kpw-server-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}
    ~Worker() override = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void closeConnection() {
        if (!QSqlDatabase::contains(connectionName_)) return;
        QSqlDatabase::database(connectionName_, false).close();
        QSqlDatabase::removeDatabase(connectionName_);
    }

    void connectToServer() {
        closeConnection();
        QString error;
        const bool ok = OpenServerConnection(login_, connectionName_, error);
        ServerLink* link = link_;
        QMetaObject::invokeMethod(
            link, [link, ok, error] { emit link->connected(ok, error); }, Qt::QueuedConnection);
    }

private:
    ServerLogin login_;
    ServerLink* link_;
    QString connectionName_;
};

ServerLink::ServerLink(ServerLogin login, QObject* parent)
    : QObject(parent)
    , worker_(new Worker(std::move(login), this)) {
    LoadServerDriver();
    worker_->moveToThread(&thread_);
    thread_.setObjectName(u"history server"_s);
    thread_.start();
}

ServerLink::~ServerLink() {
    // The worker closes its connection in its own thread, after what it is doing (a connection being made
    // ends within its time-out); with its thread ended it is deleted here.
    Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->closeConnection(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete worker_;
}

void ServerLink::connectNow() {
    Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->connectToServer(); }, Qt::QueuedConnection);
}
