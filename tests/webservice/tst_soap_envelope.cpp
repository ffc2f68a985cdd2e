// The wire format on canned documents: requests as the service must see them, replies as it may send them.
#include "webservice/CalibrationService.h"
#include "webservice/ServiceContract.h"
#include "webservice/SoapEnvelope.h"

#include <QFile>
#include <QHash>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

namespace {

// The namespace that the requests are written in. Reply binds ns1 to a different address, so
// reading a reply cannot depend on the two being the same.
const QString Ns = u"http://calib.example:8080/webservice.php"_s;
// The namespaces are spelled out here and not taken from the code under test, so a wrong constant
// there cannot hide behind itself.
const QString EnvNs = u"http://schemas.xmlsoap.org/soap/envelope/"_s;
const QString XsiNs = u"http://www.w3.org/2001/XMLSchema-instance"_s;
const QString XsdNs = u"http://www.w3.org/2001/XMLSchema"_s;

struct WirePart {
    QString name;
    QString type; // as the xsi:type attribute reads, e.g. "xsd:long"
    QString value;
};

// Holds what ParseRequest finds, with the parts in document order, so that a test can compare
// names, types, values and their order in one go.
struct WireRequest {
    QString envelopeNs;
    QString operationNs;
    QString operation;
    QString encodingStyle;
    QList<WirePart> parts;
    // Becomes false at the first part that finds the prefix xsd unbound or bound to another
    // namespace. A request without parts leaves it true.
    bool xsdPrefixBound = true;
};

// Reads a request back, resolving nothing the test does not check itself.
WireRequest ParseRequest(const QByteArray& xml) {
    WireRequest out;
    QXmlStreamReader r(xml);
    // Counts the open elements: 1 is the envelope, 2 the body, 3 the operation and 4 one of its
    // parts.
    int depth = 0;
    // The value of an xsi:type attribute has a prefix inside its text, and the reader does not
    // resolve that. The declarations are collected here so the binding of xsd can be checked
    // separately.
    QHash<QString, QString> prefixes;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            for (const auto& d : r.namespaceDeclarations())
                prefixes.insert(d.prefix().toString(), d.namespaceUri().toString());
            if (depth == 1)
                out.envelopeNs = r.namespaceUri().toString();
            else if (depth == 3) {
                out.operationNs = r.namespaceUri().toString();
                out.operation = r.name().toString();
                out.encodingStyle = r.attributes().value(EnvNs, u"encodingStyle"_s).toString();
            } else if (depth == 4) {
                WirePart p;
                // Part elements carry no namespace. One that does gets a name that no expected
                // list contains, so the comparison in the test fails.
                p.name = r.namespaceUri().isEmpty() ? r.name().toString() : u"{qualified}"_s;
                p.type = r.attributes().value(XsiNs, u"type"_s).toString();
                if (prefixes.value(u"xsd"_s) != XsdNs) out.xsdPrefixBound = false;
                p.value = r.readElementText();
                // readElementText has already consumed the end tag of the part, so the EndElement
                // branch never sees it. Without this step the second part would be counted at
                // depth 5 and left out.
                --depth;
                out.parts << p;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // Only warns. What was read before the error is still returned, and the caller's comparisons
    // decide.
    if (r.hasError()) qWarning() << "request is not well-formed:" << r.errorString();
    return out;
}

// Wraps the content in an envelope with the prefixes that the tests use. The encoding is only
// named in the declaration, so the content has to be in it already. The declaration ends in "?>"
// and a line break, a text that the DTD rows replace and the bare lambda cuts off: change it here
// and they have to follow.
QByteArray Reply(const QByteArray& bodyContent, const QByteArray& encoding = "UTF-8") {
    return "<?xml version=\"1.0\" encoding=\"" + encoding +
           "\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:ns1=\"http://127.0.0.1:8080/webservice.php\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
           "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>" +
           bodyContent + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

QByteArray LoginReply(const QByteArray& returnElement) {
    return Reply("<ns1:loginResponse>" + returnElement + "</ns1:loginResponse>");
}

} // namespace

Q_DECLARE_METATYPE(QList<QVariant>)
Q_DECLARE_METATYPE(NS_webservice::ServiceErrorKind)

class TestSoapEnvelope : public QObject {
    Q_OBJECT
private slots:
    void contractListsTheNineOperationsInOrder();
    void soapActionsAreNamespaceHashOperation();

    void requestCarriesOperationPartsAndTypes_data();
    void requestCarriesOperationPartsAndTypes();
    void requestEscapesMarkupInTexts();
    void requestKeepsCarriageReturns();
    void requestRefusesTextsXmlCannotCarry_data();
    void requestRefusesTextsXmlCannotCarry();
    void requestRejectsArgumentsThatDoNotFitTheParts_data();
    void requestRejectsArgumentsThatDoNotFitTheParts();

    void replyYieldsTheReturnText_data();
    void replyYieldsTheReturnText();
    void badReplyIsAnErrorNeverAValue_data();
    void badReplyIsAnErrorNeverAValue();
    void charsetOfTheContentTypeWhenTheDocumentNamesNone_data();
    void charsetOfTheContentTypeWhenTheDocumentNamesNone();

    void repositoryDescriptionMatchesTheContract();
};

void TestSoapEnvelope::contractListsTheNineOperationsInOrder() {
    QStringList names;
    for (const auto& op : PortTypeOperations())
        names << op.name;
    QCOMPARE(names,
             (QStringList{u"login"_s, u"calibration"_s, u"setUsedcode"_s, u"getAddress"_s, u"getCityzip"_s,
                          u"getFacility"_s, u"getCountry"_s, u"getEmail"_s, u"getFirmware"_s}));
    // Names are matched with their case, and an unknown one gives null. The other tests
    // dereference the result directly, so they may only pass names from the list above.
    QVERIFY(FindOperation(u"getCityZip") == nullptr);
    QVERIFY(FindOperation(u"setUsedCode") == nullptr);
    QCOMPARE(ReplyPartName(), u"return"_s);
}

void TestSoapEnvelope::soapActionsAreNamespaceHashOperation() {
    QCOMPARE(SoapAction(Ns, *FindOperation(u"login")), Ns + u"#login"_s);
    // Each entry has a bar in front of it, the first one too, and there is none after the last.
    const QString list = SoapActionList(u"http://h/webservice.php"_s);
    QCOMPARE(list, u"|http://h/webservice.php#login|http://h/webservice.php#calibration"
                   "|http://h/webservice.php#setUsedcode|http://h/webservice.php#getAddress"
                   "|http://h/webservice.php#getCityzip|http://h/webservice.php#getFacility"
                   "|http://h/webservice.php#getCountry|http://h/webservice.php#getEmail"
                   "|http://h/webservice.php#getFirmware"_s);
}

void TestSoapEnvelope::requestCarriesOperationPartsAndTypes_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QList<QVariant>>("args");
    QTest::addColumn<QStringList>("expected"); // name type value, for each part

    const QString user = u"Zoë Ærøskøbing"_s;
    QTest::newRow("login") << u"login"_s << QList<QVariant>{user, u"C0DE"_s, qint64(42)}
                           << QStringList{u"username"_s, u"xsd:string"_s, user,
                                          u"password"_s, u"xsd:string"_s, u"C0DE"_s,
                                          u"probe_id"_s, u"xsd:long"_s,   u"42"_s};
    // The smallest 32-bit number: the sign has to be written, and the type stays xsd:long as for
    // any other number.
    QTest::newRow("login, negative probe id")
        << u"login"_s << QList<QVariant>{u"a"_s, u"b"_s, qint64(-2147483648LL)}
        << QStringList{u"username"_s, u"xsd:string"_s, u"a"_s,        u"password"_s,   u"xsd:string"_s,
                       u"b"_s,        u"probe_id"_s,   u"xsd:long"_s, u"-2147483648"_s};
    QList<QVariant> calibrationArgs{user, qint64(12345)};
    QStringList calibrationParts{u"username"_s, u"xsd:string"_s, user,
                                 u"probeID"_s,  u"xsd:long"_s,   u"12345"_s};
    // The six results run from 4294967303 to 4294972303 in steps of 1000. All of them need more
    // than 32 bits, and since they differ, two swapped results would show.
    for (int i = 0; i < 6; ++i) {
        const qint64 v = (qint64(1) << 32) + qint64{1000} * i + 7;
        calibrationArgs << v;
        calibrationParts << u"result%1"_s.arg(i) << u"xsd:long"_s << QString::number(v);
    }
    QTest::newRow("calibration") << u"calibration"_s << calibrationArgs << calibrationParts;
    QTest::newRow("setUsedcode") << u"setUsedcode"_s << QList<QVariant>{user, u"X1"_s}
                                 << QStringList{u"username"_s, u"xsd:string"_s, user,
                                                u"code"_s,     u"xsd:string"_s, u"X1"_s};
    // These five operations have the same single part, username, so they can share a row pattern.
    for (const char* op : {"getAddress", "getCityzip", "getFacility", "getCountry", "getEmail"}) {
        QTest::newRow(op) << QString::fromLatin1(op) << QList<QVariant>{user}
                          << QStringList{u"username"_s, u"xsd:string"_s, user};
    }
    // The only part is called firmware here although a user name is sent in it, so this operation
    // does not fit the loop above.
    QTest::newRow("getFirmware") << u"getFirmware"_s << QList<QVariant>{user}
                                 << QStringList{u"firmware"_s, u"xsd:string"_s, user};
}

// Writes a request and reads it back with a separate parser, so the test depends on what the
// document says and not on its layout. The flat list then checks the number, order, names, types
// and values of the parts at once.
void TestSoapEnvelope::requestCarriesOperationPartsAndTypes() {
    QFETCH(QString, operation);
    QFETCH(QList<QVariant>, args);
    QFETCH(QStringList, expected);

    const QByteArray xml = WriteRequestEnvelope(Ns, *FindOperation(operation), args);
    // Compared as bytes, because ParseRequest passes over the declaration.
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    const WireRequest request = ParseRequest(xml);
    QCOMPARE(request.envelopeNs, EnvNs);
    QCOMPARE(request.operationNs, Ns);
    QCOMPARE(request.operation, operation);
    QCOMPARE(request.encodingStyle, u"http://schemas.xmlsoap.org/soap/encoding/"_s);
    QVERIFY(request.xsdPrefixBound);
    QStringList actual;
    for (const auto& p : request.parts)
        actual << p.name << p.type << p.value;
    QCOMPARE(actual, expected);
}

void TestSoapEnvelope::requestEscapesMarkupInTexts() {
    const QString user = u"<b>Tom & \"Jerry\" O'Neil</b>"_s;
    const QByteArray xml = WriteRequestEnvelope(Ns, *FindOperation(u"getEmail"), {user});
    // The raw bytes are checked as well as the text read back. Only < and & have to be escaped in
    // element text, so the check leaves open how the closing > is written.
    QVERIFY2(xml.contains("&lt;b") && xml.contains("Tom &amp; ") && !xml.contains("<b>"), xml.constData());
    QCOMPARE(ParseRequest(xml).parts.value(0).value, user);
    // Non-ASCII letters travel as UTF-8, not through an 8-bit code page.
    const QByteArray utf8 = WriteRequestEnvelope(Ns, *FindOperation(u"getEmail"), {u"Łukasz Ż"_s});
    QVERIFY(utf8.contains(u"Łukasz Ż"_s.toUtf8()));
}

// An XML reader turns a carriage return, alone or before a line feed, into a line feed. It
// survives only when written as a character reference such as &#13;. The text has one before a
// line feed, one alone and one at the very end.
void TestSoapEnvelope::requestKeepsCarriageReturns() {
    const QString text = u"line 1\r\nline 2\rend\r"_s;
    const QByteArray xml = WriteRequestEnvelope(Ns, *FindOperation(u"getEmail"), {text});
    QCOMPARE(ParseRequest(xml).parts.value(0).value, text);
}

// XML 1.0 cannot carry these characters in any form, not even as a character reference. Escaping
// is therefore no way out and the text has to be refused.
void TestSoapEnvelope::requestRefusesTextsXmlCannotCarry_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("control character") << QString(u"ab\u0001c"_s);
    QTest::newRow("NUL") << QString(QChar(u'\0')) + u"x"_s;
    QTest::newRow("U+FFFE") << QString(u"a\uFFFEb"_s);
    // Put together from single characters because a C++ string literal cannot name half of a
    // surrogate pair.
    QTest::newRow("lone high surrogate") << (u"a"_s + QChar(char16_t(0xD800)) + u"b"_s);
    QTest::newRow("lone low surrogate") << (u"a"_s + QChar(char16_t(0xDC00)));
}

