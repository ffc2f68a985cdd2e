#include "webservice/TlsPolicy.h"

#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHostAddress>
#include <QSet>
#include <QSslCertificate>
#include <QSslError>

#include <algorithm>
#include <optional>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace NS_webservice {

namespace {

QList<QSslCertificate> ReadEnvironmentCertificates(const QString& file, const QString& folders) {
    QList<QSslCertificate> certificates;
    if (!file.isEmpty()) certificates += QSslCertificate::fromPath(file, QSsl::Pem);
    // OpenSSL's list separator: ':' (';' on Windows).
    for (const QString& dir : folders.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        const QDir d(dir);
        for (const QString& name : d.entryList(QDir::Files | QDir::Readable))
            certificates += QSslCertificate::fromPath(d.filePath(name), QSsl::Pem);
    }
    // A folder of hashed links names most certificates twice, and the bundle file holds them again.
    QList<QSslCertificate> distinct;
    QSet<QByteArray> seen;
    for (const QSslCertificate& certificate : std::as_const(certificates))
        if (!seen.contains(certificate.digest(QCryptographicHash::Sha256))) {
            seen.insert(certificate.digest(QCryptographicHash::Sha256));
            distinct.append(certificate);
        }
    return distinct;
}

// The files SSL_CERT_FILE and SSL_CERT_DIR name are the system's (often its whole store, hundreds of files):
// read once per process while the variables stay the same, not for every proxy.
QList<QSslCertificate> CertificatesFromEnvironment() {
    struct Read {
        QString file;
        QString folders;
        QList<QSslCertificate> certificates;
    };
    static std::optional<Read> last;
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    const QString folders = qEnvironmentVariable("SSL_CERT_DIR");
    if (!last || last->file != file || last->folders != folders)
        last = Read{file, folders, ReadEnvironmentCertificates(file, folders)};
    return last->certificates;
}

// One DER element: its tag, where its contents start and how long they are.
struct DerElement {
    quint8 tag = 0;
    qsizetype contentStart = 0;
    qsizetype contentLength = 0;
    qsizetype end() const { return contentStart + contentLength; }
};

std::optional<DerElement> ReadDer(const QByteArray& der, qsizetype at, qsizetype limit) {
    if (at + 2 > limit) return std::nullopt;
    DerElement element;
    element.tag = quint8(der[at]);
    if ((element.tag & 0x1f) == 0x1f) return std::nullopt; // a certificate uses no long-form tags
    const auto first = quint8(der[at + 1]);
    qsizetype pos = at + 2;
    qsizetype length = first;
    if (first & 0x80) {
        const int bytes = first & 0x7f;
        if (bytes == 0 || bytes > 4 || pos + bytes > limit) return std::nullopt;
        length = 0;
        for (int i = 0; i < bytes; ++i)
            length = (length << 8) | quint8(der[pos++]);
    }
    if (length > limit - pos) return std::nullopt;
    element.contentStart = pos;
    element.contentLength = length;
    return element;
}

#if defined(_WIN32)
// The peer's chain built by the system's chain engine with the added authorities in a store of their own:
// every signature and date checked, and the only fault allowed is that its root is not one the system
// trusts, provided that root is exactly one of the added authorities.
bool WindowsChainEndsAt(const QList<QSslCertificate>& peerChain, const QList<QSslCertificate>& added) {
    HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (!extra) return false;
    const auto addTo = [extra](const QSslCertificate& certificate) {
        const QByteArray der = certificate.toDer();
        CertAddEncodedCertificateToStore(extra, X509_ASN_ENCODING,
                                         reinterpret_cast<const BYTE*>(der.constData()), DWORD(der.size()),
                                         CERT_STORE_ADD_USE_EXISTING, nullptr);
    };
    for (qsizetype i = 1; i < peerChain.size(); ++i)
        addTo(peerChain[i]);
    for (const QSslCertificate& authority : added)
        addTo(authority);
    const QByteArray leafDer = peerChain.first().toDer();
    PCCERT_CONTEXT leaf = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(leafDer.constData()), DWORD(leafDer.size()));
    bool vouched = false;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof(para);
    if (leaf && CertGetCertificateChain(nullptr, leaf, nullptr, extra, &para, 0, nullptr, &chain) && chain &&
        chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
        const DWORD faults = chain->TrustStatus.dwErrorStatus & ~DWORD(CERT_TRUST_IS_UNTRUSTED_ROOT);
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
        PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
        const QByteArray rootDer(reinterpret_cast<const char*>(root->pbCertEncoded),
                                 qsizetype(root->cbCertEncoded));
        vouched =
            faults == 0 && std::any_of(added.cbegin(), added.cend(),
                                       [&rootDer](const QSslCertificate& a) { return a.toDer() == rootDer; });
    }
    if (chain) CertFreeCertificateChain(chain);
    if (leaf) CertFreeCertificateContext(leaf);
    CertCloseStore(extra, 0);
    return vouched;
}
#endif

} // namespace

QSslConfiguration ServiceTlsConfiguration(const DeploymentSettings& deployment) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Each call of a report may need a connection of its own: let the next one resume this session.
    config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
#if defined(_WIN32)
    // The Windows TLS layer verifies against the system's store whatever the configuration lists: the added
    // authorities are checked by AddedAuthorityVouches instead.
    Q_UNUSED(deployment)
    return config;
