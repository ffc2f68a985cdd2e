#include "history/HistoryDatabase.h"

#include "common/LanguageTable.h"
#include "common/RegularFile.h"
#include "history/HistorySchema.h"
#include "history/SqlTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <atomic>
#include <cstdio>

namespace {

// SQLite's primary result codes that the history tells apart.
constexpr int SqliteBusy = 5;
constexpr int SqliteLocked = 6;

int PrimaryCode(const QSqlError& error) {
    return error.nativeErrorCode().toInt() & 0xff;
}

bool IsBusy(const QSqlError& error) {
    const int code = PrimaryCode(error);
    return code == SqliteBusy || code == SqliteLocked;
}

QString UtcText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QDateTime UtcFromText(const QString& text) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    return time.toUTC();
}

QString RunKey(const QUuid& runId) {
    return runId.toString(QUuid::WithoutBraces);
}

// One statement, prepared; values are always bound, never written into the text.
bool Run(QSqlQuery& query, const QString& statement, const QVariantList& values, QString& error) {
    if (!query.prepare(statement)) {
        error = query.lastError().text();
        return false;
    }
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

bool RenameInPlace(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    return QDir().rename(from, to);
#else
    // rename() moves a link or a FIFO itself, never what it points at, and never opens it.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

// An empty file is an empty database; anything else starts with SQLite's header.
bool StartsAsDatabase(const QString& path, QString& detail) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return true; // SQLite says why it cannot open it
    const QByteArray head = file.read(16);
    if (head.isEmpty() || head == QByteArrayLiteral("SQLite format 3\0")) return true;
    detail = QStringLiteral("not a database file");
    return false;
}

} // namespace

HistoryDatabase::HistoryDatabase(QString folder, int busyTimeoutMs)
    : folder_(std::move(folder))
    , busyTimeoutMs_(busyTimeoutMs) {
    static std::atomic<int> serial{0};
    connectionName_ = QStringLiteral("history-%1").arg(serial.fetch_add(1));
}

HistoryDatabase::~HistoryDatabase() {
    closeConnection();
}

QString HistoryDatabase::FileName() {
    return QStringLiteral("history.sqlite");
}

QString HistoryDatabase::filePath() const {
    return QDir(folder_).filePath(FileName());
}

bool HistoryDatabase::isOpen() const {
    return QSqlDatabase::contains(connectionName_) && QSqlDatabase::database(connectionName_, false).isOpen();
}

QSqlDatabase HistoryDatabase::database() const {
    if (!QSqlDatabase::contains(connectionName_)) return {};
    return QSqlDatabase::database(connectionName_, false);
}

bool HistoryDatabase::openConnection(bool readOnly) {
    closeConnection();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db.setDatabaseName(filePath());
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs_);
    if (readOnly) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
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
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

// The file reads as a database and its pages hold together. A lock held by another console is not damage.
bool HistoryDatabase::healthy(QString& detail) {
    QSqlQuery check(database());
    if (!check.prepare(QStringLiteral("PRAGMA quick_check")) || !check.exec()) {
        detail = check.lastError().text();
        return false;
    }
    if (!check.next()) {
        detail = check.lastError().text();
        return false;
    }
    const QString answer = check.value(0).toString();
    if (answer != QStringLiteral("ok")) {
        detail = answer;
        return false;
    }
    return true;
}

