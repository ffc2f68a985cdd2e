/*
 * Mirrors the console's local SQLite history into a shared PostgreSQL database. The column lists
 * are read from the local file on each call, and the statements that make the tables and copy the
 * rows are built from them. PrepareServerTables has to succeed first: CopyToServer creates no
 * table, and the rows it sends refer to the consoles entry made there. The console's id leads each
 * key, so several consoles can share the same tables. Failures come back as text, with the open
 * transaction rolled back.
 */
#include "history/ServerCopy.h"

#include "common/CheckedSave.h"
#include "common/LanguageTable.h"
#include "history/ServerConnection.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QSysInfo>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// The tables copied, parents first.
const QStringList CopiedTables{u"runs"_s, u"pictures"_s, u"events"_s, u"history_events"_s};
// Taken by every console that makes or completes the server's tables.
constexpr qint64 TablesLock = 0x4b50574849535431; // "KPWHIST1"
// Bounds what one failure undoes: 1200 missing rows go as 500, 500 and 200, and a failure in the
// last batch leaves the first 1000 on the server.
constexpr int RowsPerTransaction = 500;

// One column as SQLite's table_info describes it, with its type already turned into the server's.
struct Column {
    QString name;
    QString serverType;
    bool notNull = false;
    int keyPosition = 0; // 1-based place in the primary key; 0 for none
};

// The one place the two dialects differ: SQLite's column types as the server's.
QString ServerType(const QString& sqliteType) {
    // The tests match anywhere in the declared type, so INTEGER and SMALLINT both become BIGINT,
    // wide enough for SQLite's 64-bit integers. A column declared without a type ends up as TEXT.
    const QString type = sqliteType.toUpper();
    if (type.contains(u"INT"_s)) return u"BIGINT"_s;
    if (type.contains(u"BLOB"_s)) return u"BYTEA"_s;
    if (type.contains(u"REAL"_s)) return u"DOUBLE PRECISION"_s;
    return u"TEXT"_s;
}

// Names go into statements as identifiers; only the program's own plain names are taken, so that a history
// file changed by hand cannot put anything else there.
bool PlainName(const QString& name) {
    // One letter and up to 62 further characters stay within the 63 that PostgreSQL keeps of a
    // name by default. Lower case matters too: the names are used unquoted, and the server folds
    // those to lower case.
    static const QRegularExpression plain(u"^[a-z][a-z0-9_]{0,62}$"_s);
    return plain.match(name).hasMatch();
}

// Reads the table's columns in their declared order, replacing whatever columns held. After a
// false return the list may be partly filled and must not be used.
bool Columns(const QSqlDatabase& local, const QString& table, std::vector<Column>& columns, QString& error) {
    columns.clear();
    QSqlQuery query(local);
    // PRAGMA takes no bound value; the table is one of the program's own names.
    if (!query.exec(u"PRAGMA table_info(%1)"_s.arg(table))) {
        error = query.lastError().text();
        return false;
    }
    while (query.next()) {
        // Fields 1, 2, 3 and 5 of table_info are the name, type, not-null flag and key position.
        // Field 4, the default, is not carried over.
        Column column{query.value(1).toString(), ServerType(query.value(2).toString()),
                      query.value(3).toBool(), query.value(5).toInt()};
        if (!PlainName(column.name)) {
            error = u"the history's table %1 has a column named %2"_s.arg(table, column.name);
            return false;
        }
        columns.push_back(column);
    }
    // SQLite answers table_info for an unknown table with no rows and no error, so an empty list
    // is the only sign that the table is missing.
    if (columns.empty()) error = u"the history has no table %1"_s.arg(table);
    return !columns.empty();
}

// Sorted by place in the key, which may differ from the column order: with columns a, b and
// PRIMARY KEY (b, a) the result is b, a. The server's key and the row comparison both rely on this
// order.
QStringList KeyColumns(const std::vector<Column>& columns) {
    std::vector<const Column*> key;
    for (const Column& c : columns)
        if (c.keyPosition > 0) key.push_back(&c);
    std::sort(key.begin(), key.end(),
              [](const Column* a, const Column* b) { return a->keyPosition < b->keyPosition; });
    QStringList names;
    for (const Column* c : key)
        names << c->name;
    return names;
}

// Leaves error alone on success, so calls chained with && stop at the first failure and keep its
// words.
bool Exec(QSqlQuery& query, const QString& statement, QString& error) {
    if (query.exec(statement)) return true;
    error = ServerErrorText(query.lastError());
    return false;
}

QString Refused(const QString& detail) {
    return TranslateText(u"The history could not be copied to its server: %1."_s).arg(detail);
}

} // namespace

