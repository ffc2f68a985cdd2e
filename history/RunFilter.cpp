#include "history/RunFilter.h"

#include <QDateTime>
#include <QStringList>
#include <QTime>

using namespace Qt::Literals::StringLiterals;

namespace {

// The first instant of a local date, as the runs table writes times (UTC, fixed width, so text order is
// time order).
QString UtcBound(const QDate& localDate) {
    return QDateTime(localDate, QTime(0, 0)).toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) +
           QLatin1Char('Z');
}

} // namespace

QString ReportStateColumn() {
    return u"COALESCE((SELECT CASE e.kind WHEN 'report delivered' THEN 'delivered' WHEN 'report waiting' "
           "THEN 'waiting' WHEN 'report uncertain' THEN 'uncertain' ELSE 'set aside' END FROM events e WHERE "
           "e.run_id = runs.run_id AND e.kind IN ('report delivered', 'report waiting', 'report set aside', "
           "'report uncertain') ORDER BY e.event_id DESC LIMIT 1), CASE WHEN report_owed THEN 'uncertain' "
           "ELSE "
           "'not reported' END)"_s;
}

FilterClause WhereClause(const RunFilter& filter) {
    QStringList terms;
    FilterClause clause;
    if (!filter.probeSerial.isEmpty()) {
        terms << u"probe_serial = ?"_s;
        clause.values << filter.probeSerial;
    }
    if (filter.from) {
        terms << u"started_utc >= ?"_s;
        clause.values << UtcBound(*filter.from);
    }
    if (filter.to) {
        terms << u"started_utc < ?"_s;
        clause.values << UtcBound(filter.to->addDays(1));
    }
    if (!terms.isEmpty()) clause.sql = u" WHERE "_s + terms.join(u" AND "_s);
    return clause;
}

FilterClause RunListStatement(const RunFilter& filter) {
    FilterClause where = WhereClause(filter);
    QStringList columns{u"run_id"_s, u"started_utc"_s, u"probe_serial"_s, u"user_name"_s, u"outcome"_s,
                        u"frames_arrived"_s,
                        // The last word on the report; a report owed with no word on it is uncertain.
                        ReportStateColumn()};
    for (int slice = 1; slice <= 6; ++slice)
        columns << u"s%1_measured"_s.arg(slice);
    for (int slice = 1; slice <= 6; ++slice)
        columns << u"s%1_verdict"_s.arg(slice);
    columns << u"simulated_probe"_s;
    where.sql = u"SELECT "_s + columns.join(u", "_s) + u" FROM runs"_s + where.sql +
                u" ORDER BY started_utc DESC, rowid DESC"_s;
    return where;
}

bool PrepareRunList(QSqlQuery& query, const RunFilter& filter) {
    const FilterClause statement = RunListStatement(filter);
    if (!query.prepare(statement.sql)) return false;
    for (const QVariant& value : statement.values)
        query.addBindValue(value);
    return true;
}
