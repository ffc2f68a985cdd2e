#pragma once

#include "webservice/ServiceContract.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace NS_webservice {

inline const QString SoapEnvelopeNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
inline const QString SoapEncodingNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
inline const QString SchemaNamespace = QStringLiteral("http://www.w3.org/2001/XMLSchema");
inline const QString SchemaInstanceNamespace = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// A SOAP 1.1 RPC/encoded request for one operation, UTF-8. args must match the operation's parts in
// number and kind (QString for text parts, an integer for long parts); otherwise std::invalid_argument. A
// text holding a character XML cannot carry throws ServiceError (Malformed) rather than being sent altered.
QByteArray WriteRequestEnvelope(const QString& targetNamespace, const OperationSpec& operation,
                                const QList<QVariant>& args);

// The text of the "return" part of a reply to the operation. Throws ServiceError: Fault with the fault
// string for a SOAP fault, Malformed for anything that is not exactly a reply to this operation.
// contentType is the reply's HTTP Content-Type: its charset decides the encoding of a document that
// declares none itself (no byte-order mark, no encoding in the XML declaration), as RFC 7303 has it.
QString ReadReplyEnvelope(const QByteArray& body, const OperationSpec& operation,
                          QByteArrayView contentType = {});

} // namespace NS_webservice
