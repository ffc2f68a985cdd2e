#include "history/HistorySchema.h"

#include "history/HistoryChain.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>

namespace {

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

// Version 2's slices: a slice with no measured volume (air, out of range, nothing judged) holds none, and
// the code reported for it on the wire stays in its own column.
QStringList SliceColumnsWithoutCodes() {
    QStringList columns;
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = QStringLiteral("s%1_").arg(slice);
        columns << s + QStringLiteral("expected INTEGER NOT NULL") << s + QStringLiteral("measured INTEGER")
                << s + QStringLiteral("reported INTEGER") << s + QStringLiteral("lower INTEGER NOT NULL")
                << s + QStringLiteral("upper INTEGER NOT NULL")
                << s + QStringLiteral("verdict TEXT NOT NULL");
    }
    return columns;
}

QStringList RunColumnsV2() {
    QStringList columns{QStringLiteral("chain_seq"),
                        QStringLiteral("run_id"),
                        QStringLiteral("started_utc"),
                        QStringLiteral("user_name"),
                        QStringLiteral("guest"),
                        QStringLiteral("probe_serial"),
                        QStringLiteral("firmware_version"),
                        QStringLiteral("fpga_version"),
                        QStringLiteral("firmware_line"),
                        QStringLiteral("program_version"),
                        QStringLiteral("language"),
                        QStringLiteral("outcome"),
                        QStringLiteral("frames_arrived"),
                        QStringLiteral("report_owed"),
                        QStringLiteral("certificate_owed"),
                        QStringLiteral("probe_library_name"),
                        QStringLiteral("probe_library_sha256"),
                        QStringLiteral("simulated_probe")};
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = QStringLiteral("s%1_").arg(slice);
        for (const char* name : {"expected", "measured", "reported", "lower", "upper", "verdict"})
            columns << s + QString::fromLatin1(name);
    }
    return columns;
}

// Nothing in the history is ever changed or removed; the database itself refuses it.
QString NeverChanged(const QString& table) {
    return QStringLiteral("CREATE TRIGGER %1_never_updated BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, "
                          "'history rows are never changed'); END;\n"
                          "CREATE TRIGGER %1_never_deleted BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, "
                          "'history rows are never removed'); END")
        .arg(table);
}

QString DropNeverChanged(const QString& table) {
    return QStringLiteral("DROP TRIGGER %1_never_updated;\nDROP TRIGGER %1_never_deleted").arg(table);
}

// SQLite fires no delete trigger when INSERT OR REPLACE removes the row it replaces, so an insert under a key
// already taken is refused before it happens.
QString NeverReplaced(const QString& table, const QString& keyMatch) {
    return QStringLiteral(
               "CREATE TRIGGER %1_never_replaced BEFORE INSERT ON %1 WHEN EXISTS (SELECT 1 FROM %1 "
               "WHERE %2) BEGIN SELECT RAISE(ABORT, 'history rows are never replaced'); END")
        .arg(table, keyMatch);
}