// The id must stay the same for the life of the folder. Under a new id the server knows none of
// the rows, and the whole history would be sent again as another console's.
ConsoleIdentity ConsoleIdentity::OfDataFolder(const QString& folder, QString& error) {
    ConsoleIdentity identity;
    identity.workstation = QSysInfo::machineHostName();
    const QString path = QDir(folder).filePath(u"console.id"_s);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // 64 bytes are ample for the 36 characters of an id and its line end, which trimmed()
        // takes off. Text that does not parse as a UUID is treated like a missing file and
        // replaced.
        const QString id = QString::fromLatin1(file.read(64)).trimmed();
        if (!QUuid::fromString(id).isNull()) {
            identity.consoleId = id;
            return identity;
        }
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const CheckedSave::Outcome saved = CheckedSave::SaveFile(path, QByteArray(id.toLatin1() + '\n'));
    // The id is handed out only once it is on disk; an unsaved one would differ at the next start.
    if (!saved.saved) {
        error = TranslateText(u"The file %1 could not be written: %2"_s)
                    .arg(QDir::toNativeSeparators(path), saved.reason);
        return identity;
    }
    identity.consoleId = id;
    return identity;
}

// Everything happens in one transaction. PostgreSQL rolls back table and trigger definitions like
// rows, so a failure halfway leaves no partly made tables.
bool PrepareServerTables(const QSqlDatabase& local, const QSqlDatabase& server,
                         const ConsoleIdentity& console, QString& error) {
    // A copied QSqlDatabase is another handle to the same connection; it is needed because
    // transaction() and commit() are not const.
    QSqlDatabase db = server;
    if (!db.transaction()) {
        error = Refused(ServerErrorText(db.lastError()));
        return false;
    }
    QSqlQuery query(db);
    QString why;
    // The lock comes first because CREATE ... IF NOT EXISTS can still collide between sessions;
    // the server releases it when the transaction ends. The function must exist before the
    // triggers that call it, and consoles before the tables that reference it.
    bool ok = Exec(query, u"SELECT pg_advisory_xact_lock(%1)"_s.arg(TablesLock), why) &&
              Exec(query,
                   u"CREATE OR REPLACE FUNCTION kpw_history_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                   u"$$ BEGIN RAISE EXCEPTION 'history rows are never changed or removed'; END $$"_s,
                   why) &&
              Exec(query,
                   u"CREATE TABLE IF NOT EXISTS consoles (console_id TEXT PRIMARY KEY NOT NULL, workstation "
                   u"TEXT NOT NULL)"_s,
                   why);
    for (const QString& table : CopiedTables) {
        if (!ok) break;
        std::vector<Column> columns;
        if (!Columns(local, table, columns, why)) {
            ok = false;
            break;
        }
        QStringList definitions{u"console_id TEXT NOT NULL REFERENCES consoles(console_id)"_s};
        // Only name, type, NOT NULL and key are taken over; the local table's other constraints
        // are not.
        for (const Column& c : columns)
            definitions << c.name + u' ' + c.serverType + (c.notNull ? u" NOT NULL"_s : QString());
        // A local key (a, b) becomes (console_id, a, b), so equal local keys of two consoles do
        // not clash.
        definitions << u"PRIMARY KEY (console_id, %1)"_s.arg(KeyColumns(columns).join(u", "_s));
        ok = Exec(query, u"CREATE TABLE IF NOT EXISTS %1 (%2)"_s.arg(table, definitions.join(u", "_s)), why);
        // A newer program's columns, added to the server's table; older consoles leave them empty.
        for (const Column& c : columns) {
            if (!ok) break;
            // Added without NOT NULL even where the local column has it: rows already on the
            // server have no value for it.
            ok = Exec(query,
                      u"ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2 %3"_s.arg(table, c.name, c.serverType),
                      why);
        }
        // Row triggers do not fire for TRUNCATE, hence the second trigger, which works per
        // statement.
        ok = ok &&
             Exec(query,
                  u"CREATE OR REPLACE TRIGGER %1_never_changed BEFORE UPDATE OR DELETE ON %1 FOR EACH ROW "
                  u"EXECUTE FUNCTION kpw_history_refuse()"_s.arg(table),
                  why) &&
             Exec(query,
                  u"CREATE OR REPLACE TRIGGER %1_never_truncated BEFORE TRUNCATE ON %1 FOR EACH STATEMENT "
                  u"EXECUTE FUNCTION kpw_history_refuse()"_s.arg(table),
                  why);
    }
    if (ok) {
        QSqlQuery add(db);
        // The first entry for an id stays: a workstation renamed later keeps its earlier name
        // here.
        ok = add.prepare(
            u"INSERT INTO consoles (console_id, workstation) VALUES (?, ?) ON CONFLICT DO NOTHING"_s);
        add.addBindValue(console.consoleId);
        add.addBindValue(console.workstation);
        ok = ok && add.exec();
        if (!ok) why = ServerErrorText(add.lastError());
    }
    if (ok && !db.commit()) {
        why = ServerErrorText(db.lastError());
        ok = false;
    }
    if (!ok) {
        db.rollback();
        error = Refused(why);
    }
    return ok;
}