// The bad text is passed as the first argument of login, whose part is username. The error has to
// name that part so the caller can tell which argument was refused.
void TestSoapEnvelope::requestRefusesTextsXmlCannotCarry() {
    QFETCH(QString, text);
    try {
        WriteRequestEnvelope(Ns, *FindOperation(u"login"), {text, u"code"_s, qint64(1)});
        QFAIL("an altered text would have been sent");
    } catch (const ServiceError& error) {
        QCOMPARE(error.kind(), ServiceErrorKind::Malformed);
        QVERIFY(error.message().contains(u"username"_s));
    }
    // A pair of surrogates is one character and travels.
    const QString emoji = u"\U0001F600"_s;
    QCOMPARE(
        ParseRequest(WriteRequestEnvelope(Ns, *FindOperation(u"getEmail"), {emoji})).parts.value(0).value,
        emoji);
}

void TestSoapEnvelope::requestRejectsArgumentsThatDoNotFitTheParts_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QList<QVariant>>("args");
    QTest::newRow("too few") << u"login"_s << QList<QVariant>{u"a"_s, u"b"_s};
    QTest::newRow("too many") << u"getEmail"_s << QList<QVariant>{u"a"_s, u"b"_s};
    QTest::newRow("number for a text") << u"getEmail"_s << QList<QVariant>{qint64(3)};
    // The types have to match: the text "42" is not converted to a number, and in the next row 4.2
    // is not rounded to one.
    QTest::newRow("text for a number") << u"login"_s << QList<QVariant>{u"a"_s, u"b"_s, u"42"_s};
    QTest::newRow("double for a number") << u"login"_s << QList<QVariant>{u"a"_s, u"b"_s, 4.2};
}

