#include "history/RunsCsv.h"

#include "history/RunEvent.h"

#include <QDateTime>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimeZone>

namespace {

QStringList HeaderFields() {
    QStringList fields{QStringLiteral("run_id"),
                       QStringLiteral("time"),
                       QStringLiteral("probe_serial"),
                       QStringLiteral("user_name"),
                       QStringLiteral("guest"),
                       QStringLiteral("firmware"),
                       QStringLiteral("fpga"),
                       QStringLiteral("program_version"),
                       QStringLiteral("outcome"),
                       QStringLiteral("frames_arrived"),
                       QStringLiteral("report_state"),
                       QStringLiteral("probe_library"),
                       QStringLiteral("probe_library_sha256"),
                       QStringLiteral("simulated_probe")};
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = QStringLiteral("slice%1_").arg(slice);
        fields << s + QStringLiteral("expected_ml") << s + QStringLiteral("measured_ml")
               << s + QStringLiteral("minimum_ml") << s + QStringLiteral("maximum_ml")
               << s + QStringLiteral("verdict") << s + QStringLiteral("reported");
    }
    return fields;
}

// The system's time zone, read once for a whole export: the C library's local time, which toLocalTime()
// goes through, reads the zone file's status again for every row on Linux (a quarter of a long export). The
// C library is kept where Qt's reading of the zone does not agree with it now.
QTimeZone LocalZone() {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = QDateTime::currentDateTime();
    if (zone.isValid() && now.toTimeZone(zone).offsetFromUtc() == now.offsetFromUtc()) return zone;
    return {};
}

// Local time with its offset, written out even when it is zero, so that a row keeps its instant wherever it
// is read.
QString LocalIsoTime(const QString& utcText, const QTimeZone& zone) {
    const QDateTime utc = QDateTime::fromString(utcText, Qt::ISODateWithMs);
    const QDateTime local = zone.isValid() ? utc.toTimeZone(zone) : utc.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString CsvTextField(const QString& text) {
    QString field = text;
    if (!field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.front()))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
        field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))) {
        field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

qint64 WriteRunsCsv(const QSqlDatabase& db, const RunFilter& filter, QIODevice& out, QString& error) {
    const FilterClause where = WhereClause(filter);
    QStringList columns{QStringLiteral("run_id"), QStringLiteral("started_utc"),
                        QStringLiteral("probe_serial"), QStringLiteral("user_name"), QStringLiteral("guest"),
                        // The version, or the status line of a run recorded before versions were kept.
                        QStringLiteral("COALESCE(firmware_version, firmware_line)"),
                        QStringLiteral("fpga_version"), QStringLiteral("program_version"),
                        QStringLiteral("outcome"), QStringLiteral("frames_arrived"), ReportStateColumn(),
                        QStringLiteral("probe_library_name"), QStringLiteral("probe_library_sha256"),
                        QStringLiteral("simulated_probe")};
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = QStringLiteral("s%1_").arg(slice);
        // A slice without a measured volume leaves its cell empty; its verdict says why.
        columns << s + QStringLiteral("expected") << s + QStringLiteral("measured")
                << s + QStringLiteral("lower") << s + QStringLiteral("upper") << s + QStringLiteral("verdict")
                << s + QStringLiteral("reported");
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
                       QStringLiteral(" FROM runs") + where.sql +
                       QStringLiteral(" ORDER BY started_utc DESC, rowid DESC"))) {
        error = query.lastError().text();
        return -1;
    }
    for (const QVariant& value : where.values)
        query.addBindValue(value);
    if (!query.exec()) {
        error = query.lastError().text();
        return -1;
    }

    // Text columns are quoted as needed; the rest are integers or the program's own words.
    constexpr std::array<bool, 14> TextColumn{false, false, true,  true,  false, true,  true,
                                              true,  false, false, false, true,  false, false};
    QByteArray chunk =
        QByteArrayLiteral("\xEF\xBB\xBF") + HeaderFields().join(QLatin1Char(',')).toUtf8() + "\r\n";
    qint64 rows = 0;
    const QTimeZone zone = LocalZone();
    QStringList fields;
    fields.reserve(int(columns.size()));
    while (query.next()) {
        fields.clear();
        for (int c = 0; c < columns.size(); ++c) {
            const QString value = query.value(c).toString();
            if (c == 1)
                fields << LocalIsoTime(value, zone);
            else if (c < int(TextColumn.size()) && TextColumn[size_t(c)])
                fields << CsvTextField(value);
            else
                fields << value;
        }
        chunk += fields.join(QLatin1Char(',')).toUtf8();
        chunk += "\r\n";
        ++rows;
        if (chunk.size() > 1 << 16) {
            if (out.write(chunk) != chunk.size()) {
                error = out.errorString();
                return -1;
            }
            chunk.clear();
        }
    }
    if (query.lastError().isValid()) {
        error = query.lastError().text();
        return -1;
    }
    if (out.write(chunk) != chunk.size()) {
        error = out.errorString();
        return -1;
    }
    return rows;
}

QByteArray CsvHeadRecord(const ChainHead& head) {
    return "#history_head," + QByteArray::number(head.seq) + ',' + head.link + "\r\n";
}

bool RecordExport(HistoryDatabase& history, const RunFilter& filter, const QString& exportPath,
                  const QByteArray& sha256Hex, qint64 rows, QString& error) {
    QJsonObject filterDetails{{QStringLiteral("probe"), filter.probeSerial}};
    if (filter.from) filterDetails.insert(QStringLiteral("from"), filter.from->toString(Qt::ISODate));
    if (filter.to) filterDetails.insert(QStringLiteral("to"), filter.to->toString(Qt::ISODate));
    const bool added =
        history.addHistoryEvent(EventKey(RunEventKind::Exported),
                                QJsonObject{{QStringLiteral("path"), exportPath},
                                            {QStringLiteral("sha256"), QString::fromLatin1(sha256Hex)},
                                            {QStringLiteral("filter"), filterDetails},
                                            {QStringLiteral("rows"), double(rows)}});
    if (!added) error = history.lastError();
    return added;
}
