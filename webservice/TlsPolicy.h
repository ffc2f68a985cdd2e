#pragma once

#include "webservice/CalibrationService.h"

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

class QSslCertificate;
class QSslError;
struct DeploymentSettings;

namespace NS_webservice {

// How every https call verifies the service: TLS 1.2 or later, the peer's certificate checked against its
// host name and the trusted authorities, never switched off. The authorities are the system's, those of
// the files SSL_CERT_FILE and SSL_CERT_DIR name (as OpenSSL's own tools read them), and the deployment's
// Service/CaCertificates for this service only.
QSslConfiguration ServiceTlsConfiguration(const DeploymentSettings& deployment);
// The authorities added to the system's: those of SSL_CERT_FILE, SSL_CERT_DIR and Service/CaCertificates.
QList<QSslCertificate> AddedAuthorities(const DeploymentSettings& deployment);

// Whether the added authorities vouch for a peer whose verification failed only for want of a trusted issuer.
// The Windows TLS backend (schannel) verifies against the system's store alone and reports such a peer as
// untrusted: there the chain it presented is verified again by the system's chain engine with the added
// authorities as the only extra roots, every signature checked, and the chain must end at one of them. Any
// other fault (expired, another name) is never answered here. Elsewhere the backend uses the added
// authorities itself and this is always false.
bool AddedAuthorityVouches(const QList<QSslError>& errors, const QList<QSslCertificate>& peerChain,
                           const QList<QSslCertificate>& added);

// The SHA-256 of a certificate's DER SubjectPublicKeyInfo: what `openssl x509 -pubkey | openssl pkey -pubin
// -outform der | openssl dgst -sha256` prints. Read from the certificate's own bytes, so that every TLS
// backend gives the same. Empty when the certificate cannot be read.
QByteArray PublicKeyDigest(const QSslCertificate& certificate);

// The problem the operator is told of for a failed verification.
TlsProblem ProblemOf(const QList<QSslError>& errors);

// "the calibration service's identity could not be verified: the certificate has expired", in the current
// language.
QString TlsProblemText(TlsProblem problem);
// The same as a sentence of its own: "The calibration service's identity could not be verified: …."
QString TlsProblemSentence(TlsProblem problem);
// The operator's message when a call that stands alone (the login, the firmware query) was refused: the
// sentence, that nothing was sent, and whom to tell.
QString TlsProblemMessage(TlsProblem problem);

// True for a plain http endpoint on a host that is not this computer's loopback: the user, the code and the
// results would cross a network unprotected.
bool IsPlainHttpAcrossANetwork(const QUrl& endpoint);
// The console's warning line for it, in the current language.
QString PlainHttpWarning();

} // namespace NS_webservice
