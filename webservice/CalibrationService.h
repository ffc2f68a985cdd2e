#pragma once

#include <QSharedPointer>
#include <QString>

#include <stdexcept>

namespace NS_webservice {

// Why a call produced no reply text.
enum class ServiceErrorKind {
    Transport, // connection refused, host not found, connection closed
    Tls,       // the service's identity could not be verified: nothing was sent
    Timeout,   // no connection or no complete reply within the time-out
    Http,      // an HTTP error status
    Fault,     // a SOAP fault; the message is its fault string
    Malformed  // the reply is not the expected SOAP envelope (or too large)
};

// Whether a failed request can have reached the service, which may then have acted on it. Only a request
// that was never sent can safely be sent again.
enum class RequestFate { NotSent, MaybeReceived };

// Why a TLS connection to the service was refused.
enum class TlsProblem {
    None,
    Expired,     // the certificate has expired or is not valid yet
    OtherName,   // the certificate is for another host name
    Untrusted,   // no trusted authority vouches for the certificate (self-signed, unknown CA)
    WrongKey,    // the certificate's key is not the one the deployment pins
    NoAgreement, // no secure connection could be agreed (only TLS 1.0/1.1, or no TLS at all)
    Other        // any other certificate fault
};

class ServiceError : public std::runtime_error {
public:
    ServiceError(ServiceErrorKind kind, const QString& message, RequestFate fate = RequestFate::MaybeReceived)
        : std::runtime_error(message.toStdString())
        , kind_(kind)
        , fate_(fate)
        , message_(message) {}
    // A refused TLS connection: nothing was sent. qtReason is the TLS layer's own account, for the details.
    ServiceError(TlsProblem problem, const QString& message, const QString& qtReason)
        : std::runtime_error(message.toStdString())
        , kind_(ServiceErrorKind::Tls)
        , fate_(RequestFate::NotSent)
        , message_(message)
        , tlsProblem_(problem)
        , qtReason_(qtReason) {}
    ServiceErrorKind kind() const { return kind_; }
    RequestFate requestFate() const { return fate_; }
    const QString& message() const { return message_; }
    TlsProblem tlsProblem() const { return tlsProblem_; }
    const QString& qtReason() const { return qtReason_; }

private:
    ServiceErrorKind kind_;
    RequestFate fate_;
    QString message_;
    TlsProblem tlsProblem_ = TlsProblem::None;
    QString qtReason_;
};

// The calibration service's port type. Each operation is one blocking call that returns the reply part
// "return" or throws ServiceError.
class CalibrationSoftwareWSPortType {
public:
    virtual ~CalibrationSoftwareWSPortType() = default;
    virtual QString login(const QString& username, const QString& password, qint64 probe_id) = 0;
    virtual QString calibration(const QString& username, qint64 probeID, qint64 result0, qint64 result1,
                                qint64 result2, qint64 result3, qint64 result4, qint64 result5) = 0;
    virtual QString setUsedcode(const QString& username, const QString& code) = 0;
    virtual QString getAddress(const QString& username) = 0;
    virtual QString getCityzip(const QString& username) = 0;
    virtual QString getFacility(const QString& username) = 0;
    virtual QString getCountry(const QString& username) = 0;
    virtual QString getEmail(const QString& username) = 0;
    virtual QString getFirmware(const QString& firmware) = 0;
};

using PortTypeReference = QSharedPointer<CalibrationSoftwareWSPortType>;

class HttpTransport;

// A proxy for the port type. useServiceDescription: address the service description ("?wsdl") instead of
// the endpoint; address: empty for the deployment's endpoint; transport: null to create one owned by the
// proxy.
PortTypeReference CreateServiceProxy(bool useServiceDescription, const QString& address,
                                     HttpTransport* transport);

} // namespace NS_webservice
