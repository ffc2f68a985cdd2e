#pragma once

#include "webservice/CalibrationService.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace NS_webservice {

class HttpTransport;

// The port type spoken as SOAP 1.1 RPC/encoded over HTTP. Besides the nine typed operations, call() reaches
// any operation by name with its parts as QVariants (QString for text, qint64 for numbers).
class SoapPortType final : public CalibrationSoftwareWSPortType {
public:
    // owned, when given, is the transport that dies with the proxy; transport is the one used.
    SoapPortType(HttpTransport* transport, std::unique_ptr<HttpTransport> owned, QString targetNamespace,
                 QUrl endpoint);
    ~SoapPortType() override;
    Q_DISABLE_COPY_MOVE(SoapPortType)

    QString call(const QString& operation, const QList<QVariant>& args);

    HttpTransport* transport() const { return transport_; }
    const QString& targetNamespace() const { return targetNamespace_; }
    const QUrl& endpoint() const { return endpoint_; }

    QString login(const QString& username, const QString& password, qint64 probe_id) override;
    QString calibration(const QString& username, qint64 probeID, qint64 result0, qint64 result1,
                        qint64 result2, qint64 result3, qint64 result4, qint64 result5) override;
    QString setUsedcode(const QString& username, const QString& code) override;
    QString getAddress(const QString& username) override;
    QString getCityzip(const QString& username) override;
    QString getFacility(const QString& username) override;
    QString getCountry(const QString& username) override;
    QString getEmail(const QString& username) override;
    QString getFirmware(const QString& firmware) override;

private:
    HttpTransport* transport_;
    std::unique_ptr<HttpTransport> owned_;
    QString targetNamespace_;
    QUrl endpoint_;
};

} // namespace NS_webservice
