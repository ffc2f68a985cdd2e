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

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList HeaderFields() {
    QStringList fields{u"run_id"_s,
                       u"time"_s,
                       u"probe_serial"_s,
                       u"user_name"_s,
                       u"guest"_s,
                       u"firmware"_s,
                       u"fpga"_s,
                       u"program_version"_s,
                       u"outcome"_s,
                       u"frames_arrived"_s,
                       u"report_state"_s,
                       u"probe_library"_s,
                       u"probe_library_sha256"_s,
                       u"simulated_probe"_s};
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = u"slice%1_"_s.arg(slice);
        fields << s + u"expected_ml"_s << s + u"measured_ml"_s << s + u"minimum_ml"_s << s + u"maximum_ml"_s
               << s + u"verdict"_s << s + u"reported"_s;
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
    return local.toString(u"yyyy-MM-ddTHH:mm:ss"_s) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           u"%1:%2"_s.arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString CsvTextField(const QString& text) {
    QString field = text;
    if (!field.isEmpty() && u"=+-@\t\r"_s.contains(field.front())) field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
        field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))) {
        field.replace(u"\""_s, u"\"\""_s);
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

qint64 WriteRunsCsv(const QSqlDatabase& db, const RunFilter& filter, QIODevice& out, QString& error) {
    const FilterClause where = WhereClause(filter);
    QStringList columns{u"run_id"_s, u"started_utc"_s, u"probe_serial"_s, u"user_name"_s, u"guest"_s,
                        // The version, or the status line of a run recorded before versions were kept.
                        u"COALESCE(firmware_version, firmware_line)"_s, u"fpga_version"_s,
                        u"program_version"_s, u"outcome"_s, u"frames_arrived"_s, ReportStateColumn(),
                        u"probe_library_name"_s, u"probe_library_sha256"_s, u"simulated_probe"_s};
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = u"s%1_"_s.arg(slice);
        // A slice without a measured volume leaves its cell empty; its verdict says why.
        columns << s + u"expected"_s << s + u"measured"_s << s + u"lower"_s << s + u"upper"_s
                << s + u"verdict"_s << s + u"reported"_s;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(u"SELECT "_s + columns.join(u", "_s) + u" FROM runs"_s + where.sql +
                       u" ORDER BY started_utc DESC, rowid DESC"_s)) {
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
    QJsonObject filterDetails{{u"probe"_s, filter.probeSerial}};
    if (filter.from) filterDetails.insert(u"from"_s, filter.from->toString(Qt::ISODate));
    if (filter.to) filterDetails.insert(u"to"_s, filter.to->toString(Qt::ISODate));
    const bool added = history.addHistoryEvent(EventKey(RunEventKind::Exported),
                                               QJsonObject{{u"path"_s, exportPath},
                                                           {u"sha256"_s, QString::fromLatin1(sha256Hex)},
                                                           {u"filter"_s, filterDetails},
                                                           {u"rows"_s, double(rows)}});
    if (!added) error = history.lastError();
    return added;
}
