// Envelope writing and strict reply reading: per-call overhead, and the largest reply the client accepts.
#include "webservice/ServiceContract.h"
#include "webservice/SoapEnvelope.h"

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

namespace {

QByteArray ReplyWithText(const QByteArray& text) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:ns1=\"http://h/webservice.php\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><SOAP-ENV:Body><ns1:getAddressResponse>"
           "<return xsi:type=\"xsd:string\">" +
           text + "</return></ns1:getAddressResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

void WriteCalibrationRequest(benchmark::State& state) {
    const OperationSpec& op = *FindOperation(u"calibration");
    const QList<QVariant> args{u"Zoë <clinic> & co"_s,
                               qint64(12345),
                               qint64(25),
                               qint64(50),
                               qint64(100),
                               qint64(250),
                               qint64(500),
                               qint64(1000)};
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(WriteRequestEnvelope(u"http://h/webservice.php"_s, op, args));
}
BENCHMARK(WriteCalibrationRequest);

void ReadTypicalReply(benchmark::State& state) {
    const OperationSpec& op = *FindOperation(u"getAddress");
    const QByteArray body = ReplyWithText("12 Harbour Street &amp; Quay");
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(ReadReplyEnvelope(body, op));
}
BENCHMARK(ReadTypicalReply);

void ReadLargestAcceptedReply(benchmark::State& state) {
    const OperationSpec& op = *FindOperation(u"getAddress");
    QByteArray body = ReplyWithText({});
    body = ReplyWithText(QByteArray(qsizetype{1024} * 1024 - body.size(), 'x'));
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(ReadReplyEnvelope(body, op));
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(ReadLargestAcceptedReply)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
