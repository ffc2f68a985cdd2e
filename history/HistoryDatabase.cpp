/*
 * Keeps the calibration history in one SQLite file and tells when its contents no longer match
 * what was recorded. open() sets an unusable file aside, brings the schema up to date, checks the
 * chain's end at once and starts a walk over the whole chain on a second thread. Writes pass
 * readyToWrite() and then appendChained(), which adds the rows and moves the head file along with
 * them. takeWalk() joins the walk and merges its report into chain_, the findings known so far.
 * keepFindings() stores those with the head and picks out the ones not told before.
 */
#include "history/HistoryDatabase.h"

#include "common/CheckedSave.h"
#include "common/LanguageTable.h"
#include "common/RegularFile.h"
#include "history/HistoryChain.h"
#include "history/HistorySchema.h"
#include "history/SqlTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// SQLite's primary result codes that the history tells apart.
constexpr int SqliteBusy = 5;
constexpr int SqliteLocked = 6;

// SQLite's extended codes carry the primary code in the low byte: 517, a kind of busy, gives 517 &
// 0xff = 5. A code that is not a number gives 0.
int PrimaryCode(const QSqlError& error) {
    return error.nativeErrorCode().toInt() & 0xff;
}

bool IsBusy(const QSqlError& error) {
    const int code = PrimaryCode(error);
    return code == SqliteBusy || code == SqliteLocked;
}

// The text has a fixed width and is in UTC, so sorting it as text sorts by time; the MIN and ORDER
// BY on started_utc below rely on that.
QString UtcText(const QDateTime& time) {
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) + QLatin1Char('Z');
}

QDateTime UtcFromText(const QString& text) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    return time.toUTC();
}

// A text that is not there is stored as NULL, as Qt SQL binds it.
QVariant Text(const QString& text) {
    return text.isNull() ? QVariant() : QVariant(text);
}

// The same spelling serves as run_id in the tables and as key in alteredRuns, so lookups in either
// must go through here.
QString RunKey(const QUuid& runId) {
    return runId.toString(QUuid::WithoutBraces);
}

// One statement, prepared; values are always bound, never written into the text.
bool Run(QSqlQuery& query, const QString& statement, const QVariantList& values, QString& error) {
    if (!query.prepare(statement)) {
        error = query.lastError().text();
        return false;
    }
    // Values are bound by position: their order must be that of the question marks in the
    // statement.
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

// The system's rename alone (a link or a FIFO moves itself, never what it points at): Qt's would copy when
// the rename fails and could leave a partial file with the original gone.
bool RenameInPlace(const QString& from, const QString& to) {
    return CheckedSave::RenameEntry(from, to).saved;
}

// An empty file is an empty database; anything else starts with SQLite's header.
bool StartsAsDatabase(const QString& path, QString& detail) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return true; // SQLite says why it cannot open it
    // The header is 15 characters and a closing zero byte, 16 in all. A file of 1 to 15 bytes
    // therefore fails the comparison and is not taken for a database.
    const QByteArray head = file.read(16);
    if (head.isEmpty() || head == QByteArrayLiteral("SQLite format 3\0")) return true;
    detail = u"not a database file"_s;
    return false;
}

// The history holds customer addresses and e-mails: the file, its journal (which SQLite makes with the
// file's mode) and its head are the user's only, in a folder that is the user's only. Files found readable by
// others are made so.
void RestrictToOwner(const QString& folder, const QString& file) {
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    Q_UNUSED(file);
#else
    // lstat looks at a link itself and not at its target, so a link is neither a folder nor a
    // regular file here and is left as it is. The mask 077 picks the rights of group and others:
    // 0755 gives 055 and is narrowed, 0700 gives 0 and stays.
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        (info.st_mode & 077) != 0)
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    for (const QString& path : {file, file + u"-journal"_s, ChainHeadPath(file)}) {
        // A file that does not exist fails lstat and is passed over; the journal, for one, is
        // there only at times.
        const QByteArray name = QFile::encodeName(path);
        if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
            ::chmod(name.constData(), 0600);
    }
#endif
}

} // namespace

HistoryDatabase::HistoryDatabase(QString folder, int busyTimeoutMs)
    : folder_(std::move(folder))
    , busyTimeoutMs_(busyTimeoutMs) {
    // Qt keeps connections by name for the whole process, so each object needs a name of its own;
    // adding a second connection under a used name would replace the first.
    static std::atomic<int> serial{0};
    connectionName_ = u"history-%1"_s.arg(serial.fetch_add(1));
}

HistoryDatabase::~HistoryDatabase() {
    // The walk's thread has to be joined before the object goes, since destroying a std::thread
    // that is still joinable ends the program.
    stopWalk();
    closeConnection();
}

QString HistoryDatabase::FileName() {
    return u"history.sqlite"_s;
}

QString HistoryDatabase::filePath() const {
    return QDir(folder_).filePath(FileName());
}

bool HistoryDatabase::isOpen() const {
    // The false keeps QSqlDatabase::database() from opening the connection, which it would
    // otherwise do as a side effect of the question.
    return QSqlDatabase::contains(connectionName_) && QSqlDatabase::database(connectionName_, false).isOpen();
}

