/*
 * Keeps the wire contract as one constant table and derives the SOAP names from its entries.
 * Lookup and the action list both walk that table, so its order is also the order of the list. The
 * request writer pairs each part with the argument at the same index, which makes the order of the
 * parts binding for callers.
 */
#include "webservice/ServiceContract.h"

using namespace Qt::Literals::StringLiterals;

namespace NS_webservice {

const QList<OperationSpec>& PortTypeOperations() {
    // Built once, on the first call, and shared from then on; C++ makes this initialisation
    // thread-safe.
    static const QList<OperationSpec> operations = [] {
        const auto text = PartType::String;
        const auto number = PartType::Long;
        auto userOnly = [text](const QString& name) { return OperationSpec{name, {{u"username"_s, text}}}; };
        return QList<OperationSpec>{
            {u"login"_s, {{u"username"_s, text}, {u"password"_s, text}, {u"probe_id"_s, number}}},
            {u"calibration"_s,
             {{u"username"_s, text},
              {u"probeID"_s, number},
              {u"result0"_s, number},
              {u"result1"_s, number},
              {u"result2"_s, number},
              {u"result3"_s, number},
              {u"result4"_s, number},
              {u"result5"_s, number}}},
            {u"setUsedcode"_s, {{u"username"_s, text}, {u"code"_s, text}}},
            userOnly(u"getAddress"_s),
            userOnly(u"getCityzip"_s),
            userOnly(u"getFacility"_s),
            userOnly(u"getCountry"_s),
            userOnly(u"getEmail"_s),
            {u"getFirmware"_s, {{u"firmware"_s, text}}},
        };
    }();
    return operations;
}

// The pointer leads into the static table: it stays valid between calls and must not be deleted.
const OperationSpec* FindOperation(QStringView name) {
    for (const OperationSpec& op : PortTypeOperations()) {
        if (op.name == name) return &op;
    }
    return nullptr;
}

QString ReplyPartName() {
    return u"return"_s;
}

QString ReplyElementName(const OperationSpec& operation) {
    return operation.name + u"Response"_s;
}

QString SoapAction(const QString& targetNamespace, const OperationSpec& operation) {
    return targetNamespace + u'#' + operation.name;
}

// For the namespace urn:x the result begins "|urn:x#login|urn:x#calibration", so splitting at the
// bar gives an empty first piece.
QString SoapActionList(const QString& targetNamespace) {
    QString list;
    for (const OperationSpec& op : PortTypeOperations())
        list += u'|' + SoapAction(targetNamespace, op);
    return list;
}

QString SchemaTypeName(PartType type) {
    return type == PartType::Long ? u"long"_s : u"string"_s;
}

} // namespace NS_webservice
