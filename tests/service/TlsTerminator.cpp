/*
 * Makes test certificates with the openssl program and puts nginx in front of a plain HTTP backend
 * to serve https with one of them. TestCertificates writes its keys and certificates into a
 * temporary folder and hands out their paths; TlsTerminator copies the pair it is given into a
 * folder of its own, writes a configuration and starts nginx on a free port. Both constructors
 * report failure through error_ instead of throwing. The request counts are read back from nginx's
 * access log.
 */
#include "tests/service/TlsTerminator.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace {

// The base of the file names: Good has good.ext, good.key, good.csr and good.pem. The constructor
// and the path getters both go through here, so they agree on the names.
QString Name(TestCertificates::Server server) {
    switch (server) {
    case TestCertificates::Server::Good:
        return u"good"_s;
    case TestCertificates::Server::Expired:
        return u"expired"_s;
    case TestCertificates::Server::OtherName:
        return u"othername"_s;
    case TestCertificates::Server::SelfSigned:
        return u"selfsigned"_s;
    case TestCertificates::Server::UnknownCa:
        return u"unknownca"_s;
    }
    return {};
}

// Returns 0 if no port could be had. The probe closes on return, so that nginx can bind the port.
quint16 FreeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

} // namespace

// The CAs come first because their keys sign the server certificates. The first step that fails
// ends the work with error_ set, and later files are then missing, so isValid() has to be checked
// before any path is used.
TestCertificates::TestCertificates() {
    if (!HostProgram::Available(u"openssl"_s)) {
        error_ = u"openssl is not installed"_s;
        return;
    }
    if (!dir_.isValid()) {
        error_ = u"no temporary folder"_s;
        return;
    }
    const auto path = [this](const QString& name) { return dir_.filePath(name); };
    // Two CAs: the test's own, which the tests trust, and one that no one trusts.
    for (const QString& ca : {u"ca"_s, u"otherca"_s}) {
        // With -x509 the request signs itself, which makes a root certificate. -nodes leaves the
        // key unencrypted, so no step stops to ask for a passphrase.
        if (!openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"30"_s,
                      u"-subj"_s, u"/CN=Test calibration CA "_s + ca, u"-keyout"_s, path(ca + u".key"_s),
                      u"-out"_s, path(ca + u".pem"_s)}))
            return;
    }
    struct Made {
        Server server;
        QString names;
        QString issuer; // empty: self-signed
        bool backdated;
    };
    // Each row after the first departs from Good in one respect: its dates, its name or who signed
    // it. A refused connection can thus be put down to that one cause.
    const Made made[] = {
        {Server::Good, u"DNS:localhost,IP:127.0.0.1"_s, u"ca"_s, false},
        {Server::Expired, u"DNS:localhost,IP:127.0.0.1"_s, u"ca"_s, true},
        {Server::OtherName, u"DNS:calibration.other.example"_s, u"ca"_s, false},
        {Server::SelfSigned, u"DNS:localhost,IP:127.0.0.1"_s, QString(), false},
        {Server::UnknownCa, u"DNS:localhost,IP:127.0.0.1"_s, u"otherca"_s, false},
    };
    for (const Made& m : made) {
        const QString name = Name(m.server);
        QFile ext(path(name + u".ext"_s));
        if (!ext.open(QIODevice::WriteOnly)) {
            error_ = u"cannot write "_s + ext.fileName();
            return;
        }
        // Read when a CA signs the request: openssl x509 -req takes the extensions from this file,
        // and without it the certificate would carry no subjectAltName for a client to match. The
        // self-signed one gets its names through -addext instead.
        ext.write("subjectAltName=" + m.names.toLatin1() + "\nextendedKeyUsage=serverAuth\n");
        // Closing flushes the text to disk before openssl reads it.
        ext.close();
        const QString subject =
            m.server == Server::OtherName ? u"/CN=calibration.other.example"_s : u"/CN=localhost"_s;
        // No CA takes part, so one command makes both key and certificate, and no .csr is needed.
        if (m.issuer.isEmpty()) {
            if (!openssl({u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"30"_s,
                          u"-subj"_s, subject, u"-addext"_s, u"subjectAltName="_s + m.names, u"-keyout"_s,
                          path(name + u".key"_s), u"-out"_s, path(name + u".pem"_s)}))
                return;
            continue;
        }
        if (!openssl({u"req"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-subj"_s, subject, u"-keyout"_s,
                      path(name + u".key"_s), u"-out"_s, path(name + u".csr"_s)}))
            return;
        // The expired one is signed as of a day long past, valid for two days then.
        if (!openssl({u"x509"_s, u"-req"_s, u"-in"_s, path(name + u".csr"_s), u"-CA"_s,
                      path(m.issuer + u".pem"_s), u"-CAkey"_s, path(m.issuer + u".key"_s),
                      u"-CAcreateserial"_s, u"-days"_s, m.backdated ? u"2"_s : u"30"_s, u"-extfile"_s,
                      path(name + u".ext"_s), u"-out"_s, path(name + u".pem"_s)},
                     m.backdated))
            return;
    }
}

