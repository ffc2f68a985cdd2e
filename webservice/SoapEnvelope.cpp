#include "webservice/SoapEnvelope.h"

#include "webservice/CalibrationService.h"

#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <optional>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace NS_webservice {

namespace {

bool IsTextArgument(const QVariant& v) {
    return v.typeId() == QMetaType::QString;
}

bool ToLongArgument(const QVariant& v, qint64& out) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
        out = v.toLongLong();
        return true;
    default:
        return false;
    }
}

[[noreturn]] void Malformed(const QString& why) {
    throw ServiceError(ServiceErrorKind::Malformed, why);
}

// Moves to the next element start or end, rejecting anything a plain SOAP reply never holds.
QXmlStreamReader::TokenType NextElementToken(QXmlStreamReader& xml, QString* text = nullptr) {
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        switch (token) {
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::EndElement:
            return token;
        case QXmlStreamReader::Characters:
            if (text)
                *text += xml.text();
            else if (!xml.isWhitespace())
                Malformed(u"unexpected text in the reply"_s);
            break;
        case QXmlStreamReader::DTD:
            Malformed(u"the reply carries a document type declaration"_s);
        case QXmlStreamReader::EntityReference:
            Malformed(u"the reply refers to an undeclared entity"_s);
        case QXmlStreamReader::ProcessingInstruction:
            Malformed(u"the reply carries a processing instruction"_s);
        default: // comments, the XML declaration
            break;
        }
    }
    if (xml.hasError()) Malformed(u"the reply is not well-formed XML: "_s + xml.errorString());
    Malformed(u"the reply ends early"_s);
}

bool IsSoap(const QXmlStreamReader& xml, QStringView localName) {
    return xml.namespaceUri() == SoapEnvelopeNamespace && xml.name() == localName;
}

// Skips an element whose content does not matter, still checking that it is well formed and plain.
void SkipElement(QXmlStreamReader& xml) {
    int depth = 1;
    while (depth > 0) {
        QString ignored;
        depth += NextElementToken(xml, &ignored) == QXmlStreamReader::StartElement ? 1 : -1;
    }
}

// The text content of an element without child elements.
QString ReadSimpleContent(QXmlStreamReader& xml, const QString& what) {
    QString text;
    if (NextElementToken(xml, &text) != QXmlStreamReader::EndElement)
        Malformed(what + u" is not a simple text"_s);
    return text;
}

QString ReadReturnPart(QXmlStreamReader& xml) {
    const QXmlStreamAttributes attributes = xml.attributes();
    if (attributes.hasAttribute(u"href"_s)) Malformed(u"the reply part is a reference, not a text"_s);
    const QStringView nil = attributes.value(SchemaInstanceNamespace, u"nil"_s);
    QString text = ReadSimpleContent(xml, u"the reply part"_s);
    if (nil == u"true" || nil == u"1") {
        if (!text.isEmpty()) Malformed(u"a nil reply part has content"_s);
        return {};
    }
    return text;
}

QString ReadFault(QXmlStreamReader& xml) {
    QString faultString;
    bool haveString = false;
    while (NextElementToken(xml) == QXmlStreamReader::StartElement) {
        if (xml.namespaceUri().isEmpty() && xml.name() == u"faultstring") {
            faultString = ReadSimpleContent(xml, u"the fault string"_s);
            haveString = true;
        } else {
            SkipElement(xml);
        }
    }
    if (!haveString) Malformed(u"a SOAP fault without a fault string"_s);
    return faultString;
}

// XML 1.0 cannot carry control characters (other than tab, line feed and carriage return), U+FFFE, U+FFFF or
// a lone surrogate; the stream writer would drop them or break the document without a word.
bool CarriableInXml(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode())) return false;
            ++i;
        } else if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF ||
                   (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')) {
            return false;
        }
    }
    return true;
}

// A carriage return written as itself would reach the service as a line feed; a character reference keeps it.
void WriteText(QXmlStreamWriter& xml, const QString& text) {
    const QStringList pieces = text.split(u'\r');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) xml.writeEntityReference(u"#13"_s);
        if (!pieces[i].isEmpty()) xml.writeCharacters(pieces[i]);
    }
}

// The charset parameter of a Content-Type value, without quotes; empty when there is none.
QByteArray CharsetParameter(QByteArrayView contentType) {
    const QList<QByteArray> pieces = contentType.toByteArray().split(';');
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray parameter = pieces[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.first(equals).trimmed().compare("charset", Qt::CaseInsensitive) != 0)
            continue;
        QByteArray value = parameter.sliced(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.sliced(1, value.size() - 2);
        return value;
    }
    return {};
}

// Whether the document says its own encoding: a byte-order mark, or an XML declaration naming one.
bool DeclaresItsEncoding(const QByteArray& body) {
    if (body.startsWith("\xEF\xBB\xBF") || body.startsWith("\xFE\xFF") || body.startsWith("\xFF\xFE"))
        return true;
    if (!body.startsWith("<?xml")) return false;
    const qsizetype end = body.indexOf("?>");
    return end > 0 && body.first(end).contains("encoding");
}

