/*
 * Builds and upgrades the SQLite schema of the run history and describes that schema to the code
 * that chains and checks its rows. Steps() holds one step per version, and MigrateHistorySchema()
 * runs those a database still lacks, writing user_version after each. The step to version 2 also
 * rewrites existing rows: ChainExistingRows() copies runs into a new table and gives runs,
 * pictures and events one shared sequence of places and links, using the column order from
 * ChainedTables(). ExpectedSchemaObjects() runs the same steps on an in-memory database, so its
 * list can be compared with what SchemaObjects() reads from a real file.
 */
#include "history/HistorySchema.h"

#include "history/HistoryChain.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Definitions for version 1, six per slice and 36 in all, from s1_expected to s6_verdict.
// ChainExistingRows() reads these columns by name when it upgrades a version 1 file.
QStringList SliceColumns() {
    QStringList columns;
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = u"s%1_"_s.arg(slice);
        columns << s + u"expected INTEGER NOT NULL"_s << s + u"measured INTEGER NOT NULL"_s
                << s + u"reported INTEGER NOT NULL"_s << s + u"lower INTEGER NOT NULL"_s
                << s + u"upper INTEGER NOT NULL"_s << s + u"verdict TEXT NOT NULL"_s;
    }
    return columns;
}

// Version 2's slices: a slice with no measured volume (air, out of range, nothing judged) holds none, and
// the code reported for it on the wire stays in its own column.
QStringList SliceColumnsWithoutCodes() {
    QStringList columns;
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = u"s%1_"_s.arg(slice);
        // Only measured and reported drop NOT NULL here; the names and their order stay those of
        // version 1.
        columns << s + u"expected INTEGER NOT NULL"_s << s + u"measured INTEGER"_s
                << s + u"reported INTEGER"_s << s + u"lower INTEGER NOT NULL"_s
                << s + u"upper INTEGER NOT NULL"_s << s + u"verdict TEXT NOT NULL"_s;
    }
    return columns;
}

// The columns of a run in the order in which their values enter its link, so moving, adding or
// removing one changes the link computed for a run. The link column is left out because it is the
// result of that computation. ChainExistingRows() binds by position against this list, so its
// SELECT must follow the same order after chain_seq.
QStringList RunColumnsV2() {
    QStringList columns{u"chain_seq"_s,
                        u"run_id"_s,
                        u"started_utc"_s,
                        u"user_name"_s,
                        u"guest"_s,
                        u"probe_serial"_s,
                        u"firmware_version"_s,
                        u"fpga_version"_s,
                        u"firmware_line"_s,
                        u"program_version"_s,
                        u"language"_s,
                        u"outcome"_s,
                        u"frames_arrived"_s,
                        u"report_owed"_s,
                        u"certificate_owed"_s,
                        u"probe_library_name"_s,
                        u"probe_library_sha256"_s,
                        u"simulated_probe"_s};
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = u"s%1_"_s.arg(slice);
        // The same names and order as in the slice definitions: 18 columns above plus 6 slices of
        // 6 make 54.
        for (const char* name : {"expected", "measured", "reported", "lower", "upper", "verdict"})
            columns << s + QString::fromLatin1(name);
    }
    return columns;
}

// Nothing in the history is ever changed or removed; the database itself refuses it.
QString NeverChanged(const QString& table) {
    // The ";\n" between the two triggers is where ExecBlock() cuts. The semicolon inside each body
    // is followed by a space, which keeps the body in one piece.
    return u"CREATE TRIGGER %1_never_updated BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, "
           "'history rows are never changed'); END;\n"
           "CREATE TRIGGER %1_never_deleted BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, "
           "'history rows are never removed'); END"_s.arg(table);
}

// Needed before a migration can update rows, since the update trigger would abort it. The names
// must match those NeverChanged() creates, and DROP TRIGGER fails if one is absent.
QString DropNeverChanged(const QString& table) {
    return u"DROP TRIGGER %1_never_updated;\nDROP TRIGGER %1_never_deleted"_s.arg(table);
}