// A backdated call runs openssl under faketime, which shows it a clock set to noon on 1 January
// 2020. With -days 2 the certificate ends on 3 January 2020, long expired by the real clock. Only
// the signing needs this, as keys and requests carry no validity dates.
bool TestCertificates::openssl(const QStringList& arguments, bool backdated) {
    const HostProgram::Result r =
        backdated
            ? HostProgram::Run(u"faketime"_s, QStringList{u"2020-01-01 12:00:00"_s, u"openssl"_s} + arguments)
            : HostProgram::Run(u"openssl"_s, arguments);
    if (r.finished && r.exitCode == 0) return true;
    error_ =
        u"openssl "_s + arguments.join(u' ') + u": "_s + r.error + QString::fromLocal8Bit(r.standardError);
    return false;
}

// The other CA's certificate has no getter, so a test that trusts this file does not trust
// UnknownCa's issuer.
QString TestCertificates::caFile() const {
    return dir_.filePath(u"ca.pem"_s);
}

QString TestCertificates::certificateFile(Server server) const {
    return dir_.filePath(Name(server) + u".pem"_s);
}

QString TestCertificates::keyFile(Server server) const {
    return dir_.filePath(Name(server) + u".key"_s);
}

// Takes the public key out of the certificate as PEM, turns it into DER, hashes that and encodes
// the hash. The pin depends on the key alone, so a new certificate for the same key would keep it.
// Any failing step gives an empty string and leaves error_ as it was, so a caller should check for
// an empty pin.
QString TestCertificates::publicKeyPin(Server server) const {
    // openssl x509 -pubkey | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64
    const HostProgram::Result key = HostProgram::Run(
        u"openssl"_s, {u"x509"_s, u"-in"_s, certificateFile(server), u"-pubkey"_s, u"-noout"_s});
    if (!key.finished || key.exitCode != 0) return {};
    const QString pemFile = dir_.filePath(Name(server) + u".pub"_s);
    QFile pub(pemFile);
    if (!pub.open(QIODevice::WriteOnly)) return {};
    pub.write(key.standardOutput);
    // The key must be on disk before the next openssl run opens the file.
    pub.close();
    const QString derFile = dir_.filePath(Name(server) + u".pub.der"_s);
    const HostProgram::Result der =
        HostProgram::Run(u"openssl"_s, {u"pkey"_s, u"-pubin"_s, u"-in"_s, pemFile, u"-outform"_s, u"der"_s,
                                        u"-out"_s, derFile});
    if (!der.finished || der.exitCode != 0) return {};
    // -binary gives the 32 raw bytes of the hash, not hex text; in base64 they make 44 characters.
    const HostProgram::Result digest =
        HostProgram::Run(u"openssl"_s, {u"dgst"_s, u"-sha256"_s, u"-binary"_s, derFile});
    if (!digest.finished || digest.exitCode != 0) return {};
    return QString::fromLatin1(digest.standardOutput.toBase64());
}

