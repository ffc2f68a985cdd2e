#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace NS_webservice {

// XML Schema type of a request part as it goes on the wire.
enum class PartType { String, Long };

struct PartSpec {
    QString name; // wire name of the part
    PartType type;
};

struct OperationSpec {
    QString name;
    QList<PartSpec> parts; // in wire order
};

// The nine operations of CalibrationSoftwareWSPortType, in the service's order.
const QList<OperationSpec>& PortTypeOperations();
// Null when the port type has no operation of that name (names are case-sensitive).
const OperationSpec* FindOperation(QStringView name);

// Wire name of the one reply part of every operation.
QString ReplyPartName();
// The RPC reply element of an operation.
QString ReplyElementName(const OperationSpec& operation);
// targetNamespace + "#" + operation.
QString SoapAction(const QString& targetNamespace, const OperationSpec& operation);
// All nine SOAP actions, each introduced by "|", in operation order.
QString SoapActionList(const QString& targetNamespace);

// XML Schema name of a part type, e.g. "string".
QString SchemaTypeName(PartType type);

inline const QString ServiceName = QStringLiteral("CalibrationSoftwareWS");
inline const QString PortName = QStringLiteral("CalibrationSoftwareWSPort");
inline const QString PortTypeName = QStringLiteral("CalibrationSoftwareWSPortType");

} // namespace NS_webservice