QString HistoryDatabase::moveAside() {
    closeConnection();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target;
    for (int n = 1;; ++n) {
        target = filePath() + QStringLiteral(".unusable-") + stamp +
                 (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        if (KindOfPath(target) == PathKind::Missing &&
            KindOfPath(target + QStringLiteral("-journal")) == PathKind::Missing)
            break;
    }
    if (!RenameInPlace(filePath(), target)) return {};
    // A journal left beside the old file belongs to it; the new history must not take it for its own.
    const QString journal = filePath() + QStringLiteral("-journal");
    if (KindOfPath(journal) != PathKind::Missing) RenameInPlace(journal, target + QStringLiteral("-journal"));
    return target;
}

bool HistoryDatabase::migrate(int fromVersion) {
    QSqlDatabase db = database();
    return InTransaction(db, lastError_, [&] { return MigrateHistorySchema(db, fromVersion, lastError_); });
}

HistoryOpenResult HistoryDatabase::open() {
    openResult_ = {};
    readOnly_ = false;
    // Without a data folder there is nowhere to keep a history (and no working folder is taken for one).
    if (folder_.isEmpty()) {
        openResult_.problem = HistoryProblem::Unavailable;
        openResult_.detail = QStringLiteral("no data folder");
        return openResult_;
    }
    const PathKind kind = KindOfPath(filePath());
    if (kind == PathKind::Other) {
        openResult_.problem = HistoryProblem::MovedAside;
        openResult_.detail = QStringLiteral("not a plain file");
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
    if (!usable && detail.isEmpty()) detail = lastError_;
    if (usable && existed) usable = healthy(detail);
    if (!usable) {
        const QSqlError error = database().isValid() ? database().lastError() : QSqlError();
        closeConnection();
        if (!existed || IsBusy(error) || detail.contains(QStringLiteral("locked"))) {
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
    for (const QString& pragma :
         {QStringLiteral("PRAGMA journal_mode = DELETE"), QStringLiteral("PRAGMA synchronous = FULL"),
          QStringLiteral("PRAGMA foreign_keys = ON")}) {
        if (!Run(query, pragma, {}, error)) {
            closeConnection();
            openResult_.problem = HistoryProblem::Unavailable;
            openResult_.detail = error;
            return openResult_;
        }
    }
    if (!Run(query, QStringLiteral("PRAGMA user_version"), {}, error) || !query.next()) {
        closeConnection();
        openResult_.problem = HistoryProblem::Unavailable;
        openResult_.detail = error;
        return openResult_;
    }
    const int version = query.value(0).toInt();
    query.finish();
    if (version > HistorySchemaVersion()) {
        // A newer program's history is read as far as it goes, never migrated down or written.
        openConnection(true);
        openResult_.problem = HistoryProblem::NewerVersion;
        openResult_.detail = QStringLiteral("schema version %1").arg(version);
        return openResult_;
    }
    if (version < HistorySchemaVersion() && !migrate(version)) {
        closeConnection();
        openResult_.problem = HistoryProblem::Unavailable;
        openResult_.detail = lastError_;
    }
    return openResult_;
}

// Opens the history when it is not open yet; false, with the reason, when nothing can be added to it.
bool HistoryDatabase::readyToWrite() {
    if (!readOnly_ && !isOpen() && open().problem == HistoryProblem::Unavailable) {
        lastError_ = openResult_.detail;
        return false;
    }
    if (readOnly_) {
        lastError_ = QStringLiteral("the history was made by a newer version of the program");
        return false;
    }
    return true;
}

bool HistoryDatabase::recordRun(const StoredRun& run) {
    if (!readyToWrite()) return false;
    QStringList columns{
        QStringLiteral("run_id"),    QStringLiteral("started_utc"),     QStringLiteral("user_name"),
        QStringLiteral("guest"),     QStringLiteral("probe_serial"),    QStringLiteral("firmware_line"),
        QStringLiteral("fpga_line"), QStringLiteral("program_version"), QStringLiteral("language"),
        QStringLiteral("outcome"),   QStringLiteral("frames_arrived"),  QStringLiteral("report_owed")};
    QVariantList values{RunKey(run.runId), UtcText(run.startedUtc), run.userName,      int(run.guest),
                        run.probeSerial,   run.firmwareLine,        run.fpgaLine,      run.programVersion,
                        run.language,      OutcomeKey(run.outcome), run.framesArrived, int(run.reportOwed)};
    for (int i = 0; i < 6; ++i) {
        const StoredSlice& slice = run.slices[size_t(i)];
        const QString s = QStringLiteral("s%1_").arg(i + 1);
        columns << s + QStringLiteral("expected") << s + QStringLiteral("measured")
                << s + QStringLiteral("reported") << s + QStringLiteral("lower")
                << s + QStringLiteral("upper") << s + QStringLiteral("verdict");
        values << slice.expected << slice.measured << slice.reported << slice.lower << slice.upper
               << VerdictKey(slice.verdict);
    }
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    QSqlDatabase db = database();
    return InTransaction(db, lastError_, [&] {
        QSqlQuery query(db);
        bool ok = Run(query,
                      QStringLiteral("INSERT INTO runs (%1) VALUES (%2)")
                          .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                      values, lastError_);
        for (int i = 0; ok && i < 6; ++i) {
            const QByteArray& png = run.picturesPng[size_t(i)];
            if (png.isEmpty()) continue;
            ok = Run(query, QStringLiteral("INSERT INTO pictures (run_id, slice, png) VALUES (?, ?, ?)"),
                     {RunKey(run.runId), i + 1, png}, lastError_);
        }
        return ok;
    });
}

bool HistoryDatabase::addEvent(const RunEvent& event) {
    if (!readyToWrite()) return false;
    QSqlQuery query(database());
    return Run(query,
               QStringLiteral("INSERT INTO events (run_id, at_utc, kind, details) VALUES (?, ?, ?, ?)"),
               {RunKey(event.runId), UtcText(event.atUtc), EventKey(event.kind),
                QString::fromUtf8(QJsonDocument(event.details).toJson(QJsonDocument::Compact))},
               lastError_);
}

std::optional<StoredRun> HistoryDatabase::run(const QUuid& runId) const {
    if (!isOpen()) return std::nullopt;
    QSqlQuery query(database());
    QString error;
    if (!Run(query, QStringLiteral("SELECT * FROM runs WHERE run_id = ?"), {RunKey(runId)}, error) ||
        !query.next())
        return std::nullopt;
    const QSqlRecord record = query.record();
    const auto value = [&](const QString& name) { return query.value(record.indexOf(name)); };
    StoredRun run;
    run.runId = QUuid::fromString(value(QStringLiteral("run_id")).toString());
    run.startedUtc = UtcFromText(value(QStringLiteral("started_utc")).toString());
    run.userName = value(QStringLiteral("user_name")).toString();
    run.guest = value(QStringLiteral("guest")).toInt() != 0;
    run.probeSerial = value(QStringLiteral("probe_serial")).toString();
    run.firmwareLine = value(QStringLiteral("firmware_line")).toString();
    run.fpgaLine = value(QStringLiteral("fpga_line")).toString();
    run.programVersion = value(QStringLiteral("program_version")).toString();
    run.language = value(QStringLiteral("language")).toString();
    OutcomeFromKey(value(QStringLiteral("outcome")).toString(), run.outcome);
    run.framesArrived = value(QStringLiteral("frames_arrived")).toInt();
    run.reportOwed = value(QStringLiteral("report_owed")).toInt() != 0;
    for (int i = 0; i < 6; ++i) {
        StoredSlice& slice = run.slices[size_t(i)];
        const QString s = QStringLiteral("s%1_").arg(i + 1);
        slice.expected = value(s + QStringLiteral("expected")).toInt();
        slice.measured = value(s + QStringLiteral("measured")).toInt();
        slice.reported = value(s + QStringLiteral("reported")).toInt();
        slice.lower = value(s + QStringLiteral("lower")).toInt();
        slice.upper = value(s + QStringLiteral("upper")).toInt();
        VerdictFromKey(value(s + QStringLiteral("verdict")).toString(), slice.verdict);
    }
    QSqlQuery pictures(database());
    if (Run(pictures, QStringLiteral("SELECT slice, png FROM pictures WHERE run_id = ?"), {RunKey(runId)},
            error)) {
        while (pictures.next()) {
            const int slice = pictures.value(0).toInt();
            if (slice >= 1 && slice <= 6)
                run.picturesPng[size_t(slice - 1)] = pictures.value(1).toByteArray();
        }
    }
    return run;
}

std::vector<RunEvent> HistoryDatabase::events(const QUuid& runId) const {
    std::vector<RunEvent> events;
    if (!isOpen()) return events;
    QSqlQuery query(database());
    QString error;
    if (!Run(query,
             QStringLiteral("SELECT at_utc, kind, details FROM events WHERE run_id = ? ORDER BY event_id"),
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

std::optional<bool> HistoryDatabase::holdsRun(const QUuid& runId, QString* why) const {
    QString error = lastError_;
    if (isOpen()) {
        QSqlQuery query(database());
        if (Run(query, QStringLiteral("SELECT 1 FROM runs WHERE run_id = ?"), {RunKey(runId)}, error))
            return query.next();
    }
    if (why) *why = error;
    return std::nullopt;
}

ReportState HistoryDatabase::reportState(const QUuid& runId) const {
    const std::optional<StoredRun> stored = run(runId);
    if (!stored) return ReportState::NotReported;
    ReportState state = stored->reportOwed ? ReportState::Uncertain : ReportState::NotReported;
    for (const RunEvent& event : events(runId)) {
        if (event.kind == RunEventKind::ReportDelivered) state = ReportState::Delivered;
        if (event.kind == RunEventKind::ReportWaiting) state = ReportState::Waiting;
        if (event.kind == RunEventKind::ReportSetAside) state = ReportState::SetAside;
    }
    return state;
}

QString HistoryOpenMessage(const HistoryOpenResult& result, const QString& filePath) {
    const LanguageTable& table = MainLanguageTable();
    switch (result.problem) {
    case HistoryProblem::None:
        return {};
    case HistoryProblem::MovedAside:
        return table
            .translate(QStringLiteral("The calibration history %1 could not be read (%2). It was kept as %3 "
                                      "and a new history was started."))
            .arg(QDir::toNativeSeparators(filePath), result.detail, QDir::toNativeSeparators(result.movedTo));
    case HistoryProblem::NewerVersion:
        return table
            .translate(QStringLiteral("The calibration history %1 was made by a newer version of this "
                                      "program. It can be looked at, but no run will be recorded in it."))
            .arg(QDir::toNativeSeparators(filePath));
    case HistoryProblem::Unavailable:
        return table
            .translate(QStringLiteral("The calibration history %1 cannot be opened (%2). Runs are not "
                                      "recorded until it can be."))
            .arg(QDir::toNativeSeparators(filePath), result.detail);
    }
    return {};
}

QString HistoryNotRecordedMessage(const QString& detail) {
    return MainLanguageTable()
        .translate(
            QStringLiteral("This run was not recorded in the calibration history (%1). Its results are "
                           "shown and reported as usual."))
        .arg(detail);
}
