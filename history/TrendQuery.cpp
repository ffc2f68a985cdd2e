#include "history/TrendQuery.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

using namespace Qt::Literals::StringLiterals;

ProbeTrend LoadProbeTrend(const QSqlDatabase& db, const QString& probeSerial) {
    ProbeTrend trend;
    QStringList columns{u"started_utc"_s, u"outcome"_s};
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = u"s%1_"_s.arg(slice);
        columns << s + u"measured"_s << s + u"lower"_s << s + u"upper"_s << s + u"expected"_s;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(u"SELECT "_s + columns.join(u", "_s) +
                       u" FROM runs WHERE probe_serial = ? AND outcome IN ('passed', 'failed') ORDER "
                       "BY started_utc, rowid"_s))
        return trend;
    query.addBindValue(probeSerial);
    if (!query.exec()) return trend;
    while (query.next()) {
        trend.dates.push_back(
            QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs).toLocalTime().date());
        const bool passed = query.value(1).toString() == u"passed"_s;
        for (int slice = 0; slice < 6; ++slice) {
            const int base = 2 + slice * 4;
            const QVariant measured = query.value(base);
            trend.slices[size_t(slice)].push_back(
                {measured.isNull() ? std::nullopt : std::optional<int32_t>(measured.toInt()),
                 query.value(base + 1).toInt(), query.value(base + 2).toInt(), passed});
            trend.expected[size_t(slice)] = query.value(base + 3).toInt();
        }
    }
    return trend;
}