// Works in two passes: the missing rows of all tables are collected in memory first, then sent.
// The total in waiting is therefore known before the first insert.
ServerCopyResult CopyToServer(const QSqlDatabase& local, const QSqlDatabase& server,
                              const ConsoleIdentity& console) {
    ServerCopyResult result;
    QSqlDatabase db = server;
    struct Pending {
        QString table;
        std::vector<Column> columns;
        std::vector<QSqlRecord> rows;
    };
    std::vector<Pending> pending;
    QString why;
    for (const QString& table : CopiedTables) {
        Pending p{table, {}, {}};
        if (!Columns(local, table, p.columns, why)) {
            result.error = Refused(why);
            return result;
        }
        const QStringList key = KeyColumns(p.columns);
        // What the server already has of this console.
        QSet<QString> present;
        QSqlQuery have(db);
        have.setForwardOnly(true);
        if (!have.prepare(u"SELECT %1 FROM %2 WHERE console_id = ?"_s.arg(key.join(u", "_s), table))) {
            result.error = Refused(ServerErrorText(have.lastError()));
            return result;
        }
        have.addBindValue(console.consoleId);
        if (!have.exec()) {
            result.error = Refused(ServerErrorText(have.lastError()));
            return result;
        }
        // Keys are compared as text, so 7 matches whether it came from BIGINT or INTEGER. The
        // separator keeps the parts apart: without it, "a","bc" and "ab","c" would both read
        // "abc".
        while (have.next()) {
            QStringList parts;
            for (int i = 0; i < key.size(); ++i)
                parts << have.value(i).toString();
            present.insert(parts.join(u'\x1f'));
        }
        QStringList names;
        for (const Column& c : p.columns)
            names << c.name;
        QSqlQuery rows(local);
        rows.setForwardOnly(true);
        if (!rows.exec(u"SELECT %1 FROM %2"_s.arg(names.join(u", "_s), table))) {
            result.error = Refused(rows.lastError().text());
            return result;
        }
        while (rows.next()) {
            const QSqlRecord record = rows.record();
            QStringList parts;
            for (const QString& k : key)
                parts << record.value(k).toString();
            if (!present.contains(parts.join(u'\x1f'))) p.rows.push_back(record);
        }
        result.waiting += int(p.rows.size());
        pending.push_back(std::move(p));
    }

    for (const Pending& p : pending) {
        QStringList names{u"console_id"_s};
        QStringList marks{u"?"_s};
        for (const Column& c : p.columns) {
            names << c.name;
            marks << u"?"_s;
        }
        // DO NOTHING also fits the triggers that refuse updates; DO UPDATE would run into them.
        const QString insert = u"INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT DO NOTHING"_s.arg(
            p.table, names.join(u", "_s), marks.join(u", "_s));
        for (size_t first = 0; first < p.rows.size(); first += RowsPerTransaction) {
            const size_t last = std::min(p.rows.size(), first + RowsPerTransaction);
            bool ok = db.transaction();
            QSqlQuery query(db);
            ok = ok && query.prepare(insert);
            for (size_t i = first; ok && i < last; ++i) {
                // Values are bound by position, so the console's id goes first and the rest follow
                // the order of names. After each exec() binding starts again at the first mark.
                query.addBindValue(console.consoleId);
                for (const Column& c : p.columns)
                    query.addBindValue(p.rows[i].value(c.name));
                ok = query.exec();
            }
            // After the server has gone the driver says nothing: the false alone is the news.
            if (ok && !db.commit()) {
                why = ServerErrorText(db.lastError());
                ok = false;
            } else if (!ok) {
                // If the transaction could not be started, no statement ran and the query has no
                // error of its own; the connection's is used then.
                why = ServerErrorText(query.lastError().isValid() ? query.lastError() : db.lastError());
            }
            if (!ok) {
                db.rollback();
                result.error = Refused(why);
                return result;
            }
            // Counted only after the commit. If the commit's answer is lost, the rows stay counted
            // as waiting, and the next copy finds any that did arrive among the present keys.
            result.sent += int(last - first);
            result.waiting -= int(last - first);
        }
    }
    result.ok = true;
    return result;
}