// Wrong arguments are a mistake of the calling code and not of the service, so they raise
// std::invalid_argument and not a ServiceError.
void TestSoapEnvelope::requestRejectsArgumentsThatDoNotFitTheParts() {
    QFETCH(QString, operation);
    QFETCH(QList<QVariant>, args);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             WriteRequestEnvelope(Ns, *FindOperation(operation), args));
}

void TestSoapEnvelope::replyYieldsTheReturnText_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    QTest::newRow("service's usual reply")
        << u"login"_s << LoginReply("<return xsi:type=\"xsd:string\">passed</return>") << u"passed"_s;
    // White space inside the return element belongs to the value and is not trimmed.
    QTest::newRow("spaces are kept") << u"login"_s
                                     << LoginReply("<return xsi:type=\"xsd:string\"> passed </return>")
                                     << u" passed "_s;
    // This row and the two after it all stand for an empty text. QCOMPARE takes null and empty
    // strings as equal, so the reader may return either.
    QTest::newRow("empty element") << u"login"_s << LoginReply("<return xsi:type=\"xsd:string\"></return>")
                                   << QString();
    QTest::newRow("self-closing") << u"login"_s << LoginReply("<return xsi:type=\"xsd:string\"/>")
                                  << QString();
    QTest::newRow("nil") << u"login"_s << LoginReply("<return xsi:nil=\"true\"/>") << QString();
    QTest::newRow("no type attribute") << u"login"_s << LoginReply("<return>passed</return>") << u"passed"_s;
    // The entities and the numeric reference &#233; have to arrive decoded, the latter as é.
    QTest::newRow("escaped markup") << u"getAddress"_s
                                    << Reply("<ns1:getAddressResponse><return xsi:type=\"xsd:string\">"
                                             "1 &lt;Main&gt; St &amp; Co &#233;</return>"
                                             "</ns1:getAddressResponse>")
                                    << u"1 <Main> St & Co é"_s;
    // Inside a CDATA section the angle brackets are plain text and must not be read as an element.
    QTest::newRow("CDATA") << u"getEmail"_s
                           << Reply("<ns1:getEmailResponse><return><![CDATA[a<b>@c]]></return>"
                                    "</ns1:getEmailResponse>")
                           << u"a<b>@c"_s;
    QTest::newRow("UTF-8 text") << u"getCountry"_s
                                << Reply(u"<ns1:getCountryResponse><return>Ísland Ωmega</return>"
                                         "</ns1:getCountryResponse>"_s.toUtf8())
                                << u"Ísland Ωmega"_s;
    // The ç is the single byte 0xE7 here, and the declaration names the encoding, so the reader
    // has to follow it and not assume UTF-8.
    QTest::newRow("ISO-8859-1 document")
        << u"getCountry"_s
        << Reply(u"<ns1:getCountryResponse><return>Fran\u00e7ais</return></ns1:getCountryResponse>"_s
                     .toLatin1(),
                 "ISO-8859-1")
        << u"Français"_s;
    // Another envelope prefix, a header block, indentation and an unrelated namespace on the reply
    // element are all accepted. The white space between elements is ignored, while that inside the
    // return element is kept, as an earlier row shows.
    QTest::newRow("header and whitespace")
        << u"getFirmware"_s
        << QByteArray(
               "<?xml version=\"1.0\"?>\n<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
               "  <e:Header><x:Trace xmlns:x=\"urn:t\">1</x:Trace></e:Header>\n  <e:Body>\n"
               "    <m:getFirmwareResponse xmlns:m=\"urn:other\">\n      <return>201</return>\n"
               "    </m:getFirmwareResponse>\n  </e:Body>\n</e:Envelope>\n")
        << u"201"_s;
    QTest::newRow("comment") << u"login"_s << LoginReply("<!-- ok --><return>passed</return>") << u"passed"_s;
}

