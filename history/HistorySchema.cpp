/*
 * Defines the history's tables, indexes and triggers as a list of steps, one for each schema
 * version, and runs those a file still needs. The length of the list is the version number, so
 * adding a step raises it. MigrateHistorySchema() starts no transaction itself; without one around
 * it, a failure midway leaves the statements already run in place.
 */
#include "history/HistorySchema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <vector>

namespace {

// Makes 36 definitions, s1_expected to s6_verdict. recordRun() and run() build the same names on
// their own, so a change here must be made there too.
QStringList SliceColumns() {
    QStringList columns;
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = QStringLiteral("s%1_").arg(slice);
        columns << s + QStringLiteral("expected INTEGER NOT NULL")
                << s + QStringLiteral("measured INTEGER NOT NULL")
                << s + QStringLiteral("reported INTEGER NOT NULL")
                << s + QStringLiteral("lower INTEGER NOT NULL")
                << s + QStringLiteral("upper INTEGER NOT NULL")
                << s + QStringLiteral("verdict TEXT NOT NULL");
    }
    return columns;
}

// Nothing in the history is ever changed or removed; the database itself refuses it.
QString NeverChanged(const QString& table) {
    // MigrateHistorySchema() splits this text at a semicolon followed by a line break. The one
    // between the triggers must keep that form, and the one before END must not take it, or a
    // trigger would be cut in two.
    return QStringLiteral("CREATE TRIGGER %1_never_updated BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, "
                          "'history rows are never changed'); END;\n"
                          "CREATE TRIGGER %1_never_deleted BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, "
                          "'history rows are never removed'); END")
        .arg(table);
}

// Step n, counted from 0, takes a file from version n to n + 1. A file already at version 1 does
// not run the first step again, so a schema change belongs in a new step at the end.
std::vector<QStringList> Steps() {
    return {
        // Version 1: runs, their pictures and their events.
        {QStringLiteral(
             "CREATE TABLE runs (run_id TEXT PRIMARY KEY NOT NULL, started_utc TEXT NOT NULL, "
             "user_name TEXT NOT NULL, guest INTEGER NOT NULL, probe_serial TEXT NOT NULL, "
             "firmware_line TEXT NOT NULL, fpga_line TEXT NOT NULL, program_version TEXT NOT NULL, "
             "language TEXT NOT NULL, outcome TEXT NOT NULL, frames_arrived INTEGER NOT NULL, "
             "report_owed INTEGER NOT NULL, ") +
             SliceColumns().join(QStringLiteral(", ")) + QStringLiteral(")"),
         QStringLiteral(
             "CREATE TABLE pictures (run_id TEXT NOT NULL REFERENCES runs(run_id), slice INTEGER NOT "
             "NULL CHECK (slice BETWEEN 1 AND 6), png BLOB NOT NULL, PRIMARY KEY (run_id, slice))"),
         QStringLiteral(
             "CREATE TABLE events (event_id INTEGER PRIMARY KEY AUTOINCREMENT, run_id TEXT NOT NULL "
             "REFERENCES runs(run_id), at_utc TEXT NOT NULL, kind TEXT NOT NULL, details TEXT NOT "
             "NULL)"),
         QStringLiteral("CREATE INDEX runs_by_serial ON runs(probe_serial, started_utc)"),
         QStringLiteral("CREATE INDEX runs_by_time ON runs(started_utc)"),
         QStringLiteral("CREATE INDEX events_by_run ON events(run_id, event_id)"),
         NeverChanged(QStringLiteral("runs")), NeverChanged(QStringLiteral("pictures")),
         NeverChanged(QStringLiteral("events"))},
    };
}

} // namespace

int HistorySchemaVersion() {
    return int(Steps().size());
}

// With one step, fromVersion 0 runs steps[0] and stores 1, and fromVersion 1 runs nothing. The
// version is written after its step's statements, so a step that fails does not raise it.
bool MigrateHistorySchema(QSqlDatabase& db, int fromVersion, QString& error) {
    const std::vector<QStringList> steps = Steps();
    for (size_t step = size_t(fromVersion); step < steps.size(); ++step) {
        for (const QString& block : steps[step]) {
            // A trigger pair is two statements; SQLite prepares one at a time.
            for (const QString& statement : block.split(QStringLiteral(";\n"))) {
                QSqlQuery query(db);
                if (!query.prepare(statement) || !query.exec()) {
                    error = query.lastError().text();
                    return false;
                }
            }
        }
        QSqlQuery version(db);
        // PRAGMA takes no bound value; the number is the program's own.
        if (!version.prepare(QStringLiteral("PRAGMA user_version = %1").arg(step + 1)) || !version.exec()) {
            error = version.lastError().text();
            return false;
        }
    }
    return true;
}
