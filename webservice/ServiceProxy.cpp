/*
 * Sends each operation of the service as one SOAP request and hands back the text of its reply.
 * The named methods only pack their arguments into a list; `call` checks it against the contract,
 * posts the envelope and sorts the answer into a result, a fault or an HTTP error.
 * `CreateServiceProxy` settles address and transport and resolves the endpoint once, before a
 * proxy exists, so every call posts to that same endpoint.
 */
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "webservice/CalibrationService.h"
#include "webservice/HttpTransport.h"
#include "webservice/ServiceContract.h"
#include "webservice/SoapEnvelope.h"
#include "webservice/SoapPortType.h"
#include "webservice/TlsPolicy.h"

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace NS_webservice {

// Calls go through `transport_`; `owned_` only keeps alive a transport made for this proxy. When
// it is null the transport is the caller's and must outlive the proxy.
SoapPortType::SoapPortType(HttpTransport* transport, std::unique_ptr<HttpTransport> owned,
                           QString targetNamespace, QUrl endpoint)
    : transport_(transport)
    , owned_(std::move(owned))
    , targetNamespace_(std::move(targetNamespace))
    , endpoint_(std::move(endpoint)) {}

SoapPortType::~SoapPortType() = default;

// The arguments must match the operation's parts in number, order and type. A mismatch throws
// std::invalid_argument while the envelope is written, so nothing has been sent by then.
QString SoapPortType::call(const QString& operationName, const QList<QVariant>& args) {
    const OperationSpec* operation = FindOperation(operationName);
    if (!operation) throw std::invalid_argument("no such operation: " + operationName.toStdString());
    const QByteArray envelope = WriteRequestEnvelope(targetNamespace_, *operation, args);
    const HttpReply reply = transport_->post(endpoint_, SoapAction(targetNamespace_, *operation), envelope);

    // Only 200 yields a result; another success status such as 202 ends as an HTTP error below.
    if (reply.status == 200) return ReadReplyEnvelope(reply.body, *operation, reply.contentType);
    if (reply.status == 500) {
        // SOAP 1.1 carries faults with status 500; a 500 without a fault is an HTTP error.
        try {
            // Run only for the fault it may throw: the text of a normal reply is dropped, and the
            // 500 is still reported as an HTTP error.
            ReadReplyEnvelope(reply.body, *operation, reply.contentType);
        } catch (const ServiceError& e) {
            if (e.kind() == ServiceErrorKind::Fault) throw;
        }
    }
    throw ServiceError(ServiceErrorKind::Http,
                       TranslateText(u"the service answered HTTP %1"_s).arg(reply.status));
}

QString SoapPortType::login(const QString& username, const QString& password, qint64 probe_id) {
    return call(u"login"_s, {username, password, probe_id});
}

QString SoapPortType::calibration(const QString& username, qint64 probeID, qint64 result0, qint64 result1,
                                  qint64 result2, qint64 result3, qint64 result4, qint64 result5) {
    // The six results share one type, so the part check cannot notice two of them swapped; their
    // order here is the wire order.
    return call(u"calibration"_s, {username, probeID, result0, result1, result2, result3, result4, result5});
}

QString SoapPortType::setUsedcode(const QString& username, const QString& code) {
    return call(u"setUsedcode"_s, {username, code});
}

QString SoapPortType::getAddress(const QString& username) {
    return call(u"getAddress"_s, {username});
}

QString SoapPortType::getCityzip(const QString& username) {
    return call(u"getCityzip"_s, {username});
}

QString SoapPortType::getFacility(const QString& username) {
    return call(u"getFacility"_s, {username});
}

QString SoapPortType::getCountry(const QString& username) {
    return call(u"getCountry"_s, {username});
}

QString SoapPortType::getEmail(const QString& username) {
    return call(u"getEmail"_s, {username});
}

QString SoapPortType::getFirmware(const QString& firmware) {
    return call(u"getFirmware"_s, {firmware});
}

// Gives an empty reference when no endpoint can be resolved, so test it before use. A transport
// passed in gets its address set here but keeps its own time-outs and TLS policy.
PortTypeReference CreateServiceProxy(bool useServiceDescription, const QString& address,
                                     HttpTransport* transport) {
    const DeploymentSettings& deployment = Deployment();
    QString where = address;
    // A given address is used as it stands: "?wsdl" is added only to the deployment's own.
    if (where.isEmpty())
        where = useServiceDescription ? deployment.endpointUrl() + u"?wsdl"_s : deployment.endpointUrl();

    std::unique_ptr<HttpTransport> owned;
    if (!transport) {
        owned = std::make_unique<HttpTransport>();
        // A missing time-out must not mean waiting for ever: keep the transport's own then.
        if (deployment.connectTimeoutMs > 0) owned->setConnectTimeoutMs(deployment.connectTimeoutMs);
        if (deployment.transferTimeoutMs > 0) owned->setTransferTimeoutMs(deployment.transferTimeoutMs);
        owned->setTlsPolicy(deployment);
        transport = owned.get();
    }

    if (useServiceDescription) {
        transport->setUrl({});
        transport->setWsdlLocation(where);
        transport->setService(ServiceName);
        transport->setPort(PortName);
    } else {
        transport->setUrl(where);
    }

    QUrl endpoint;
    try {
        endpoint = transport->endpoint();
    } catch (const ServiceError&) {
        return {}; // a transport created here goes with `owned`
    }
    // Moving `owned` leaves the transport object where it is, so the raw pointer beside it stays
    // valid.
    return PortTypeReference(
        new SoapPortType(transport, std::move(owned), deployment.serviceNamespace(), std::move(endpoint)));
}

} // namespace NS_webservice