// Gives an invalid database when there is no connection. The copy returned must be gone before
// closeConnection() removes the connection by name.
QSqlDatabase HistoryDatabase::database() const {
    if (!QSqlDatabase::contains(connectionName_)) return {};
    return QSqlDatabase::database(connectionName_, false);
}

// Replaces any connection the object has. Unless readOnly is set, SQLite creates the file when it
// is missing. After a failure the connection stays registered, so that open() can still ask it for
// its error.
bool HistoryDatabase::openConnection(bool readOnly) {
    closeConnection();
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connectionName_);
    db.setDatabaseName(filePath());
    QString options = u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(busyTimeoutMs_);
    if (readOnly) options += u";QSQLITE_OPEN_READONLY"_s;
    db.setConnectOptions(options);
    readOnly_ = readOnly;
    if (!db.open()) {
        lastError_ = db.lastError().text();
        return false;
    }
    return true;
}

void HistoryDatabase::closeConnection() {
    if (!QSqlDatabase::contains(connectionName_)) return;
    {
        // The inner block ends the life of this copy before removeDatabase(), which must not find
        // the connection still in use.
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

// The file reads as a database and its pages hold together. A lock held by another console is not damage.
bool HistoryDatabase::healthy(QString& detail) {
    QSqlQuery check(database());
    if (!check.prepare(u"PRAGMA quick_check"_s) || !check.exec()) {
        detail = check.lastError().text();
        return false;
    }
    if (!check.next()) {
        detail = check.lastError().text();
        return false;
    }
    // quick_check answers with the single row ok, or with rows that describe damage, of which the
    // first is kept as the detail.
    const QString answer = check.value(0).toString();
    if (answer != u"ok"_s) {
        detail = answer;
        return false;
    }
    return true;
}

// Gives the new path, or a null text when the history file could not be renamed; its journal and
// head are then left where they are. The connection is closed first because Windows does not
// rename a file SQLite holds open.
QString HistoryDatabase::moveAside() {
    closeConnection();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s);
    QString target;
    for (int n = 1;; ++n) {
        // The first name has no number; if it or its journal is taken, a second within the same
        // second ends in -2, the next in -3.
        target = filePath() + u".unusable-"_s + stamp + (n > 1 ? u"-%1"_s.arg(n) : QString());
        if (KindOfPath(target) == PathKind::Missing &&
            KindOfPath(target + u"-journal"_s) == PathKind::Missing)
            break;
    }
    if (!RenameInPlace(filePath(), target)) return {};
    // A journal left beside the old file belongs to it; the new history must not take it for its own.
    const QString journal = filePath() + u"-journal"_s;
    if (KindOfPath(journal) != PathKind::Missing) RenameInPlace(journal, target + u"-journal"_s);
    // So does its head: the new history's chain starts afresh.
    const QString head = ChainHeadPath(filePath());
    // The head gets the name that ChainHeadPath() makes of the new path, so the file set aside
    // still has its own head beside it.
    if (KindOfPath(head) != PathKind::Missing) RenameInPlace(head, ChainHeadPath(target));
    return target;
}

bool HistoryDatabase::migrate(int fromVersion) {
    QSqlDatabase db = database();
    return InTransaction(db, lastError_, [&] { return MigrateHistorySchema(db, fromVersion, lastError_); });
}

// Leaves a writable connection for None, MovedAside and Altered, asks for a read-only one for
// NewerVersion, and leaves none open for Unavailable. It may be called again after a failure;
// readyToWrite() does so at the next write.
HistoryOpenResult HistoryDatabase::open() {
    // An earlier walk reads the same file through its own connection, so it is ended, and its
    // report dropped, before the file may be renamed or migrated.
    stopWalk();
    openResult_ = {};
    readOnly_ = false;
    // Without a data folder there is nowhere to keep a history (and no working folder is taken for one).
    if (folder_.isEmpty()) {
        openResult_.problem = HistoryProblem::Unavailable;
        openResult_.detail = u"no data folder"_s;
        return openResult_;
    }
    const PathKind kind = KindOfPath(filePath());
    // Something else, such as a folder, stands where the file belongs. Once it is moved away,
    // existed below is false and a new database is made in its place.
    if (kind == PathKind::Other) {
        openResult_.problem = HistoryProblem::MovedAside;
        openResult_.detail = u"not a plain file"_s;
        openResult_.movedTo = moveAside();
        if (openResult_.movedTo.isEmpty()) {
            openResult_.problem = HistoryProblem::Unavailable;
            return openResult_;
        }
    }

    const bool existed = kind == PathKind::RegularFile;
    QString detail;
    // A file that does not even begin as a database is set aside before SQLite takes a journal beside it
    // for its own.
    bool usable = !existed || StartsAsDatabase(filePath(), detail);
    if (usable) usable = openConnection(false);
    // StartsAsDatabase() gives its reason in detail, openConnection() in lastError_.
    if (!usable && detail.isEmpty()) detail = lastError_;
    if (usable && existed) usable = healthy(detail);
    if (!usable) {
        // Fetched before closeConnection(), which removes the connection and its error with it.
        const QSqlError error = database().isValid() ? database().lastError() : QSqlError();
        closeConnection();
        // A lock is no reason to move the file, since another console may be using it. A query
        // keeps its error to itself and not in the connection, so a lock met by healthy() is known
        // by the word in detail. A file that was not there before has nothing to set aside.
        if (!existed || IsBusy(error) || detail.contains(u"locked"_s)) {
            openResult_.problem = HistoryProblem::Unavailable;
            openResult_.detail = detail;
            return openResult_;
        }
        openResult_.movedTo = moveAside();
        openResult_.detail = detail;
        if (openResult_.movedTo.isEmpty()) {
            openResult_.problem = HistoryProblem::Unavailable;
            return openResult_;
        }
        openResult_.problem = HistoryProblem::MovedAside;
        if (!openConnection(false)) {
            openResult_.problem = HistoryProblem::Unavailable;
            openResult_.detail = lastError_;
            return openResult_;
        }
    }

    QSqlQuery query(database());
    QString error;
    // A rollback journal, not WAL: WAL needs shared memory, which a network share does not give.
    for (const QString& pragma : {u"PRAGMA journal_mode = DELETE"_s, u"PRAGMA synchronous = FULL"_s}) {
        // The synchronous setting belongs to the connection and is not kept in the file, so it is
        // made at each opening.
        if (!Run(query, pragma, {}, error)) {
            closeConnection();
            openResult_.problem = HistoryProblem::Unavailable;
            openResult_.detail = error;
            return openResult_;
        }
    }
    // A database just created has user_version 0, which leads to migrate(0) below and so to the
    // first tables.
    if (!Run(query, u"PRAGMA user_version"_s, {}, error) || !query.next()) {
        closeConnection();
        openResult_.problem = HistoryProblem::Unavailable;
        openResult_.detail = error;
        return openResult_;
    }
    const int version = query.value(0).toInt();
    // Ends the SELECT, so that no open read stands in the way of the reopening or the migration.
    query.finish();
    if (version > HistorySchemaVersion()) {
        // A newer program's history is read as far as it goes, never migrated down or written.
        openConnection(true);
        openResult_.problem = HistoryProblem::NewerVersion;
        openResult_.detail = u"schema version %1"_s.arg(version);
        return openResult_;
    }
    // A step that rebuilds a table needs foreign keys off; they are on for everything else.
    const bool migrating = version > 0 && version < HistorySchemaVersion();
    if (version < HistorySchemaVersion() &&
        (!Run(query, u"PRAGMA foreign_keys = OFF"_s, {}, error) || !migrate(version))) {
        closeConnection();
        openResult_.problem = HistoryProblem::Unavailable;
        openResult_.detail = error.isEmpty() ? lastError_ : error;
        return openResult_;
    }
    if (!Run(query, u"PRAGMA foreign_keys = ON"_s, {}, error)) {
        closeConnection();
        openResult_.problem = HistoryProblem::Unavailable;
        openResult_.detail = error;
        return openResult_;
    }
    // The rows found at the migration were chained as they were: their head is the chain's end.
    if (migrating) {
        // Written before checkChain(), which would otherwise hold the newly chained rows against a
        // head that does not know them.
        ChainHead head = currentHead();
        WriteChainHead(filePath(), head, error);
    }
    RestrictToOwner(folder_, filePath());
    // checkChain() may turn the problem into Altered and starts the walk. Where a problem is
    // already set, as after MovedAside, neither happens at this opening.
    if (openResult_.problem == HistoryProblem::None) checkChain();
    return openResult_;
}

// The walk over every link, on its own thread and connection; its report is taken in by finishCheck().
struct HistoryDatabase::Walk {
    std::thread thread;
    std::atomic<bool> cancel{false};
    // Set by the thread as its last step before it sends the notice, after its connection is gone.
    std::atomic<bool> done{false};
    // Written by the thread and read after the join, so it needs no lock.
    ChainReport report;
    // Set once the report is merged, so that a second takeWalk() does nothing.
    bool taken = false;
};

// The part of the check that is quick enough for opening: the last row, the head file and the
// schema. It recomputes no link; that is left to the walk it starts at the end. chain_ begins
// afresh here.
void HistoryDatabase::checkChain() {
    const ChainHeadFile head = ReadChainHead(filePath());
    chain_ = {};
    QString lastRun;
    const ChainHead end = currentHead(&lastRun);
    // Set before CompareWithHead(), which reads both; keepFindings() also falls back on them when
    // the head file cannot be read.
    chain_.lastSeq = end.seq;
    chain_.lastLink = end.link;
    CompareWithHead(chain_, head, lastRun);
    // The tables, indices and triggers as the program makes them: a trigger dropped or one added by hand
    // shows here.
    const QStringList expected = ExpectedSchemaObjects();
    const QStringList actual = SchemaObjects(database());
    for (const QString& object : expected)
        if (!actual.contains(object))
            AddFinding(chain_, {object.section(QLatin1Char(':'), 0, 0), 0, QString(), u"schema missing"_s});
    for (const QString& object : actual)
        if (!expected.contains(object))
            AddFinding(chain_, {object.section(QLatin1Char(':'), 0, 0), 0, QString(), u"schema added"_s});
    keepFindings(chain_, openResult_);
    startWalk();
}

// Tells what no earlier opening told, and keeps every finding with the head, so that it is never taken for
// genuine at a later opening, even after more runs were added.
void HistoryDatabase::keepFindings(const ChainReport& report, HistoryOpenResult& told) {
    if (!report.altered()) return;
    const ChainHeadFile head = ReadChainHead(filePath());
    // What the head file already lists was told at an earlier opening or by an earlier call, so it
    // is not told again.
    const std::vector<ChainFinding> known = FindingsFromJson(head.head.findings);
    for (const ChainFinding& finding : report.findings) {
        const bool wasTold = std::any_of(known.begin(), known.end(),
                                         [&](const ChainFinding& k) { return SameFinding(k, finding); });
        if (wasTold) continue;
        told.newFindings.push_back(finding);
        const QString text = findingText(finding);
        if (!told.findingTexts.contains(text)) told.findingTexts << text;
    }
    // Nothing new means that the head file already holds these findings, so it is not rewritten.
    if (told.newFindings.empty()) return;
    told.problem = HistoryProblem::Altered;
    // A readable head keeps its place and link even if the rows do not match them; the mismatch
    // lives on as a finding. A missing or unreadable one is made anew from the database's last
    // row.
    ChainHead kept = head.readable ? head.head : ChainHead{};
    if (!head.readable) {
        kept.seq = chain_.lastSeq;
        kept.link = chain_.lastLink;
    }
    // The whole list goes in, not the new findings alone, because the write replaces the file.
    kept.findings = FindingsToJson(chain_.findings);
    QString error;
    WriteChainHead(filePath(), kept, error); // a head that cannot be written now is told again next time
}

void HistoryDatabase::startWalk() {
    stopWalk();
    if (!notifier_) notifier_ = std::make_unique<HistoryCheckNotifier>();
    // Shared between the object and the thread's function, so it lives until both have let go of
    // it.
    auto walk = std::make_shared<Walk>();
    walk_ = walk;
    QPointer<HistoryCheckNotifier> notifier(notifier_.get());
    // Path and name are copied for the thread, which then has no need of the object's members.
    const QString path = filePath();
    const QString name = connectionName_ + u"-walk"_s;
    walk->thread = std::thread([walk, notifier, path, name] {
        {
            // Qt allows a connection to be used only by the thread that made it, so the walk makes
            // its own. The block around it ends the queries and this copy before removeDatabase().
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(path);
            db.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"_s);
            if (db.open()) {
                // One snapshot for every table, read with the head beside it.
                QSqlQuery begin(db);
                // Without the transaction each table's read would end by itself, and a write could
                // commit between the end of one and the end of another.
                begin.exec(u"BEGIN"_s);
                walk->report = VerifyChain(db, path, &walk->cancel);
                QSqlQuery end(db);
                end.exec(u"COMMIT"_s);
            } else {
                // The report keeps checked false, which takeWalk() turns into a finding.
                walk->report.error = db.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        walk->done = true;
        // Queued, so that finished() is emitted in the thread the notifier lives in and not in
        // this one.
        QMetaObject::invokeMethod(
            notifier.data(),
            [notifier] {
                if (notifier) emit notifier->finished();
            },
            Qt::QueuedConnection);
    });
}

void HistoryDatabase::stopWalk() {
    if (!walk_) return;
    // VerifyChain() looks at the flag every 4096 rows, so the join waits for that stretch at most
    // once the rows are being read. The thread is no longer joinable if takeWalk() has already
    // joined it.
    walk_->cancel = true;
    if (walk_->thread.joinable()) walk_->thread.join();
    walk_.reset();
}

bool HistoryDatabase::checkFinished() const {
    // True also when no walk was started, so that nobody waits for one.
    return !walk_ || walk_->done;
}

// Hands out what was found since the last call and empties it; a second call gives an empty
// result. Findings merged earlier through runAltered() wait in untold_ until they are fetched
// here.
HistoryOpenResult HistoryDatabase::finishCheck() {
    takeWalk();
    return std::exchange(untold_, {});
}

// Waits for the walk if it is still running, which can take as long as reading the whole history
// does.
void HistoryDatabase::takeWalk() {
    HistoryOpenResult& told = untold_;
    if (!walk_ || walk_->taken) return;
    if (walk_->thread.joinable()) walk_->thread.join();
    walk_->taken = true;
    const ChainReport& walked = walk_->report;
    if (!walked.checked) {
        // A walk that was asked to stop says nothing about the history, so it gives no finding;
        // another failure to finish does.
        if (walked.error == u"stopped"_s) return;
        AddFinding(chain_, {QString(), 0, QString(), u"unreadable"_s});
    } else {
        chain_.rows = walked.rows;
        chain_.checked = true;
        // checkChain() may have found the same things already; AddFinding() drops the repeats.
        for (const ChainFinding& finding : walked.findings)
            AddFinding(chain_, finding);
        // Merged separately because runs beyond the head are marked without a finding that names
        // them.
        for (const QString& run : walked.alteredRuns)
            chain_.alteredRuns.insert(run);
    }
    keepFindings(chain_, told);
}

// Falls back to the bare id when the run's row is gone or cannot be read, as it may be in a
// history with findings.
QString HistoryDatabase::describeRun(const QString& runId) const {
    QSqlQuery query(database());
    QString error;
    if (Run(query, u"SELECT started_utc, probe_serial FROM runs WHERE run_id = ?"_s, {runId}, error) &&
        query.next())
        return UtcFromText(query.value(0).toString()).toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s) +
               u", "_s + query.value(1).toString();
    return runId;
}

QString HistoryDatabase::findingText(const ChainFinding& finding) const {
    const LanguageTable& table = MainLanguageTable();
    const QString run = finding.runId.isEmpty() ? QString() : describeRun(finding.runId);
    const QString head = QDir::toNativeSeparators(ChainHeadPath(filePath()));
    const QString& what = finding.what;
    if (what == u"changed"_s || what == u"inserted"_s) {
        QString row;
        if (finding.table == u"runs"_s)
            row = table.translate(u"the run of %1"_s).arg(run);
        else if (finding.table == u"pictures"_s)
            row = table.translate(u"a picture of the run of %1"_s).arg(run);
        else if (finding.table == u"events"_s)
            row = table.translate(u"an event of the run of %1"_s).arg(run);
        else
            row = table.translate(u"an event of the history itself (entry %1)"_s).arg(finding.seq);
        return what == u"changed"_s ? table.translate(u"%1 no longer matches what was recorded"_s).arg(row)
                                    : table.translate(u"%1 was added by hand"_s).arg(row);
    }
    // The finding's place is the first one missing: with 5, the last entry still there before the
    // gap is 4.
    if (what == u"missing"_s)
        return run.isEmpty()
                   ? table.translate(u"entries were removed after entry %1"_s).arg(finding.seq - 1)
                   : table.translate(u"entries were removed before one of the run of %1"_s).arg(run);
    if (what == u"cut off"_s)
        return table.translate(u"the last entries recorded, from entry %1 on, are missing"_s)
            .arg(finding.seq);
    if (what == u"head missing"_s)
        return table.translate(u"the file %1 that keeps the history's last entry is missing"_s).arg(head);
    // Of these three only a head mismatch is made with a run, that of the database's last row; the
    // others take the general text.
    if (what == u"head unreadable"_s || what == u"head mismatch"_s || what == u"beyond head"_s)
        return run.isEmpty()
                   ? table.translate(u"the history's last entries do not match the file %1"_s).arg(head)
                   : table.translate(u"the run of %1 does not match the file %2"_s).arg(run, head);
    if (what.startsWith(u"schema"_s))
        return table.translate(u"its tables or triggers were changed (%1)"_s).arg(finding.table);
    // Reached by "unreadable" and by words not listed above.
    return table.translate(u"it could not be checked"_s);
}

bool HistoryDatabase::runAltered(const QUuid& runId) {
    // The answer decides what is vouched for: the whole chain is looked at first.
    takeWalk();
    return chain_.alteredRuns.count(RunKey(runId)) > 0;
}

// Looks at the last row of each chained table and keeps the highest place: with runs ending at 12,
// pictures at 15 and events at 14 it gives 15. An empty history gives 0 and an empty link. A table
// that cannot be read is passed over.
ChainHead HistoryDatabase::currentHead(QString* lastRun) const {
    ChainHead head;
    for (const ChainedTable& table : ChainedTables()) {
        QSqlQuery query(database());
        QString error;
        // A table without a run column selects an empty text instead, so the query has three
        // columns either way.
        const QString run = table.runColumn.isEmpty() ? u"''"_s : table.runColumn;
        if (Run(query,
                u"SELECT chain_seq, link, %1 FROM %2 ORDER BY chain_seq DESC LIMIT 1"_s.arg(run, table.name),
                {}, error) &&
            query.next() && query.value(0).toLongLong() > head.seq) {
            head.seq = query.value(0).toLongLong();
            head.link = query.value(1).toString().toLatin1();
            if (lastRun) *lastRun = query.value(2).toString();
        }
    }
    return head;
}

// Adds the rows in the order given, all or none. Each list holds the table's chained columns in
// their order, without the link, and its first value is a placeholder for the place. The order of
// steps matters: rows, head with the pending place, commit, then the final head.
bool HistoryDatabase::appendChained(const std::vector<std::pair<QString, QVariantList>>& rows) {
    QSqlDatabase db = database();
    QSqlQuery query(db);
    // Taken for writing at once, so that the chain's end read below is still the end when the rows go in.
    if (!Run(query, u"BEGIN IMMEDIATE"_s, {}, lastError_)) return false;
    const auto rollBack = [&] {
        // The error of the rollback goes into a text of its own, so lastError_ keeps the reason
        // for the failure that led here.
        QSqlQuery undo(db);
        QString ignored;
        Run(undo, u"ROLLBACK"_s, {}, ignored);
        return false;
    };
    const ChainHead before = currentHead();
    const ChainHeadFile headFile = ReadChainHead(filePath());
    // Places of rows cut off the end are never given again.
    qint64 seq = std::max(before.seq, headFile.readable ? headFile.head.seq : 0);
    QByteArray link = before.link;
    for (const auto& [table, given] : rows) {
        const ChainedTable& chained = ChainedTableNamed(table);
        QVariantList values = given;
        // Filled in before the hash, because the place is part of what the link covers.
        values[0] = ++seq;
        link = ChainLink(link, table, values);
        QStringList marks;
        // Runs one past the values to make the mark for the link, which is appended next: 18
        // values need 19 marks.
        for (qsizetype i = 0; i <= values.size(); ++i)
            marks << u"?"_s;
        values << QString::fromLatin1(link);
        if (!Run(query,
                 u"INSERT INTO %1 (%2, link) VALUES (%3)"_s.arg(table, chained.columns.join(u", "_s),
                                                                marks.join(u", "_s)),
                 values, lastError_))
            return rollBack();
    }
    ChainHead head;
    head.seq = before.seq;
    head.link = before.link;
    head.pendingSeq = seq;
    head.pendingLink = link;
    // The write replaces the whole file, so earlier findings have to be passed along or they would
    // be lost.
    head.findings = chain_.altered() ? FindingsToJson(chain_.findings) : headFile.head.findings;
    // Written before the commit: were the rows committed first, a stop right after would leave
    // them beyond the head and their runs marked as altered.
    if (!WriteChainHead(filePath(), head, lastError_)) return rollBack();
    // If the commit fails, the head just written still names the old last row, which is where the
    // database then ends.
    if (!Run(query, u"COMMIT"_s, {}, lastError_)) return rollBack();
    head.seq = seq;
    head.link = link;
    head.pendingSeq = 0;
    head.pendingLink.clear();
    QString ignored;
    // Should this fail, the pending place written above still vouches for the rows.
    WriteChainHead(filePath(), head, ignored);
    return true;
}

// Opens the history when it is not open yet; false, with the reason, when nothing can be added to it.
bool HistoryDatabase::readyToWrite() {
    // An unavailable history is tried again at each write, so recording resumes once a lock or a
    // missing folder is gone. Opening may find a newer version and set readOnly_, which is why
    // that is asked afterwards.
    if (!readOnly_ && !isOpen() && open().problem == HistoryProblem::Unavailable) {
        lastError_ = openResult_.detail;
        return false;
    }
    if (readOnly_) {
        lastError_ = u"the history was made by a newer version of the program"_s;
        return false;
    }
    return true;
}

// The run and its pictures go in through one appendChained() call, so a run is not left with part
// of its pictures. The values must follow the column order of the runs table: first the run's own,
// then six for each slice.
bool HistoryDatabase::recordRun(const StoredRun& run) {
    if (!readyToWrite()) return false;
    QVariantList values{QVariant(),
                        RunKey(run.runId),
                        UtcText(run.startedUtc),
                        run.userName,
                        int(run.guest),
                        run.probeSerial,
                        Text(run.firmwareVersion),
                        Text(run.fpgaVersion),
                        run.firmwareLine.isEmpty() ? QVariant() : QVariant(run.firmwareLine),
                        run.programVersion,
                        run.language,
                        OutcomeKey(run.outcome),
                        run.framesArrived,
                        int(run.reportOwed),
                        run.certificateOwed ? QVariant(int(*run.certificateOwed)) : QVariant(),
                        Text(run.probeLibraryName),
                        Text(run.probeLibrarySha256),
                        run.simulatedProbe ? QVariant(int(*run.simulatedProbe)) : QVariant()};
    for (const StoredSlice& slice : run.slices) {
        // Only a passed slice has a measured volume; the codes that stand for none stay in the reported one.
        const bool measured = slice.verdict == SliceVerdict::Passed && slice.measured;
        // The reported value is kept for a failed slice too, as long as the slice has a verdict.
        const bool reported = slice.verdict != SliceVerdict::None && slice.reported;
        values << slice.expected << (measured ? QVariant(*slice.measured) : QVariant())
               << (reported ? QVariant(*slice.reported) : QVariant()) << slice.lower << slice.upper
               << VerdictKey(slice.verdict);
    }
    std::vector<std::pair<QString, QVariantList>> rows{{u"runs"_s, values}};
    for (int i = 0; i < 6; ++i) {
        const QByteArray& png = run.picturesPng[size_t(i)];
        // A slice without a picture gets no row; the others are numbered from 1, so index 0 is
        // stored as slice 1.
        if (png.isEmpty()) continue;
        rows.push_back({u"pictures"_s, {QVariant(), RunKey(run.runId), i + 1, png}});
    }
    return appendChained(rows);
}

bool HistoryDatabase::addEvent(const RunEvent& event) {
    if (!readyToWrite()) return false;
    QSqlQuery next(database());
    // MAX over an empty table is NULL, which COALESCE turns into 0, so the first event gets 1.
    if (!Run(next, u"SELECT COALESCE(MAX(event_id), 0) + 1 FROM events"_s, {}, lastError_) || !next.next())
        return false;
    const qint64 eventId = next.value(0).toLongLong();
    // Ends the read before appendChained() begins its own transaction on the same connection.
    next.finish();
    return appendChained(
        {{u"events"_s,
          {QVariant(), eventId, RunKey(event.runId), UtcText(event.atUtc), EventKey(event.kind),
           QString::fromUtf8(QJsonDocument(event.details).toJson(QJsonDocument::Compact))}}});
}

// For events of the history as a whole: they name no run, take the present time and are numbered
// apart from the runs' events.
bool HistoryDatabase::addHistoryEvent(const QString& kind, const QJsonObject& details) {
    if (!readyToWrite()) return false;
    QSqlQuery next(database());
    if (!Run(next, u"SELECT COALESCE(MAX(event_id), 0) + 1 FROM history_events"_s, {}, lastError_) ||
        !next.next())
        return false;
    const qint64 eventId = next.value(0).toLongLong();
    next.finish();
    return appendChained({{u"history_events"_s,
                           {QVariant(), eventId, UtcText(QDateTime::currentDateTimeUtc()), kind,
                            QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact))}}});
}

