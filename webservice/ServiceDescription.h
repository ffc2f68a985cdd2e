#pragma once

#include <QByteArray>
#include <QString>

namespace NS_webservice {

// The SOAP address of a service's port in a WSDL document. Throws ServiceError (Malformed) when the
// document is not plain WSDL or names no such port.
QString PortAddressFromServiceDescription(const QByteArray& wsdl, const QString& service,
                                          const QString& port);

} // namespace NS_webservice