bool Exec(QSqlDatabase& db, const QString& statement, QString& error) {
    QSqlQuery query(db);
    if (!query.prepare(statement) || !query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

bool ExecBlock(QSqlDatabase& db, const QString& block, QString& error) {
    // A trigger pair is two statements; SQLite prepares one at a time.
    for (const QString& statement : block.split(QStringLiteral(";\n")))
        if (!Exec(db, statement, error)) return false;
    return true;
}

// The rows of a version 1 history chained as they were found: each run in the order it was added followed by
// its pictures, then every event in its order. Nothing of a row's content is changed, except that a slice
// with no measured volume loses the code that stood for one.
bool ChainExistingRows(QSqlDatabase& db, QString& error) {
    QStringList select{
        QStringLiteral("run_id"), QStringLiteral("started_utc"), QStringLiteral("user_name"),
        QStringLiteral("guest"), QStringLiteral("probe_serial"),
        // The version out of the status line "Firmware version : 2.1    FPGA version : 3".
        QStringLiteral("CASE WHEN firmware_line LIKE 'Firmware version : %    FPGA version : %' "
                       "THEN trim(substr(firmware_line, 20, instr(firmware_line, '    FPGA') - "
                       "20)) END"),
        QStringLiteral("NULLIF(fpga_line, '')"), QStringLiteral("firmware_line"),
        QStringLiteral("program_version"), QStringLiteral("language"), QStringLiteral("outcome"),
        QStringLiteral("frames_arrived"), QStringLiteral("report_owed"),
        // Whether a certificate was owed is not known of runs before it was kept, nor their probe library.
        QStringLiteral("NULL"), QStringLiteral("NULL"), QStringLiteral("NULL"), QStringLiteral("NULL")};
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = QStringLiteral("s%1_").arg(slice);
        select << s + QStringLiteral("expected")
               << QStringLiteral("CASE WHEN %1verdict = 'passed' THEN %1measured END").arg(s)
               << QStringLiteral("CASE WHEN %1verdict <> '' THEN %1reported END").arg(s)
               << s + QStringLiteral("lower") << s + QStringLiteral("upper") << s + QStringLiteral("verdict");
    }
    const ChainedTable& runs = ChainedTableNamed(QStringLiteral("runs"));
    QStringList marks;
    for (qsizetype i = 0; i < runs.columns.size() + 1; ++i)
        marks << QStringLiteral("?");
    QSqlQuery read(db);
    read.setForwardOnly(true);
    if (!read.prepare(QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) +
                      QStringLiteral(" FROM runs ORDER BY rowid")) ||
        !read.exec()) {
        error = read.lastError().text();
        return false;
    }
    QSqlQuery insert(db);
    QSqlQuery pictures(db);
    QSqlQuery mark(db);
    if (!insert.prepare(
            QStringLiteral("INSERT INTO runs_v2 (%1, link) VALUES (%2)")
                .arg(runs.columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))) ||
        !pictures.prepare(
            QStringLiteral("SELECT slice, png FROM pictures WHERE run_id = ? ORDER BY rowid")) ||
        !mark.prepare(
            QStringLiteral("UPDATE pictures SET chain_seq = ?, link = ? WHERE run_id = ? AND slice = ?"))) {
        error = insert.lastError().text() + pictures.lastError().text() + mark.lastError().text();
        return false;
    }
    qint64 seq = 0;
    QByteArray link;
    const auto failed = [&](const QSqlQuery& query) {
        error = query.lastError().text();
        return false;
    };
    while (read.next()) {
        QVariantList values{++seq};
        for (int c = 0; c < int(select.size()); ++c)
            values << read.value(c);
        link = ChainLink(link, runs.name, values);
        for (const QVariant& value : values)
            insert.addBindValue(value);
        insert.addBindValue(QString::fromLatin1(link));
        if (!insert.exec()) return failed(insert);
        pictures.addBindValue(values[1]);
        if (!pictures.exec()) return failed(pictures);
        while (pictures.next()) {
            const QVariantList picture{++seq, values[1], pictures.value(0), pictures.value(1)};
            link = ChainLink(link, QStringLiteral("pictures"), picture);
            mark.addBindValue(seq);
            mark.addBindValue(QString::fromLatin1(link));
            mark.addBindValue(values[1]);
            mark.addBindValue(pictures.value(0));
            if (!mark.exec()) return failed(mark);
        }
    }
    if (read.lastError().isValid()) return failed(read);
    QSqlQuery events(db);
    events.setForwardOnly(true);
    QSqlQuery markEvent(db);
    if (!events.prepare(QStringLiteral("SELECT event_id, run_id, at_utc, kind, details FROM events ORDER BY "
                                       "event_id")) ||
        !events.exec() ||
        !markEvent.prepare(QStringLiteral("UPDATE events SET chain_seq = ?, link = ? WHERE "
                                          "event_id = ?")))
        return failed(events.lastError().isValid() ? events : markEvent);
    while (events.next()) {
        QVariantList values{++seq};
        for (int c = 0; c < 5; ++c)
            values << events.value(c);
        link = ChainLink(link, QStringLiteral("events"), values);
        markEvent.addBindValue(seq);
        markEvent.addBindValue(QString::fromLatin1(link));
        markEvent.addBindValue(values[1]);
        if (!markEvent.exec()) return failed(markEvent);
    }
    if (events.lastError().isValid()) return failed(events);
    return true;
}