// Gives nullopt when the history is closed, the query fails or the run is absent alike; holdsRun()
// tells these apart.
std::optional<StoredRun> HistoryDatabase::run(const QUuid& runId) const {
    if (!isOpen()) return std::nullopt;
    QSqlQuery query(database());
    QString error;
    if (!Run(query, u"SELECT * FROM runs WHERE run_id = ?"_s, {RunKey(runId)}, error) || !query.next())
        return std::nullopt;
    const QSqlRecord record = query.record();
    // Columns are found by name, so their order in the table does not matter here. A name the
    // table lacks gives an invalid value, which reads as NULL, 0 or an empty text.
    const auto value = [&](const QString& name) { return query.value(record.indexOf(name)); };
    StoredRun run;
    run.runId = QUuid::fromString(value(u"run_id"_s).toString());
    run.startedUtc = UtcFromText(value(u"started_utc"_s).toString());
    run.userName = value(u"user_name"_s).toString();
    run.guest = value(u"guest"_s).toInt() != 0;
    run.probeSerial = value(u"probe_serial"_s).toString();
    run.firmwareVersion = value(u"firmware_version"_s).toString();
    run.fpgaVersion = value(u"fpga_version"_s).toString();
    run.firmwareLine = value(u"firmware_line"_s).toString();
    run.probeLibraryName = value(u"probe_library_name"_s).toString();
    run.probeLibrarySha256 = value(u"probe_library_sha256"_s).toString();
    // NULL stays unset, so "not known" is kept apart from "no".
    if (const QVariant owed = value(u"certificate_owed"_s); !owed.isNull())
        run.certificateOwed = owed.toInt() != 0;
    if (const QVariant simulated = value(u"simulated_probe"_s); !simulated.isNull())
        run.simulatedProbe = simulated.toInt() != 0;
    run.programVersion = value(u"program_version"_s).toString();
    run.language = value(u"language"_s).toString();
    OutcomeFromKey(value(u"outcome"_s).toString(), run.outcome);
    run.framesArrived = value(u"frames_arrived"_s).toInt();
    run.reportOwed = value(u"report_owed"_s).toInt() != 0;
    for (int i = 0; i < 6; ++i) {
        StoredSlice& slice = run.slices[size_t(i)];
        // Makes the column prefixes s1_ to s6_ for the slices at index 0 to 5.
        const QString s = u"s%1_"_s.arg(i + 1);
        slice.expected = value(s + u"expected"_s).toInt();
        if (const QVariant measured = value(s + u"measured"_s); !measured.isNull())
            slice.measured = measured.toInt();
        if (const QVariant reported = value(s + u"reported"_s); !reported.isNull())
            slice.reported = reported.toInt();
        slice.lower = value(s + u"lower"_s).toInt();
        slice.upper = value(s + u"upper"_s).toInt();
        VerdictFromKey(value(s + u"verdict"_s).toString(), slice.verdict);
    }
    QSqlQuery pictures(database());
    // If the pictures cannot be read, the run is still given, without them.
    if (Run(pictures, u"SELECT slice, png FROM pictures WHERE run_id = ?"_s, {RunKey(runId)}, error)) {
        while (pictures.next()) {
            const int slice = pictures.value(0).toInt();
            // Keeps a number outside 1 to 6 from being used as an index into the six pictures.
            if (slice >= 1 && slice <= 6)
                run.picturesPng[size_t(slice - 1)] = pictures.value(1).toByteArray();
        }
    }
    return run;
}

