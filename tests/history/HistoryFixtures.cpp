#include "HistoryFixtures.h"

#include <QTimeZone>

#include <array>

StoredRun SampleRun(const QString& serial, const QDateTime& startedUtc) {
    constexpr std::array<std::array<int32_t, 3>, 6> Limits{
        {{25, 5, 45}, {50, 30, 70}, {100, 80, 120}, {250, 223, 276}, {500, 450, 551}, {1000, 900, 1100}}};
    StoredRun run;
    run.runId = QUuid::createUuid();
    run.startedUtc = startedUtc;
    run.userName = QStringLiteral("Anne Martin");
    run.probeSerial = serial;
    run.firmwareVersion = QStringLiteral("1.2");
    run.fpgaVersion = QStringLiteral("4");
    run.probeLibraryName = QStringLiteral("TessaronCore32.dll");
    run.probeLibrarySha256 = QStringLiteral("5f").repeated(32);
    run.simulatedProbe = false;
    run.programVersion = QStringLiteral("2.3");
    run.language = QStringLiteral("English");
    run.outcome = RunOutcome::Passed;
    run.framesArrived = 24;
    run.reportOwed = true;
    run.certificateOwed = true;
    for (size_t i = 0; i < 6; ++i) {
        const auto& [expected, lower, upper] = Limits[i];
        run.slices[i] = {expected, expected + 1, expected + 1, lower, upper, SliceVerdict::Passed};
    }
    return run;
}

QList<QStringList> ReadCsv(const QByteArray& bytes, bool* hadByteOrderMark) {
    QByteArray body = bytes;
    const bool bom = body.startsWith("\xEF\xBB\xBF");
    if (bom) body.remove(0, 3);
    if (hadByteOrderMark) *hadByteOrderMark = bom;
    const QString text = QString::fromUtf8(body);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            row << field;
            field.clear();
            rows << row;
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty()) rows << (row << field);
    return rows;
}