// The body as UTF-8 when the HTTP header names another charset the document does not override.
QByteArray WithHeaderCharsetApplied(const QByteArray& body, QByteArrayView contentType) {
    const QByteArray charset = CharsetParameter(contentType);
    // ASCII is read as the UTF-8 it is a part of.
    if (charset.isEmpty() || charset.compare("utf-8", Qt::CaseInsensitive) == 0 ||
        charset.compare("us-ascii", Qt::CaseInsensitive) == 0 || DeclaresItsEncoding(body))
        return body;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        Malformed(u"the reply's charset "_s + QString::fromLatin1(charset) +
                  u" is not one this client reads"_s);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) Malformed(u"the reply is not valid "_s + QString::fromLatin1(charset));
    return text.toUtf8();
}

} // namespace

QByteArray WriteRequestEnvelope(const QString& targetNamespace, const OperationSpec& operation,
                                const QList<QVariant>& args) {
    if (args.size() != operation.parts.size())
        throw std::invalid_argument("wrong number of arguments for " + operation.name.toStdString());

    QByteArray out;
    QXmlStreamWriter xml(&out); // writes UTF-8
    xml.writeStartDocument();
    xml.writeNamespace(SoapEnvelopeNamespace, u"SOAP-ENV"_s);
    xml.writeNamespace(SchemaNamespace, u"xsd"_s);
    xml.writeNamespace(SchemaInstanceNamespace, u"xsi"_s);
    xml.writeNamespace(SoapEncodingNamespace, u"SOAP-ENC"_s);
    xml.writeStartElement(SoapEnvelopeNamespace, u"Envelope"_s);
    xml.writeStartElement(SoapEnvelopeNamespace, u"Body"_s);
    // The operation element declares the target namespace itself, as RPC requests usually do.
    xml.writeStartElement(u"NS1:"_s + operation.name);
    xml.writeNamespace(targetNamespace, u"NS1"_s);
    xml.writeAttribute(SoapEnvelopeNamespace, u"encodingStyle"_s, SoapEncodingNamespace);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const PartSpec& part = operation.parts[i];
        QString value;
        if (part.type == PartType::String) {
            if (!IsTextArgument(args[i]))
                throw std::invalid_argument("part " + part.name.toStdString() + " needs a text");
            value = args[i].toString();
            if (!CarriableInXml(value))
                throw ServiceError(
                    ServiceErrorKind::Malformed,
                    u"The text of part %1 holds a character that cannot be sent."_s.arg(part.name));
        } else {
            qint64 number = 0;
            if (!ToLongArgument(args[i], number))
                throw std::invalid_argument("part " + part.name.toStdString() + " needs an integer");
            value = QString::number(number);
        }
        // Parts are unqualified, as RPC/encoded accessors are.
        xml.writeStartElement(part.name);
        xml.writeAttribute(SchemaInstanceNamespace, u"type"_s, u"xsd:"_s + SchemaTypeName(part.type));
        WriteText(xml, value);
        xml.writeEndElement();
    }
    xml.writeEndElement(); // operation
    xml.writeEndElement(); // Body
    xml.writeEndElement(); // Envelope
    xml.writeEndDocument();
    return out;
}

QString ReadReplyEnvelope(const QByteArray& body, const OperationSpec& operation,
                          QByteArrayView contentType) {
    QXmlStreamReader xml(WithHeaderCharsetApplied(body, contentType));
    // Undeclared entities must not be expanded or passed through silently.
    xml.setEntityResolver(nullptr);

    if (NextElementToken(xml) != QXmlStreamReader::StartElement || !IsSoap(xml, u"Envelope"))
        Malformed(u"the reply is not a SOAP envelope"_s);

    auto token = NextElementToken(xml);
    if (token == QXmlStreamReader::StartElement && IsSoap(xml, u"Header")) {
        SkipElement(xml);
        token = NextElementToken(xml);
    }
    if (token != QXmlStreamReader::StartElement || !IsSoap(xml, u"Body"))
        Malformed(u"the SOAP envelope has no body"_s);

    if (NextElementToken(xml) != QXmlStreamReader::StartElement) Malformed(u"the SOAP body is empty"_s);

    std::optional<QString> faultString;
    std::optional<QString> result;
    if (IsSoap(xml, u"Fault")) {
        faultString = ReadFault(xml);
    } else {
        // The service states its own host in the namespace; only the element name identifies the reply.
        if (xml.name() != ReplyElementName(operation))
            Malformed(u"the reply answers "_s + xml.name().toString() + u", not "_s + operation.name);
        while (NextElementToken(xml) == QXmlStreamReader::StartElement) {
            if (xml.name() == ReplyPartName()) {
                if (result) Malformed(u"the reply has two return parts"_s);
                result = ReadReturnPart(xml);
            } else {
                SkipElement(xml);
            }
        }
        if (!result) Malformed(u"the reply has no return part"_s);
    }

    // Anything after the reply element in the body (multi-reference values) is not part of this contract.
    if (NextElementToken(xml) != QXmlStreamReader::EndElement)
        Malformed(u"unexpected content after the reply in the SOAP body"_s);
    if (NextElementToken(xml) != QXmlStreamReader::EndElement)
        Malformed(u"unexpected content after the SOAP body"_s);
    // The document must end cleanly: a reply cut short or followed by garbage is not trusted.
    while (!xml.atEnd()) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::StartElement || t == QXmlStreamReader::DTD ||
            t == QXmlStreamReader::EntityReference || t == QXmlStreamReader::ProcessingInstruction)
            Malformed(u"unexpected content after the SOAP envelope"_s);
    }
    if (xml.hasError()) Malformed(u"the reply is not well-formed XML: "_s + xml.errorString());

    if (faultString) throw ServiceError(ServiceErrorKind::Fault, *faultString);
    return *result;
}

} // namespace NS_webservice