struct Step {
    QStringList statements;
    // Work between the statements' two halves: after statements[0..split), before the rest.
    std::function<bool(QSqlDatabase&, QString&)> work;
    int split = 0;
};

std::vector<Step> Steps() {
    return {
        // Version 1: runs, their pictures and their events.
        {{QStringLiteral(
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
         {},
         0},
        // Version 2: every row a link of the chain; replacing inserts refused; a slice without a measured
        // volume holds none; the firmware and FPGA versions as the two versions; the probe library that ran
        // the scan; the history's own events (an export) beside the runs' events.
        {{DropNeverChanged(QStringLiteral("runs")), DropNeverChanged(QStringLiteral("pictures")),
          DropNeverChanged(QStringLiteral("events")),
          QStringLiteral(
              "CREATE TABLE runs_v2 (chain_seq INTEGER NOT NULL UNIQUE, run_id TEXT PRIMARY KEY NOT "
              "NULL, started_utc TEXT NOT NULL, user_name TEXT NOT NULL, guest INTEGER NOT NULL, "
              "probe_serial TEXT NOT NULL, firmware_version TEXT, fpga_version TEXT, firmware_line "
              "TEXT, program_version TEXT NOT NULL, language TEXT NOT NULL, outcome TEXT NOT NULL, "
              "frames_arrived INTEGER NOT NULL, report_owed INTEGER NOT NULL, certificate_owed INTEGER, "
              "probe_library_name "
              "TEXT, probe_library_sha256 TEXT, simulated_probe INTEGER, ") +
              SliceColumnsWithoutCodes().join(QStringLiteral(", ")) + QStringLiteral(", link TEXT NOT NULL)"),
          QStringLiteral("ALTER TABLE pictures ADD COLUMN chain_seq INTEGER"),
          QStringLiteral("ALTER TABLE pictures ADD COLUMN link TEXT"),
          QStringLiteral("ALTER TABLE events ADD COLUMN chain_seq INTEGER"),
          QStringLiteral("ALTER TABLE events ADD COLUMN link TEXT"),
          // The chaining of the rows found runs here.
          QStringLiteral("DROP TABLE runs"), QStringLiteral("ALTER TABLE runs_v2 RENAME TO runs"),
          QStringLiteral("CREATE INDEX runs_by_serial ON runs(probe_serial, started_utc)"),
          QStringLiteral("CREATE INDEX runs_by_time ON runs(started_utc)"),
          QStringLiteral("CREATE UNIQUE INDEX pictures_by_chain ON pictures(chain_seq)"),
          QStringLiteral("CREATE UNIQUE INDEX events_by_chain ON events(chain_seq)"),
          QStringLiteral(
              "CREATE TABLE history_events (event_id INTEGER PRIMARY KEY AUTOINCREMENT, chain_seq "
              "INTEGER NOT NULL UNIQUE, at_utc TEXT NOT NULL, kind TEXT NOT NULL, details TEXT NOT "
              "NULL, link TEXT NOT NULL)"),
          NeverChanged(QStringLiteral("runs")), NeverChanged(QStringLiteral("pictures")),
          NeverChanged(QStringLiteral("events")), NeverChanged(QStringLiteral("history_events")),
          NeverReplaced(QStringLiteral("runs"), QStringLiteral("run_id = NEW.run_id")),
          NeverReplaced(QStringLiteral("pictures"),
                        QStringLiteral("run_id = NEW.run_id AND slice = NEW.slice")),
          NeverReplaced(QStringLiteral("events"), QStringLiteral("event_id = NEW.event_id")),
          NeverReplaced(QStringLiteral("history_events"), QStringLiteral("event_id = NEW.event_id")),
          // A row added later must take its place in the chain.
          QStringLiteral(
              "CREATE TRIGGER pictures_chained BEFORE INSERT ON pictures WHEN NEW.chain_seq IS NULL "
              "OR NEW.link IS NULL BEGIN SELECT RAISE(ABORT, 'history rows are chained'); END"),
          QStringLiteral(
              "CREATE TRIGGER events_chained BEFORE INSERT ON events WHEN NEW.chain_seq IS NULL OR "
              "NEW.link IS NULL BEGIN SELECT RAISE(ABORT, 'history rows are chained'); END")},
         ChainExistingRows,
         8},
    };
}

} // namespace

int HistorySchemaVersion() {
    return int(Steps().size());
}

bool MigrateHistorySchema(QSqlDatabase& db, int fromVersion, QString& error, int toVersion) {
    const std::vector<Step> steps = Steps();
    const size_t last = toVersion > 0 ? size_t(toVersion) : steps.size();
    for (size_t step = size_t(fromVersion); step < last && step < steps.size(); ++step) {
        const Step& s = steps[step];
        for (qsizetype i = 0; i < s.statements.size(); ++i) {
            if (s.work && i == s.split && !s.work(db, error)) return false;
            if (!ExecBlock(db, s.statements[i], error)) return false;
        }
        // PRAGMA takes no bound value; the number is the program's own.
        if (!Exec(db, QStringLiteral("PRAGMA user_version = %1").arg(step + 1), error)) return false;
    }
    return true;
}

const std::vector<ChainedTable>& ChainedTables() {
    static const std::vector<ChainedTable> tables{
        {QStringLiteral("runs"), RunColumnsV2(), QStringLiteral("run_id")},
        {QStringLiteral("pictures"),
         {QStringLiteral("chain_seq"), QStringLiteral("run_id"), QStringLiteral("slice"),
          QStringLiteral("png")},
         QStringLiteral("run_id")},
        {QStringLiteral("events"),
         {QStringLiteral("chain_seq"), QStringLiteral("event_id"), QStringLiteral("run_id"),
          QStringLiteral("at_utc"), QStringLiteral("kind"), QStringLiteral("details")},
         QStringLiteral("run_id")},
        {QStringLiteral("history_events"),
         {QStringLiteral("chain_seq"), QStringLiteral("event_id"), QStringLiteral("at_utc"),
          QStringLiteral("kind"), QStringLiteral("details")},
         QString()},
    };
    return tables;
}

const ChainedTable& ChainedTableNamed(const QString& name) {
    for (const ChainedTable& table : ChainedTables())
        if (table.name == name) return table;
    return ChainedTables().front();
}

QStringList SchemaObjects(const QSqlDatabase& db) {
    QStringList objects;
    QSqlQuery query(db);
    if (!query.prepare(
            QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name")) ||
        !query.exec())
        return {QStringLiteral("<%1>").arg(query.lastError().text())};
    while (query.next())
        objects << query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString() +
                       QStringLiteral(" on ") + query.value(2).toString() + QStringLiteral(": ") +
                       query.value(3).toString();
    return objects;
}

QStringList ExpectedSchemaObjects() {
    static const QStringList expected = [] {
        static std::atomic<int> serial{0};
        const QString name = QStringLiteral("history-schema-%1").arg(serial.fetch_add(1));
        QStringList objects;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QStringLiteral(":memory:"));
            QString error;
            if (db.open() && MigrateHistorySchema(db, 0, error)) objects = SchemaObjects(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return objects;
    }();
    return expected;
}