// SQLite fires no delete trigger when INSERT OR REPLACE removes the row it replaces, so an insert under a key
// already taken is refused before it happens.
QString NeverReplaced(const QString& table, const QString& keyMatch) {
    // keyMatch is an SQL condition that compares the table's key with NEW, such as "run_id =
    // NEW.run_id". Both arguments go in with one arg() call, so a percent sign in the condition
    // would not be taken for a placeholder.
    return u"CREATE TRIGGER %1_never_replaced BEFORE INSERT ON %1 WHEN EXISTS (SELECT 1 FROM %1 "
           "WHERE %2) BEGIN SELECT RAISE(ABORT, 'history rows are never replaced'); END"_s.arg(table,
                                                                                               keyMatch);
}

// Runs exactly one statement. The error text is set only on failure, and the query ends with the
// call, so no open statement is left to block a later DROP TABLE.
bool Exec(QSqlDatabase& db, const QString& statement, QString& error) {
    QSqlQuery query(db);
    if (!query.prepare(statement) || !query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

// Stops at the first failure and leaves the statements before it in effect; undoing them is up to
// the caller's transaction. No statement may contain ";\n" within itself, or it would be cut in
// two.
bool ExecBlock(QSqlDatabase& db, const QString& block, QString& error) {
    // A trigger pair is two statements; SQLite prepares one at a time.
    for (const QString& statement : block.split(u";\n"_s))
        if (!Exec(db, statement, error)) return false;
    return true;
}

// The rows of a version 1 history chained as they were found: each run in the order it was added followed by
// its pictures, then every event in its order. Nothing of a row's content is changed, except that a slice
// with no measured volume loses the code that stood for one.
bool ChainExistingRows(QSqlDatabase& db, QString& error) {
    // One expression for each column of RunColumnsV2() after chain_seq, in that order. The version
    // starts at character 20 of the status line, after the 19 characters of "Firmware version : ".
    // In the example below the four spaces before FPGA begin at character 23, so substr takes 23 -
    // 20 = 3 characters, "2.1". A line of another form gives NULL, while firmware_line keeps the
    // whole text.
    QStringList select{
        u"run_id"_s, u"started_utc"_s, u"user_name"_s, u"guest"_s, u"probe_serial"_s,
        // The version out of the status line "Firmware version : 2.1    FPGA version : 3".
        u"CASE WHEN firmware_line LIKE 'Firmware version : %    FPGA version : %' "
        "THEN trim(substr(firmware_line, 20, instr(firmware_line, '    FPGA') - "
        "20)) END"_s,
        u"NULLIF(fpga_line, '')"_s, u"firmware_line"_s, u"program_version"_s, u"language"_s, u"outcome"_s,
        u"frames_arrived"_s, u"report_owed"_s,
        // Whether a certificate was owed is not known of runs before it was kept, nor their probe library.
        u"NULL"_s, u"NULL"_s, u"NULL"_s, u"NULL"_s};
    for (int slice = 1; slice <= 6; ++slice) {
        const QString s = u"s%1_"_s.arg(slice);
        select << s + u"expected"_s << u"CASE WHEN %1verdict = 'passed' THEN %1measured END"_s.arg(s)
               << u"CASE WHEN %1verdict <> '' THEN %1reported END"_s.arg(s) << s + u"lower"_s
               << s + u"upper"_s << s + u"verdict"_s;
    }
    const ChainedTable& runs = ChainedTableNamed(u"runs"_s);
    QStringList marks;
    // One mark more than the chained columns, for the link: 54 + 1 = 55.
    for (qsizetype i = 0; i < runs.columns.size() + 1; ++i)
        marks << u"?"_s;
    QSqlQuery read(db);
    // Rows are read once and in order, so Qt need not keep them all in memory. The rowid gives the
    // order of adding, since version 1 refuses updates and deletes.
    read.setForwardOnly(true);
    if (!read.prepare(u"SELECT "_s + select.join(u", "_s) + u" FROM runs ORDER BY rowid"_s) || !read.exec()) {
        error = read.lastError().text();
        return false;
    }
    QSqlQuery insert(db);
    QSqlQuery pictures(db);
    QSqlQuery mark(db);
    // The new rows go to runs_v2 because the old runs table is still being read; it is dropped and
    // replaced only after this function succeeds.
    if (!insert.prepare(u"INSERT INTO runs_v2 (%1, link) VALUES (%2)"_s.arg(runs.columns.join(u", "_s),
                                                                            marks.join(u", "_s))) ||
        !pictures.prepare(u"SELECT slice, png FROM pictures WHERE run_id = ? ORDER BY rowid"_s) ||
        !mark.prepare(u"UPDATE pictures SET chain_seq = ?, link = ? WHERE run_id = ? AND slice = ?"_s)) {
        // The checks stop at the first prepare that fails, so only that query contributes a text.
        error = insert.lastError().text() + pictures.lastError().text() + mark.lastError().text();
        return false;
    }
    // One counter and one link run through all three tables. Run A with two pictures takes places
    // 1, 2 and 3, run B with one picture takes 4 and 5, and the first event takes 6. The first
    // link is computed from an empty previous link.
    qint64 seq = 0;
    QByteArray link;
    const auto failed = [&](const QSqlQuery& query) {
        error = query.lastError().text();
        return false;
    };
    while (read.next()) {
        // values[0] becomes the place and values[1] the run_id, which the pictures below are
        // looked up by.
        QVariantList values{++seq};
        for (int c = 0; c < int(select.size()); ++c)
            values << read.value(c);
        link = ChainLink(link, runs.name, values);
        for (const QVariant& value : values)
            insert.addBindValue(value);
        // The link is bound last, after the values it was computed from, to match its position in
        // the INSERT.
        insert.addBindValue(QString::fromLatin1(link));
        if (!insert.exec()) return failed(insert);
        pictures.addBindValue(values[1]);
        if (!pictures.exec()) return failed(pictures);
        while (pictures.next()) {
            // The order of the pictures entry in ChainedTables(): place, run_id, slice, png. A
            // different order here would give links that a check using that table's order could
            // not reproduce.
            const QVariantList picture{++seq, values[1], pictures.value(0), pictures.value(1)};
            link = ChainLink(link, u"pictures"_s, picture);
            mark.addBindValue(seq);
            mark.addBindValue(QString::fromLatin1(link));
            mark.addBindValue(values[1]);
            mark.addBindValue(pictures.value(0));
            if (!mark.exec()) return failed(mark);
        }
    }
    // next() returns false at the end and on an error alike. Without this test a read that broke
    // off would pass for a complete one, and the old runs table would then be dropped with rows
    // not yet copied.
    if (read.lastError().isValid()) return failed(read);
    QSqlQuery events(db);
    events.setForwardOnly(true);
    QSqlQuery markEvent(db);
    // The five columns follow chain_seq in the chained order of events. Updating chain_seq and
    // link while reading does not disturb the order, because event_id is the rowid and stays as it
    // is.
    if (!events.prepare(u"SELECT event_id, run_id, at_utc, kind, details FROM events ORDER BY "
                        "event_id"_s) ||
        !events.exec() ||
        !markEvent.prepare(u"UPDATE events SET chain_seq = ?, link = ? WHERE "
                           "event_id = ?"_s))
        return failed(events.lastError().isValid() ? events : markEvent);
    while (events.next()) {
        QVariantList values{++seq};
        for (int c = 0; c < 5; ++c)
            values << events.value(c);
        link = ChainLink(link, u"events"_s, values);
        markEvent.addBindValue(seq);
        markEvent.addBindValue(QString::fromLatin1(link));
        // In an event's values, place 1 holds event_id, not run_id as in the two tables above.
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
    // Index of the statement that the work must precede. It has to be below the number of
    // statements, because the work is started only when the loop reaches that index; without work
    // it has no effect.
    int split = 0;
};

// The step at index n takes a database from version n to n + 1. SQLite keeps the text of each
// CREATE, so editing an existing step would make new databases differ from those already migrated;
// a change of schema belongs in a new step. In version 2 the split of 8 puts the chaining after
// the added columns and before DROP TABLE runs. The protecting triggers come after it, since they
// would refuse its updates. SQLite cannot add a NOT NULL column without a default, so two triggers
// demand the place and link of pictures and events instead.
std::vector<Step> Steps() {
    return {
        // Version 1: runs, their pictures and their events.
        {{u"CREATE TABLE runs (run_id TEXT PRIMARY KEY NOT NULL, started_utc TEXT NOT NULL, "
          "user_name TEXT NOT NULL, guest INTEGER NOT NULL, probe_serial TEXT NOT NULL, "
          "firmware_line TEXT NOT NULL, fpga_line TEXT NOT NULL, program_version TEXT NOT NULL, "
          "language TEXT NOT NULL, outcome TEXT NOT NULL, frames_arrived INTEGER NOT NULL, "
          "report_owed INTEGER NOT NULL, "_s +
              SliceColumns().join(u", "_s) + u")"_s,

          u"CREATE TABLE pictures (run_id TEXT NOT NULL REFERENCES runs(run_id), slice INTEGER NOT "
          "NULL CHECK (slice BETWEEN 1 AND 6), png BLOB NOT NULL, PRIMARY KEY (run_id, slice))"_s,

          u"CREATE TABLE events (event_id INTEGER PRIMARY KEY AUTOINCREMENT, run_id TEXT NOT NULL "
          "REFERENCES runs(run_id), at_utc TEXT NOT NULL, kind TEXT NOT NULL, details TEXT NOT "
          "NULL)"_s,
          u"CREATE INDEX runs_by_serial ON runs(probe_serial, started_utc)"_s,
          u"CREATE INDEX runs_by_time ON runs(started_utc)"_s,
          u"CREATE INDEX events_by_run ON events(run_id, event_id)"_s, NeverChanged(u"runs"_s),
          NeverChanged(u"pictures"_s), NeverChanged(u"events"_s)},
         {},
         0},
        // Version 2: every row a link of the chain; replacing inserts refused; a slice without a measured
        // volume holds none; the firmware and FPGA versions as the two versions; the probe library that ran
        // the scan; the history's own events (an export) beside the runs' events.
        {{DropNeverChanged(u"runs"_s), DropNeverChanged(u"pictures"_s), DropNeverChanged(u"events"_s),

          u"CREATE TABLE runs_v2 (chain_seq INTEGER NOT NULL UNIQUE, run_id TEXT PRIMARY KEY NOT "
          "NULL, started_utc TEXT NOT NULL, user_name TEXT NOT NULL, guest INTEGER NOT NULL, "
          "probe_serial TEXT NOT NULL, firmware_version TEXT, fpga_version TEXT, firmware_line "
          "TEXT, program_version TEXT NOT NULL, language TEXT NOT NULL, outcome TEXT NOT NULL, "
          "frames_arrived INTEGER NOT NULL, report_owed INTEGER NOT NULL, certificate_owed INTEGER, "
          "probe_library_name "
          "TEXT, probe_library_sha256 TEXT, simulated_probe INTEGER, "_s +
              SliceColumnsWithoutCodes().join(u", "_s) + u", link TEXT NOT NULL)"_s,
          u"ALTER TABLE pictures ADD COLUMN chain_seq INTEGER"_s,
          u"ALTER TABLE pictures ADD COLUMN link TEXT"_s,
          u"ALTER TABLE events ADD COLUMN chain_seq INTEGER"_s, u"ALTER TABLE events ADD COLUMN link TEXT"_s,
          // The chaining of the rows found runs here.
          u"DROP TABLE runs"_s, u"ALTER TABLE runs_v2 RENAME TO runs"_s,
          u"CREATE INDEX runs_by_serial ON runs(probe_serial, started_utc)"_s,
          u"CREATE INDEX runs_by_time ON runs(started_utc)"_s,
          u"CREATE UNIQUE INDEX pictures_by_chain ON pictures(chain_seq)"_s,
          u"CREATE UNIQUE INDEX events_by_chain ON events(chain_seq)"_s,

          u"CREATE TABLE history_events (event_id INTEGER PRIMARY KEY AUTOINCREMENT, chain_seq "
          "INTEGER NOT NULL UNIQUE, at_utc TEXT NOT NULL, kind TEXT NOT NULL, details TEXT NOT "
          "NULL, link TEXT NOT NULL)"_s,
          NeverChanged(u"runs"_s), NeverChanged(u"pictures"_s), NeverChanged(u"events"_s),
          NeverChanged(u"history_events"_s), NeverReplaced(u"runs"_s, u"run_id = NEW.run_id"_s),
          NeverReplaced(u"pictures"_s, u"run_id = NEW.run_id AND slice = NEW.slice"_s),
          NeverReplaced(u"events"_s, u"event_id = NEW.event_id"_s),
          NeverReplaced(u"history_events"_s, u"event_id = NEW.event_id"_s),
          // A row added later must take its place in the chain.

          u"CREATE TRIGGER pictures_chained BEFORE INSERT ON pictures WHEN NEW.chain_seq IS NULL "
          "OR NEW.link IS NULL BEGIN SELECT RAISE(ABORT, 'history rows are chained'); END"_s,

          u"CREATE TRIGGER events_chained BEFORE INSERT ON events WHEN NEW.chain_seq IS NULL OR "
          "NEW.link IS NULL BEGIN SELECT RAISE(ABORT, 'history rows are chained'); END"_s},
         ChainExistingRows,
         8},
    };
}

} // namespace

// Follows from the number of steps, now 2. HistoryDatabase::SchemaVersion is a separate constant
// with the same value, so a new step means raising both.
int HistorySchemaVersion() {
    return int(Steps().size());
}

// Opens no transaction: on failure the earlier statements stay in effect, so the caller must wrap
// the call in one and roll back. fromVersion is the database's user_version, 0 for an empty file.
// With fromVersion 1 only steps[1] runs and user_version becomes 2. A toVersion of 0 or less means
// the newest version, a larger one than exists stops there too, and a database already at the
// target is left alone with true returned.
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
        if (!Exec(db, u"PRAGMA user_version = %1"_s.arg(step + 1), error)) return false;
    }
    return true;
}