#else
    const QList<QSslCertificate> extra = AddedAuthorities(deployment);
    if (extra.isEmpty()) return config; // the system's, looked up as each handshake needs them
    // Adding authorities ends the lookup on demand: the system's are read whole then, once per process
    // (a few hundred milliseconds), not for every proxy.
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    config.setCaCertificates(system + extra);
    return config;
#endif
}

QList<QSslCertificate> AddedAuthorities(const DeploymentSettings& deployment) {
    QList<QSslCertificate> certificates = CertificatesFromEnvironment();
    if (!deployment.serviceCaCertificates.isEmpty())
        certificates += QSslCertificate::fromPath(deployment.serviceCaCertificates, QSsl::Pem);
    return certificates;
}

bool AddedAuthorityVouches(const QList<QSslError>& errors, const QList<QSslCertificate>& peerChain,
                           const QList<QSslCertificate>& added) {
#if defined(_WIN32)
    if (errors.isEmpty() || added.isEmpty() || peerChain.isEmpty()) return false;
    for (const QSslError& e : errors) {
        switch (e.error()) {
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
            break;
        default:
            return false;
        }
    }
    return WindowsChainEndsAt(peerChain, added);
#else
    Q_UNUSED(errors)
    Q_UNUSED(peerChain)
    Q_UNUSED(added)
    return false;
#endif
}

QByteArray PublicKeyDigest(const QSslCertificate& certificate) {
    // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber, signature,
    // issuer, validity, subject, subjectPublicKeyInfo, ... }, ... }
    const QByteArray der = certificate.toDer();
    const auto outer = ReadDer(der, 0, der.size());
    if (!outer || outer->tag != 0x30) return {};
    const auto tbs = ReadDer(der, outer->contentStart, outer->end());
    if (!tbs || tbs->tag != 0x30) return {};
    qsizetype at = tbs->contentStart;
    auto field = ReadDer(der, at, tbs->end());
    if (field && field->tag == 0xa0) { // the version
        at = field->end();
        field = ReadDer(der, at, tbs->end());
    }
    for (int skip = 0; skip < 5 && field; ++skip) { // serial, signature, issuer, validity, subject
        at = field->end();
        field = ReadDer(der, at, tbs->end());
    }
    if (!field || field->tag != 0x30) return {};
    return QCryptographicHash::hash(der.mid(at, field->end() - at), QCryptographicHash::Sha256);
}

TlsProblem ProblemOf(const QList<QSslError>& errors) {
    // The first fault an operator can act on decides: a wrong name before an untrusted one (an interception
    // shows both), an expired certificate before an untrusted chain.
    const auto has = [&errors](std::initializer_list<QSslError::SslError> kinds) {
        for (const QSslError& e : errors)
            for (QSslError::SslError kind : kinds)
                if (e.error() == kind) return true;
        return false;
    };
    if (has({QSslError::HostNameMismatch})) return TlsProblem::OtherName;
    if (has({QSslError::CertificateExpired, QSslError::CertificateNotYetValid})) return TlsProblem::Expired;
    if (has({QSslError::SelfSignedCertificate, QSslError::SelfSignedCertificateInChain,
             QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToGetIssuerCertificate,
             QSslError::UnableToVerifyFirstCertificate, QSslError::CertificateUntrusted,
             QSslError::CertificateRejected, QSslError::InvalidCaCertificate}))
        return TlsProblem::Untrusted;
    return errors.isEmpty() ? TlsProblem::NoAgreement : TlsProblem::Other;
}

QString TlsProblemText(TlsProblem problem) {
    switch (problem) {
    case TlsProblem::None:
        break;
    case TlsProblem::Expired:
        return TranslateText(
            u"the calibration service's identity could not be verified: the certificate has expired"_s);
    case TlsProblem::OtherName:
        return TranslateText(
            u"the calibration service's identity could not be verified: the certificate is for another name"_s);
    case TlsProblem::Untrusted:
        return TranslateText(
            u"the calibration service's identity could not be verified: the certificate is not trusted"_s);
    case TlsProblem::WrongKey:
        return TranslateText(
            u"the calibration service's identity could not be verified: its key is not the one this "
            u"installation expects"_s);
    case TlsProblem::NoAgreement:
        return TranslateText(
            u"the calibration service's identity could not be verified: no secure connection could be agreed "
            u"(the service may offer only TLS 1.0 or 1.1)"_s);
    case TlsProblem::Other:
        return TranslateText(
            u"the calibration service's identity could not be verified: the certificate is not valid"_s);
    }
    return {};
}

bool IsPlainHttpAcrossANetwork(const QUrl& endpoint) {
    if (endpoint.scheme().compare(u"http"_s, Qt::CaseInsensitive) != 0) return false;
    const QString host = endpoint.host();
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0) return false;
    const QHostAddress address(host);
    return address.isNull() || !address.isLoopback();
}

QString PlainHttpWarning() {
    return TranslateText(
        u"Warning: the calibration service is reached over plain HTTP, without TLS: the user name, the "
        u"calibration code and the results cross the network unprotected."_s);
}

QString TlsProblemSentence(TlsProblem problem) {
    QString clause = TlsProblemText(problem);
    if (clause.isEmpty()) return {};
    clause[0] = clause[0].toUpper();
    return clause + u'.';
}

QString TlsProblemMessage(TlsProblem problem) {
    return TlsProblemSentence(problem) + u' ' +
           TranslateText(
               u"Nothing was sent to it. Tell whoever looks after this installation of the program."_s);
}

} // namespace NS_webservice