// In the order of their ids, so later events come last, which reportState() relies on. A closed
// history or a failed query gives an empty list.
std::vector<RunEvent> HistoryDatabase::events(const QUuid& runId) const {
    std::vector<RunEvent> events;
    if (!isOpen()) return events;
    QSqlQuery query(database());
    QString error;
    if (!Run(query, u"SELECT at_utc, kind, details FROM events WHERE run_id = ? ORDER BY event_id"_s,
             {RunKey(runId)}, error))
        return events;
    while (query.next()) {
        RunEvent event;
        event.runId = runId;
        event.atUtc = UtcFromText(query.value(0).toString());
        if (!EventFromKey(query.value(1).toString(), event.kind)) continue; // a newer program's kind
        event.details = QJsonDocument::fromJson(query.value(2).toString().toUtf8()).object();
        events.push_back(event);
    }
    return events;
}

// False means that the query ran and found no such run. nullopt means that it is not known, with
// the reason in why: the query's error, or the last one noted when the history is not open.
std::optional<bool> HistoryDatabase::holdsRun(const QUuid& runId, QString* why) const {
    QString error = lastError_;
    if (isOpen()) {
        QSqlQuery query(database());
        if (Run(query, u"SELECT 1 FROM runs WHERE run_id = ?"_s, {RunKey(runId)}, error)) return query.next();
    }
    if (why) *why = error;
    return std::nullopt;
}

