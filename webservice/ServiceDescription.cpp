/*
 * Reads a WSDL document in one forward pass and returns the location of the SOAP address inside
 * the wanted service and port. Start and end tags switch two flags that tell whether the reader is
 * within them, and the address counts only while the port flag is set. Problems surface as
 * Malformed errors, never as an empty result.
 */
#include "webservice/ServiceDescription.h"

#include "webservice/CalibrationService.h"

#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace NS_webservice {

QString PortAddressFromServiceDescription(const QByteArray& wsdl, const QString& service,
                                          const QString& port) {
    // Elements are matched by namespace URI, so the prefixes a document chooses do not matter.
    static constexpr QStringView wsdlNs = u"http://schemas.xmlsoap.org/wsdl/";
    static constexpr QStringView soapNs = u"http://schemas.xmlsoap.org/wsdl/soap/";
    QXmlStreamReader xml(wsdl);
    bool inService = false;
    bool inPort = false;
    QString address;
    // The loop runs on after a match, so damage further down still rejects the document; the first
    // non-empty location wins.
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            throw ServiceError(ServiceErrorKind::Malformed, u"the service description has a DTD"_s);
        case QXmlStreamReader::StartElement:
            if (xml.namespaceUri() == wsdlNs && xml.name() == u"service")
                inService = xml.attributes().value(u"name"_s) == service;
            else if (inService && xml.namespaceUri() == wsdlNs && xml.name() == u"port")
                inPort = xml.attributes().value(u"name"_s) == port;
            else if (inPort && xml.namespaceUri() == soapNs && xml.name() == u"address" && address.isEmpty())
                address = xml.attributes().value(u"location"_s).toString();
            break;
        case QXmlStreamReader::EndElement:
            if (xml.namespaceUri() == wsdlNs && xml.name() == u"service")
                inService = false;
            else if (xml.namespaceUri() == wsdlNs && xml.name() == u"port")
                inPort = false;
            break;
        default:
            break;
        }
    }
    // Must come before the return: atEnd() is also true after a parse error, when an address may
    // already have been found.
    if (xml.hasError())
        throw ServiceError(ServiceErrorKind::Malformed,
                           u"the service description is not well-formed: "_s + xml.errorString());
    if (address.isEmpty())
        throw ServiceError(ServiceErrorKind::Malformed,
                           u"the service description names no address for %1/%2"_s.arg(service, port));
    return address;
}

} // namespace NS_webservice
