#include "history/RunFilter.h"

#include <QDateTime>
#include <QStringList>
#include <QTime>

namespace {

// The first instant of a local date, as the runs table writes times (UTC, fixed width, so text order is
// time order).
QString UtcBound(const QDate& localDate) {
    return QDateTime(localDate, QTime(0, 0)).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QLatin1Char('Z');
}

} // namespace

QString ReportStateColumn() {
    return QStringLiteral(
        "COALESCE((SELECT CASE e.kind WHEN 'report delivered' THEN 'delivered' WHEN 'report waiting' "
        "THEN 'waiting' WHEN 'report uncertain' THEN 'uncertain' ELSE 'set aside' END FROM events e WHERE "
        "e.run_id = runs.run_id AND e.kind IN ('report delivered', 'report waiting', 'report set aside', "
        "'report uncertain') ORDER BY e.event_id DESC LIMIT 1), CASE WHEN report_owed THEN 'uncertain' ELSE "
        "'not reported' END)");
}

FilterClause WhereClause(const RunFilter& filter) {
    QStringList terms;
    FilterClause clause;
    if (!filter.probeSerial.isEmpty()) {
        terms << QStringLiteral("probe_serial = ?");
        clause.values << filter.probeSerial;
    }
    if (filter.from) {
        terms << QStringLiteral("started_utc >= ?");
        clause.values << UtcBound(*filter.from);
    }
    if (filter.to) {
        terms << QStringLiteral("started_utc < ?");
        clause.values << UtcBound(filter.to->addDays(1));
    }
    if (!terms.isEmpty()) clause.sql = QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    return clause;
}

FilterClause RunListStatement(const RunFilter& filter) {
    FilterClause where = WhereClause(filter);
    QStringList columns{QStringLiteral("run_id"), QStringLiteral("started_utc"),
                        QStringLiteral("probe_serial"), QStringLiteral("user_name"),
                        QStringLiteral("outcome"), QStringLiteral("frames_arrived"),
                        // The last word on the report; a report owed with no word on it is uncertain.
                        ReportStateColumn()};
    for (int slice = 1; slice <= 6; ++slice)
        columns << QStringLiteral("s%1_measured").arg(slice);
    for (int slice = 1; slice <= 6; ++slice)
        columns << QStringLiteral("s%1_verdict").arg(slice);
    columns << QStringLiteral("simulated_probe");
    where.sql = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
                QStringLiteral(" FROM runs") + where.sql +
                QStringLiteral(" ORDER BY started_utc DESC, rowid DESC");
    return where;
}

bool PrepareRunList(QSqlQuery& query, const RunFilter& filter) {
    const FilterClause statement = RunListStatement(filter);
    if (!query.prepare(statement.sql)) return false;
    for (const QVariant& value : statement.values)
        query.addBindValue(value);
    return true;
}