ReportState HistoryDatabase::reportState(const QUuid& runId) const {
    const std::optional<StoredRun> stored = run(runId);
    if (!stored) return ReportState::NotReported;
    // A run that owed a report but has no event about it counts as uncertain, since nothing tells
    // how the report ended.
    ReportState state = stored->reportOwed ? ReportState::Uncertain : ReportState::NotReported;
    for (const RunEvent& event : events(runId)) {
        // The last report event decides: waiting followed by delivered gives Delivered. Events of
        // other kinds leave the state as it is.
        if (event.kind == RunEventKind::ReportDelivered) state = ReportState::Delivered;
        if (event.kind == RunEventKind::ReportWaiting) state = ReportState::Waiting;
        if (event.kind == RunEventKind::ReportSetAside) state = ReportState::SetAside;
        if (event.kind == RunEventKind::ReportUncertain) state = ReportState::Uncertain;
    }
    return state;
}

std::optional<QDateTime> HistoryDatabase::firstRunUtc() const {
    if (!isOpen()) return std::nullopt;
    QSqlQuery query(database());
    QString error;
    // MIN over an empty table still gives one row, holding NULL, so a row alone does not mean that
    // there is a run.
    if (!Run(query, u"SELECT MIN(started_utc) FROM runs"_s, {}, error) || !query.next() ||
        query.value(0).isNull())
        return std::nullopt;
    return UtcFromText(query.value(0).toString());
}

