#pragma once

#include "history/Trend.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <array>
#include <vector>

// A probe's judged runs (passed and failed), oldest first, slice by slice.
struct ProbeTrend {
    std::vector<QDate> dates; // local dates of the runs
    std::array<std::vector<TrendSample>, 6> slices;
    std::array<int32_t, 6> expected{}; // ml, of the newest run
};

ProbeTrend LoadProbeTrend(const QSqlDatabase& db, const QString& probeSerial);