// No content type is passed, so the document alone decides how its bytes are read.
void TestSoapEnvelope::replyYieldsTheReturnText() {
    QFETCH(QString, operation);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QCOMPARE(ReadReplyEnvelope(body, *FindOperation(operation)), expected);
}

void TestSoapEnvelope::badReplyIsAnErrorNeverAValue_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<ServiceErrorKind>("kind");
    QTest::addColumn<QString>("message"); // checked for faults only

    const auto fault = ServiceErrorKind::Fault;
    const auto bad = ServiceErrorKind::Malformed;
    // The first row of replyYieldsTheReturnText_data shows that this reply is accepted. The rows
    // that alter it are therefore refused because of the change alone.
    const QByteArray good = LoginReply("<return xsi:type=\"xsd:string\">passed</return>");

    // The escaped brackets in the fault text have to be decoded before the text reaches the
    // caller.
    QTest::newRow("SOAP fault") << Reply("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                                         "<faultstring>Account &lt;locked&gt;</faultstring></SOAP-ENV:Fault>")
                                << fault << u"Account <locked>"_s;
    // A fault without a text has nothing to tell the caller, so it counts as malformed and not as
    // a fault.
    QTest::newRow("fault without a fault string")
        << Reply("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode></SOAP-ENV:Fault>") << bad
        << QString();
    QTest::newRow("empty body") << QByteArray() << bad << QString();
    QTest::newRow("HTML page") << QByteArray("<html><body>Internal Server Error</body></html>") << bad
                               << QString();
    QTest::newRow("plain text") << QByteArray("passed") << bad << QString();
    // The element names are the same as in SOAP 1.1 and only the envelope namespace differs, so
    // the reader has to check the namespace as well.
    QTest::newRow("SOAP 1.2 envelope")
        << QByteArray("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body>"
                      "<loginResponse><return>passed</return></loginResponse></e:Body></e:Envelope>")
        << bad << QString();
    QTest::newRow("no body")
        << QByteArray("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"></e:Envelope>")
        << bad << QString();
    QTest::newRow("body is empty") << Reply("") << bad << QString();
    QTest::newRow("truncated") << good.left(good.size() / 2) << bad << QString();
    // Cuts the last three characters, "pe>", off the closing envelope tag. The value has been read
    // in full by then, so the reader may hand it over only after it has reached the end of the
    // document.
    QTest::newRow("truncated at the last tag") << good.left(good.size() - 3) << bad << QString();
    QTest::newRow("mismatched tags") << Reply("<ns1:loginResponse><return>passed</ns1:loginResponse>") << bad
                                     << QString();
    // Puts a DTD after the declaration that defines the entity a as "passed", then uses &a; as the
    // value. A reader that expands entities would return "passed". Both replacements need the
    // exact text that Reply and LoginReply produce; if they find nothing, the reply stays good and
    // the row fails.
    QTest::newRow("DTD with an entity") << QByteArray(good)
                                               .replace("?>\n", "?>\n<!DOCTYPE x [<!ENTITY a \"passed\">]>")
                                               .replace(">passed<", ">&a;<")
                                        << bad << QString();
    // The DTD defines nothing here, and its presence alone is enough for a refusal.
    QTest::newRow("DTD alone") << QByteArray(good).replace("?>\n", "?>\n<!DOCTYPE SOAP-ENV:Envelope>") << bad
                               << QString();
    QTest::newRow("undeclared entity") << LoginReply("<return>&pass;</return>") << bad << QString();
    QTest::newRow("reply of another operation")
        << Reply("<ns1:getEmailResponse><return>passed</return></ns1:getEmailResponse>") << bad << QString();
    // The reply element has to be called loginResponse, the operation name with Response added. An
    // echo of the request element does not count.
    QTest::newRow("request element instead of reply")
        << Reply("<ns1:login><return>passed</return></ns1:login>") << bad << QString();
    QTest::newRow("no return part") << Reply("<ns1:loginResponse><result>passed</result></ns1:loginResponse>")
                                    << bad << QString();
    QTest::newRow("empty reply element") << Reply("<ns1:loginResponse/>") << bad << QString();
    // Taking the first would give "failed" and taking the last "passed". Neither may win, so the
    // whole reply is refused.
    QTest::newRow("two return parts")
        << LoginReply("<return>failed</return><return>passed</return>") << bad << QString();
    QTest::newRow("structured return")
        << LoginReply("<return><item>passed</item></return>") << bad << QString();
    // SOAP encoding allows a value to be placed elsewhere and pointed to by href. The reader does
    // not follow such references, and it must not take the empty element for an empty text either.
    QTest::newRow("return by reference") << LoginReply("<return href=\"#id1\"/>") << bad << QString();
    QTest::newRow("nil with content")
        << LoginReply("<return xsi:nil=\"true\">passed</return>") << bad << QString();
    // A good reply does not make up for extra content beside it: this row adds an element and the
    // next one adds text.
    QTest::newRow("second element in the body")
        << Reply("<ns1:loginResponse><return>passed</return></ns1:loginResponse><extra/>") << bad
        << QString();
    QTest::newRow("text in the body")
        << Reply("junk<ns1:loginResponse><return>passed</return></ns1:loginResponse>") << bad << QString();
    // A second root element makes the document ill-formed, and it shows only after the complete
    // first one, so stopping at the envelope's end tag would miss it.
    QTest::newRow("a second document") << good + "<more/>" << bad << QString();
    QTest::newRow("processing instruction")
        << Reply("<?php echo 1 ?><ns1:loginResponse><return>passed</return></ns1:loginResponse>") << bad
        << QString();
}

// Reads each body as a reply to login, whatever operation it was written for. The message is
// compared only for faults, because the wording of the other errors is not fixed here.
void TestSoapEnvelope::badReplyIsAnErrorNeverAValue() {
    QFETCH(QByteArray, body);
    QFETCH(ServiceErrorKind, kind);
    QFETCH(QString, message);
    try {
        const QString value = ReadReplyEnvelope(body, *FindOperation(u"login"));
        QFAIL(qPrintable(u"accepted as \""_s + value + u'"'));
    } catch (const ServiceError& e) {
        QCOMPARE(e.kind(), kind);
        if (kind == ServiceErrorKind::Fault) QCOMPARE(e.message(), message);
    }
}

// The service's description in the repository and the client's table must state the same contract.
void TestSoapEnvelope::charsetOfTheContentTypeWhenTheDocumentNamesNone_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected"); // null: refused as malformed

    // The same word in two encodings: ç is the byte E7 in the first and the pair C3 A7 in the
    // second. E7 followed by an ASCII letter is not valid UTF-8, so mistaking one for the other
    // cannot go unnoticed.
    const QByteArray latin1 = u"Fran\u00e7ais"_s.toLatin1();
    const QByteArray utf8 = u"Fran\u00e7ais"_s.toUtf8();
    // Removes the declaration that Reply writes and puts the given one, if any, in its place. The
    // 3 covers the two characters "?>" and the line break after them.
    auto bare = [](const QByteArray& country, const QByteArray& declaration = {}) {
        QByteArray reply =
            Reply("<ns1:getCountryResponse><return>" + country + "</return></ns1:getCountryResponse>");
        return declaration + reply.sliced(reply.indexOf("?>") + 3); // the envelope without its declaration
    };
    QTest::newRow("ISO-8859-1 named only by the header")
        << bare(latin1) << QByteArray("text/xml; charset=ISO-8859-1") << u"Français"_s;
    // The media type, the parameter name and the charset are read without regard to case, and the
    // charset may stand in quotation marks.
    QTest::newRow("quoted, in other cases")
        << bare(latin1) << QByteArray("Text/XML;Charset=\"iso-8859-1\"") << u"Français"_s;
    // A declaration that names no encoding settles nothing, so the header still decides.
    QTest::newRow("declaration without an encoding")
        << bare(latin1, "<?xml version=\"1.0\"?>") << QByteArray("text/xml; charset=latin1") << u"Français"_s;
    QTest::newRow("no charset: UTF-8") << bare(utf8) << QByteArray("text/xml") << u"Français"_s;
    // Bytes that do not fit the default are refused. Replacing them with a substitute character
    // would hand the caller an altered text.
    QTest::newRow("no charset, ISO-8859-1 bytes") << bare(latin1) << QByteArray("text/xml") << QString();
    // Reply declares UTF-8, and the bytes are UTF-8. If the header won, the ç would come out as
    // two characters.
    QTest::newRow("the declaration's encoding stands")
        << Reply("<ns1:getCountryResponse><return>" + utf8 + "</return></ns1:getCountryResponse>")
        << QByteArray("text/xml; charset=ISO-8859-1") << u"Français"_s;
    // The bytes EF BB BF mark the document as UTF-8, and like a declared encoding they take
    // precedence over the header.
    QTest::newRow("a byte-order mark stands")
        << "\xEF\xBB\xBF" + bare(utf8) << QByteArray("text/xml; charset=ISO-8859-1") << u"Français"_s;
    QTest::newRow("charset this client does not read")
        << bare(latin1) << QByteArray("text/xml; charset=x-unheard-of") << QString();
    // UTF-16LE joins every two of these bytes into one character, which leaves no XML markup to
    // find.
    QTest::newRow("not valid in its charset")
        << bare(latin1) << QByteArray("text/xml; charset=UTF-16LE") << QString();
}