std::vector<QUuid> HistoryDatabase::passedRunsWithoutCertificate() const {
    // A run recorded without certificate_owed has NULL there, which does not equal 1, so it is
    // left out. The event kinds in the query are the stored texts and must stay equal to those
    // that addEvent() writes.
    std::vector<QUuid> runs;
    if (!isOpen()) return runs;
    QSqlQuery query(database());
    QString error;
    if (!Run(query,

             u"SELECT run_id FROM runs WHERE outcome = 'passed' AND certificate_owed = 1 AND NOT EXISTS "
             "(SELECT 1 FROM events e "
             "WHERE e.run_id = runs.run_id AND e.kind IN ('certificate saved', 'certificate "
             "re-created', 'certificate made from the record', 'recorded from the outbox')) ORDER BY "
             "started_utc"_s,
             {}, error))
        return runs;
    while (query.next())
        runs.push_back(QUuid::fromString(query.value(0).toString()));
    return runs;
}

QString HistoryOpenMessage(const HistoryOpenResult& result, const QString& filePath) {
    const LanguageTable& table = MainLanguageTable();
    switch (result.problem) {
    case HistoryProblem::None:
        return {};
    case HistoryProblem::MovedAside:
        // The texts go into one arg() call, which fills the markers together, so a percent sign
        // and digit within a path are not taken for a marker.
        return table
            .translate(u"The calibration history %1 could not be read (%2). It was kept as %3 "
                       "and a new history was started."_s)
            .arg(QDir::toNativeSeparators(filePath), HistoryCauseText(result.detail),
                 QDir::toNativeSeparators(result.movedTo));
    case HistoryProblem::NewerVersion:
        return table
            .translate(u"The calibration history %1 was made by a newer version of this "
                       "program. It can be looked at, but no run will be recorded in it."_s)
            .arg(QDir::toNativeSeparators(filePath));
    case HistoryProblem::Unavailable:
        return table
            .translate(u"The calibration history %1 cannot be opened (%2). Runs are not "
                       "recorded until it can be."_s)
            .arg(QDir::toNativeSeparators(filePath), HistoryCauseText(result.detail));
    case HistoryProblem::Altered:
        return table
            .translate(u"The calibration history %1 was changed after it was recorded: %2. The runs "
                       "concerned are marked \"changed after it was recorded\" in the History "
                       "window, and their certificates are neither opened nor re-created."_s)
            .arg(QDir::toNativeSeparators(filePath), result.findingTexts.join(u"; "_s));
    }
    return {};
}

