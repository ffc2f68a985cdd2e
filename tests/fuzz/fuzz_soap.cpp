// The service's replies as arbitrary bytes, alone or inside a well-formed envelope, and requests written
// from arbitrary texts. A reply is either read or refused with a ServiceError; a request of valid XML
// characters must reach the reader with every text intact.

#include "tests/fuzz/FuzzInput.h"
#include "webservice/CalibrationService.h"
#include "webservice/ServiceContract.h"
#include "webservice/SoapEnvelope.h"

#include <QXmlStreamReader>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

namespace {

void ReadReply(const QByteArray& body, const OperationSpec& operation) {
    try {
        (void)ReadReplyEnvelope(body, operation);
    } catch (const ServiceError& error) {
        FUZZ_CHECK(error.kind() == ServiceErrorKind::Fault || error.kind() == ServiceErrorKind::Malformed);
    }
}

QByteArray Wrapped(const OperationSpec& operation, uint8_t where, const QByteArray& inner) {
    const QByteArray reply = ReplyElementName(operation).toUtf8();
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><SOAP-ENV:Body>";
    const QByteArray tail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    switch (where % 4) {
    case 0: // the text of the return part
        return head + "<ns1:" + reply + " xmlns:ns1=\"urn:x\"><return xsi:type=\"xsd:string\">" + inner +
               "</return></ns1:" + reply + ">" + tail;
    case 1: // the content of the reply element
        return head + "<ns1:" + reply + " xmlns:ns1=\"urn:x\">" + inner + "</ns1:" + reply + ">" + tail;
    case 2: // the content of the body
        return head + inner + tail;
    default: // a fault
        return head + "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>" + inner + "</SOAP-ENV:Fault>" +
               tail;
    }
}

bool IsXmlCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Either raw UTF-16 units (lone surrogates, controls, non-characters) or only characters XML can carry.
// The carriage return is left out of the latter: a reader turns it into a line feed.
QString TakeText(FuzzInput& in, bool raw) {
    const int32_t length = in.byte() % 48;
    QString text;
    for (int32_t i = 0; i < length; ++i) {
        const uint32_t unit = in.take<uint16_t>();
        if (raw) {
            text += QChar(char16_t(unit));
            continue;
        }
        const uint8_t pick = in.byte();
        char32_t c = 0;
        switch (pick % 4) {
        case 0:
            c = U"<>&\"' \t\n;#x]"[unit % 13];
            break;
        case 1:
            c = 0x20 + unit % 0x5F;
            break;
        case 2:
            c = unit;
            break;
        default:
            c = 0x10000 + (unit << 4) + (pick >> 4);
            break;
        }
        if (!IsXmlCharacter(c)) c = u'?';
        text += QString::fromUcs4(&c, 1);
    }
    return text;
}

// The texts of the request's parts, read back in order.
QList<QString> ReadRequestParts(const QByteArray& request, const OperationSpec& operation) {
    QXmlStreamReader xml(request);
    QList<QString> parts;
    int depth = 0;
    QString text;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 3) FUZZ_CHECK(xml.name() == operation.name);
            text.clear();
            break;
        case QXmlStreamReader::Characters:
            text += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 4) parts.append(text);
            --depth;
            break;
        default:
            break;
        }
    }
    FUZZ_CHECK(!xml.hasError());
    return parts;
}

void WriteRequest(FuzzInput& in, const OperationSpec& operation, uint8_t mode) {
    const bool raw = mode & 0x10;
    const bool wrongCount = (mode & 0x60) == 0x60;
    const bool wrongKinds = (mode & 0x60) == 0x40;
    QList<QVariant> args;
    QList<QString> expected;
    const qsizetype count = wrongCount ? in.byte() % 10 : operation.parts.size();
    for (qsizetype i = 0; i < count; ++i) {
        const bool text = i < operation.parts.size() ? operation.parts[i].type == PartType::String : true;
        if (text != (wrongKinds && (in.byte() & 1))) {
            const QString value = TakeText(in, raw);
            args.append(value);
            expected.append(value);
        } else {
            const qint64 value = in.take<qint64>();
            args.append(value);
            expected.append(QString::number(value));
        }
    }
    const QString targetNamespace = raw ? TakeText(in, true) : u"urn:CalibrationSoftwareWS"_s;
    QByteArray request;
    try {
        request = WriteRequestEnvelope(targetNamespace, operation, args);
    } catch (const std::invalid_argument&) {
        FUZZ_CHECK(wrongCount || wrongKinds);
        return;
    } catch (const ServiceError& error) {
        // Only raw texts can hold characters that XML cannot carry; they are refused, never sent altered.
        FUZZ_CHECK(raw && error.kind() == ServiceErrorKind::Malformed);
        return;
    }
    FUZZ_CHECK(args.size() == operation.parts.size());
    if (!raw) FUZZ_CHECK(ReadRequestParts(request, operation) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const QList<OperationSpec>& operations = PortTypeOperations();
    const OperationSpec& operation = operations[in.byte() % operations.size()];
    switch (mode & 0x03) {
    case 0:
        ReadReply(QByteArray(reinterpret_cast<const char*>(in.rest()), qsizetype(in.remaining())), operation);
        break;
    case 1:
    case 2: {
        const uint8_t where = in.byte();
        const QByteArray inner(reinterpret_cast<const char*>(in.rest()), qsizetype(in.remaining()));
        ReadReply(Wrapped(operation, where, inner), operation);
        break;
    }
    default:
        WriteRequest(in, operation, mode);
        break;
    }
    return 0;
}