void TestSoapEnvelope::charsetOfTheContentTypeWhenTheDocumentNamesNone() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    const OperationSpec& operation = *FindOperation(u"getCountry"_s);
    // Null stands for a refusal in the data table. isNull tells it apart from an empty text, which
    // would be a valid value.
    if (expected.isNull()) {
        try {
            ReadReplyEnvelope(body, operation, contentType);
            QFAIL("a reply in the wrong encoding gave a value");
        } catch (const ServiceError& e) {
            QCOMPARE(e.kind(), ServiceErrorKind::Malformed);
        }
        return;
    }
    QCOMPARE(ReadReplyEnvelope(body, operation, contentType), expected);
}

// Reads the WSDL file in one pass and collects the messages, operations and names, then compares
// them with the table that the client builds its requests from. A change to one of the two without
// the other fails here.
void TestSoapEnvelope::repositoryDescriptionMatchesTheContract() {
    // The macro has to expand to a string literal with the path of the description, and the build
    // has to define it.
    QFile file(QStringLiteral(KPW_SERVICE_DESCRIPTION));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QString wsdlNs = u"http://schemas.xmlsoap.org/wsdl/"_s;
    const QString soapNs = u"http://schemas.xmlsoap.org/wsdl/soap/"_s;
    // The file has @HOST@ in the place of the host, so the expected namespace and actions are
    // built with the same text.
    const QString ns = u"http://@HOST@/webservice.php"_s;

    QHash<QString, QStringList> messages; // message name -> "part:type"
    QStringList portTypeOps;
    QStringList bindingOps;
    QString style;
    QString currentMessage;
    QString currentBindingOp;
    QString serviceName;
    QString portName;
    // Operation elements of the same name and namespace appear under both portType and binding.
    // These two flags tell which list an operation belongs to.
    bool inPortType = false;
    bool inBinding = false;
    QXmlStreamReader r(&file);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::EndElement) {
            if (r.name() == u"portType") inPortType = false;
            // The SOAP extension has an element called binding as well, and it closes inside the
            // WSDL one. Without the namespace check its end tag would clear the flag before the
            // first operation is reached.
            if (r.name() == u"binding" && r.namespaceUri() == wsdlNs) inBinding = false;
            continue;
        }
        if (!r.isStartElement()) continue;
        const auto a = r.attributes();
        // A message element comes before its parts, so the name kept here is the key under which
        // the following parts are filed.
        if (r.namespaceUri() == wsdlNs && r.name() == u"message")
            currentMessage = a.value(u"name"_s).toString();
        else if (r.namespaceUri() == wsdlNs && r.name() == u"part")
            messages[currentMessage] << a.value(u"name"_s).toString() + u':' + a.value(u"type"_s).toString();
        else if (r.namespaceUri() == wsdlNs && r.name() == u"portType")
            inPortType = a.value(u"name"_s) == PortTypeName;
        else if (r.namespaceUri() == wsdlNs && r.name() == u"binding")
            inBinding = true;
        else if (r.namespaceUri() == wsdlNs && r.name() == u"operation" && inPortType)
            portTypeOps << a.value(u"name"_s).toString();
        else if (r.namespaceUri() == wsdlNs && r.name() == u"operation" && inBinding)
            currentBindingOp = a.value(u"name"_s).toString();
        else if (r.namespaceUri() == soapNs && r.name() == u"binding")
            style = a.value(u"style"_s).toString();
        else if (r.namespaceUri() == soapNs && r.name() == u"operation")
            bindingOps << currentBindingOp + u'=' + a.value(u"soapAction"_s).toString();
        else if (r.namespaceUri() == soapNs && r.name() == u"body") {
            // Checked while the element passes, since nothing of it is needed later. The first
            // mismatch ends the test inside the loop.
            QCOMPARE(a.value(u"use"_s), u"encoded"_s);
            QCOMPARE(a.value(u"namespace"_s), ns);
            QCOMPARE(a.value(u"encodingStyle"_s), u"http://schemas.xmlsoap.org/soap/encoding/"_s);
        } else if (r.namespaceUri() == wsdlNs && r.name() == u"service")
            serviceName = a.value(u"name"_s).toString();
        else if (r.namespaceUri() == wsdlNs && r.name() == u"port")
            portName = a.value(u"name"_s).toString();
    }
    // The loop also ends when the reader meets an error, so this has to be ruled out before the
    // collected lists are compared.
    QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
    QCOMPARE(style, u"rpc"_s);
    QCOMPARE(serviceName, ServiceName);
    QCOMPARE(portName, PortName);

    QStringList expectedOps;
    QStringList expectedActions;
    for (const auto& op : PortTypeOperations()) {
        expectedOps << op.name;
        expectedActions << op.name + u'=' + SoapAction(ns, op);
        QStringList parts;
        // For login the list is username:xsd:string, password:xsd:string and probe_id:xsd:long.
        // The order counts, since the parts of a message were collected in document order.
        for (const auto& p : op.parts)
            parts << p.name + u":xsd:"_s + SchemaTypeName(p.type);
        // A message is looked up by the operation name with Request or Response added. One that
        // the file does not have gives an empty list, which does not match the parts the table
        // states.
        QCOMPARE(messages.value(op.name + u"Request"_s), parts);
        QCOMPARE(messages.value(op.name + u"Response"_s), QStringList{u"return:xsd:string"_s});
    }
    // Comparing whole lists also finds an operation that only the file has, or one in another
    // place, which the loop above would not notice.
    QCOMPARE(portTypeOps, expectedOps);
    QCOMPARE(bindingOps, expectedActions);
}

// Nothing here uses windows or input events, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestSoapEnvelope)
#include "tst_soap_envelope.moc"