QString HistoryNotRecordedMessage(const QString& detail) {
    return MainLanguageTable()
        .translate(u"This run was not recorded in the calibration history (%1). Its results are "
                   "shown and reported as usual."_s)
        .arg(HistoryCauseText(detail));
}

// Turns a technical reason into words for the user by looking for known parts in it. The first
// group that matches wins, so the order counts. "database is locked" gives the console text,
// "database disk image is malformed" passes the full-disk group and gives the damaged file, and
// "disk I/O error" matches none and gets the general text at the end.
QString HistoryCauseText(const QString& detail) {
    const LanguageTable& table = MainLanguageTable();
    // The parts searched for must be in lower case, as the detail is lowered here.
    const QString words = detail.toLower();
    const auto says = [&](std::initializer_list<const char*> parts) {
        return std::any_of(parts.begin(), parts.end(),
                           [&](const char* part) { return words.contains(QLatin1String(part)); });
    };
    if (says({"locked", "busy"}))
        return table.translate(u"another console is writing to it; try again in a moment"_s);
    if (says({"disk is full", "disk full", "no space"})) return table.translate(u"the disk is full"_s);
    if (says({"readonly", "read-only", "read only", "permission", "access", "unable to open", "cannot create",
              "cannot make", "cannot replace"}))
        return table.translate(u"its folder or its files cannot be written"_s);
    if (says({"not a plain file"})) return table.translate(u"it is not a plain file"_s);
    if (says({"malformed", "not a database", "corrupt", "damaged"}))
        return table.translate(u"the file is damaged"_s);
    if (says({"no data folder"})) return table.translate(u"there is no data folder"_s);
    if (says({"newer version"})) return table.translate(u"it was made by a newer version of the program"_s);
    if (says({"never changed", "never removed", "never replaced", "chained"}))
        return table.translate(u"the history refused to change a recorded entry"_s);
    return table.translate(u"the database reported an error"_s);
}
