#pragma once

#include <QDate>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <optional>

// Which runs a list or an export shows: one probe (exact serial number) and a range of local dates, both
// ends included; empty parts do not filter.
struct RunFilter {
    QString probeSerial;
    std::optional<QDate> from;
    std::optional<QDate> to;
};

// The WHERE clause (or nothing) with its values in order, for statements over the runs table; the values
// are bound, never written into the text.
struct FilterClause {
    QString sql;
    QVariantList values;
};
FilterClause WhereClause(const RunFilter& filter);

// The expression that gives a run's report state (ReportStateKey words) in a statement over the runs table:
// the last word on its report, or uncertain when one is owed and nothing says what became of it.
QString ReportStateColumn();

// The list's columns, newest first.
enum class RunColumn {
    RunId,
    Started,
    ProbeSerial,
    UserName,
    Outcome,
    FramesArrived,
    ReportState,
    Measured1, // Measured1 + i for slice i + 1
    Verdict1 = Measured1 + 6,
    SimulatedProbe = Verdict1 + 6,
    Count,
};

// The statement behind the list: the columns above, for the runs that the filter lets through.
FilterClause RunListStatement(const RunFilter& filter);
// The same statement prepared on db with its values bound; not yet executed.
bool PrepareRunList(QSqlQuery& query, const RunFilter& filter);