// Returns only when nginx accepts connections or the start has failed. In the second case port_
// stays 0 and isRunning() is false.
TlsTerminator::TlsTerminator(quint16 backendPort, const QString& certificateFile, const QString& keyFile,
                             Protocols protocols) {
    if (!HostProgram::Available(u"nginx"_s)) {
        error_ = u"nginx is not installed"_s;
        return;
    }
    // The configuration names tmp as the folder for nginx's temporary files.
    if (!dir_.isValid() || !QDir(dir_.path()).mkpath(u"tmp"_s)) {
        error_ = u"no temporary folder"_s;
        return;
    }
    // Only file names in the configuration: nginx finds them in its prefix, the folder given with -p, which
    // works the same when the tests run under Wine and the folder has a Windows name.
    for (const auto& [from, to] :
         {std::pair{certificateFile, u"server.pem"_s}, std::pair{keyFile, u"server.key"_s}}) {
        // QFile::copy does not overwrite, so a file already there would make it fail.
        QFile::remove(dir_.filePath(to));
        if (!QFile::copy(from, dir_.filePath(to))) {
            error_ = u"cannot copy "_s + from;
            return;
        }
    }
    // OpenSSL 3 refuses TLS 1.0 and 1.1 at its default security level; SECLEVEL=0 lets the
    // handshake go through, so that it is the client which has to turn the old protocols down.
    const QByteArray tlsLines =
        protocols == Protocols::Modern
            ? QByteArray("ssl_protocols TLSv1.2 TLSv1.3;\n")
            : QByteArray("ssl_protocols TLSv1 TLSv1.1;\nssl_ciphers DEFAULT:@SECLEVEL=0;\n");
    // Another process may take the port before nginx binds it, so each attempt picks a new port
    // and writes the configuration afresh.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = FreeLoopbackPort();
        QFile conf(dir_.filePath(u"nginx.conf"_s));
        if (port == 0 || !conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error_ = u"no free port or no configuration file"_s;
            return;
        }
        // Without a daemon or a master process, nginx stays the very process that server_ started,
        // so isRunning() and stop() act on it directly. The log format is $request_length alone,
        // one number per line, which the two counters below rely on.
        conf.write("daemon off;\nmaster_process off;\nworker_processes 1;\npid nginx.pid;\n"
                   "error_log error.log info;\nevents { worker_connections 64; }\nhttp {\n"
                   "  log_format bytes '$request_length';\n  access_log access.log bytes;\n"
                   "  client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp;\n"
                   "  uwsgi_temp_path tmp; scgi_temp_path tmp;\n  keepalive_timeout 60s;\n"
                   "  server {\n    listen 127.0.0.1:" +
                   QByteArray::number(port) +
                   " ssl;\n    ssl_certificate server.pem;\n    ssl_certificate_key server.key;\n    " +
                   tlsLines + "    location / { proxy_pass http://127.0.0.1:" +
                   QByteArray::number(backendPort) + "; proxy_buffering off; }\n  }\n}\n");
        conf.close();
        const QString prefix = dir_.path() + u'/';
        // A program that cannot be launched would fail on any port, so this ends the attempts.
        if (!server_.start(u"nginx"_s,
                           {u"-p"_s, prefix, u"-c"_s, dir_.filePath(u"nginx.conf"_s), u"-e"_s,
                            dir_.filePath(u"error.log"_s)},
                           {}, dir_.filePath(u"nginx.out"_s), &error_))
            return;
        const QDeadlineTimer deadline(10000);
        // Ends early if nginx exits, as it does when it cannot bind the port.
        while (!deadline.hasExpired() && server_.isRunning()) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            // A bare TCP connection is enough: no handshake is made and no request sent.
            if (probe.waitForConnected(200)) {
                port_ = port;
                error_.clear();
                return;
            }
            QThread::msleep(20);
        }
        // Stopped before the next attempt, which would otherwise rewrite the configuration and
        // start a second nginx in the same folder.
        server_.stop();
        QFile log(dir_.filePath(u"error.log"_s));
        // Kept if this was the last attempt; a later one that succeeds clears it.
        error_ = u"nginx did not start: "_s +
                 (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString());
    }
}

// Stops nginx while the folder it writes its logs to still exists; dir_ removes that folder when
// the members are destroyed.
TlsTerminator::~TlsTerminator() {
    server_.stop();
}

QString TlsTerminator::endpointUrl(const QString& host) const {
    return u"https://%1:%2/webservice.php"_s.arg(host).arg(port_);
}

// Each request is one line in the log, so the newlines are the count. nginx writes the line when
// it has finished with a request, so one still in progress is not counted yet. A log that cannot
// be opened counts as 0.
int TlsTerminator::requestsReceived() const {
    QFile log(dir_.filePath(u"access.log"_s));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return int(log.readAll().count('\n'));
}

qint64 TlsTerminator::requestBytesReceived() const {
    QFile log(dir_.filePath(u"access.log"_s));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    qint64 bytes = 0;
    // A log of "812\n640\n" splits into 812, 640 and an empty piece, which converts to 0: the sum
    // is 1452.
    for (const QByteArray& line : log.readAll().split('\n'))
        bytes += line.trimmed().toLongLong();
    return bytes;
}