// For each table its name, its chained columns with chain_seq first and link left out, and the
// column holding the run's id, which is empty for history_events because its rows belong to no
// single run. The list is built once, so references into it stay valid after the call.
const std::vector<ChainedTable>& ChainedTables() {
    static const std::vector<ChainedTable> tables{
        {u"runs"_s, RunColumnsV2(), u"run_id"_s},
        {u"pictures"_s, {u"chain_seq"_s, u"run_id"_s, u"slice"_s, u"png"_s}, u"run_id"_s},
        {u"events"_s,
         {u"chain_seq"_s, u"event_id"_s, u"run_id"_s, u"at_utc"_s, u"kind"_s, u"details"_s},
         u"run_id"_s},
        {u"history_events"_s,
         {u"chain_seq"_s, u"event_id"_s, u"at_utc"_s, u"kind"_s, u"details"_s},
         QString()},
    };
    return tables;
}

// An unknown name yields the first entry, runs, so callers must pass one of the four names
// exactly.
const ChainedTable& ChainedTableNamed(const QString& name) {
    for (const ChainedTable& table : ChainedTables())
        if (table.name == name) return table;
    return ChainedTables().front();
}

// One text per table, index and trigger, such as "index runs_by_time on runs: CREATE INDEX
// runs_by_time ON runs(started_utc)". Sorting by type and name makes the list independent of the
// order of creation. Indexes that SQLite makes for keys have no SQL, so their text ends after the
// colon. A failed query gives a single entry with the error in angle brackets, which matches no
// real schema.
QStringList SchemaObjects(const QSqlDatabase& db) {
    QStringList objects;
    QSqlQuery query(db);
    if (!query.prepare(u"SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"_s) ||
        !query.exec())
        return {u"<%1>"_s.arg(query.lastError().text())};
    while (query.next())
        objects << query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString() + u" on "_s +
                       query.value(2).toString() + u": "_s + query.value(3).toString();
    return objects;
}

// Running the real steps reproduces details a handwritten list could miss, such as how SQLite
// rewrites the stored text of runs_v2 when it is renamed. The result is computed on the first call
// and kept, including the empty list that a failure gives.
QStringList ExpectedSchemaObjects() {
    static const QStringList expected = [] {
        static std::atomic<int> serial{0};
        const QString name = u"history-schema-%1"_s.arg(serial.fetch_add(1));
        QStringList objects;
        {
            // The handle lives in its own block because Qt requires that no copy of it remains
            // when removeDatabase() is called. The in-memory database vanishes on closing and
            // leaves no file.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(u":memory:"_s);
            QString error;
            if (db.open() && MigrateHistorySchema(db, 0, error)) objects = SchemaObjects(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return objects;
    }();
    return expected;
}
