#pragma once

#include "history/HistoryChain.h"
#include "history/RunEvent.h"
#include "history/StoredRun.h"

#include <QJsonObject>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

// Why the history is not the one that was there, or cannot be written.
enum class HistoryProblem {
    None,
    MovedAside,   // the file was unusable; it was moved aside and a new history started
    NewerVersion, // made by a newer program: shown, never written
    Unavailable,  // cannot be opened or created (folder not writable, locked, ...)
    Altered,      // rows, the schema or the head no longer match what the program recorded
};

struct HistoryOpenResult {
    HistoryProblem problem = HistoryProblem::None;
    QString movedTo; // where an unusable file went
    QString detail;  // the database's own words
    // What was found changed at this opening that no earlier opening had told (Altered).
    std::vector<ChainFinding> newFindings;
    QStringList findingTexts; // each finding in the operator's words, naming its run by date and probe
};

// Says, on the thread that opened the history, that the full check of its chain has ended.
class HistoryCheckNotifier : public QObject {
    Q_OBJECT
signals:
    void finished();
};

// The history of runs in <folder>/history.sqlite: every run that started, once, and what happened to it
// afterwards as appended events. One object per connection; not shared between threads.
class HistoryDatabase {
public:
    static constexpr int SchemaVersion = 2;
    static constexpr int DefaultBusyTimeoutMs = 5000;

    explicit HistoryDatabase(QString folder, int busyTimeoutMs = DefaultBusyTimeoutMs);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    static QString FileName();
    QString filePath() const;

    // Opens the file, creating or migrating it; an unusable file is moved aside first. Tried again by a
    // record when it was unavailable.
    HistoryOpenResult open();
    bool isOpen() const;
    bool isReadOnly() const { return readOnly_; }
    const HistoryOpenResult& openResult() const { return openResult_; }

    // The run with its pictures in one transaction; false (with lastError()) when it could not be stored:
    // the run goes on regardless. A run already recorded under its id is refused.
    bool recordRun(const StoredRun& run);
    bool addEvent(const RunEvent& event);
    // An event of the history itself rather than of one run (an export), with its details.
    bool addHistoryEvent(const QString& kind, const QJsonObject& details);
    QString lastError() const { return lastError_; }

    // The opening checks the schema and the chain's end against the head at once, and walks every link of
    // the chain on a thread of its own, so that a long history delays nothing. What is known so far:
    const ChainReport& chainReport() const { return chain_; }
    bool checkFinished() const;
    HistoryCheckNotifier* checkNotifier() const { return notifier_.get(); }
    // Waits for the walk and takes in its findings; what the operator is to be told of them, once (problem
    // Altered), or nothing.
    HistoryOpenResult finishCheck();
    // The run's row, a picture or an event of it no longer matches what was recorded; waits for the walk.
    bool runAltered(const QUuid& runId);
    // The chain's last place and link, as an export quotes them.
    ChainHead currentHead(QString* lastRun = nullptr) const;

    std::optional<StoredRun> run(const QUuid& runId) const;
    std::vector<RunEvent> events(const QUuid& runId) const;
    ReportState reportState(const QUuid& runId) const;
    // Whether the history holds the run; nothing (with the reason in why) when it cannot be read now.
    std::optional<bool> holdsRun(const QUuid& runId, QString* why = nullptr) const;
    // The time of the oldest run; none in an empty history.
    std::optional<QDateTime> firstRunUtc() const;
    // Passed runs that owed a certificate and have none on record (saved, re-created or made from the
    // record), oldest first: their console stopped before the certificate was saved. Runs recorded from the
    // outbox are left out (their certificate may have been saved while the history could not say so).
    std::vector<QUuid> passedRunsWithoutCertificate() const;

    // For the window's models and the export; invalid while not open.
    QSqlDatabase database() const;

private:
    bool openConnection(bool readOnly);
    void closeConnection();
    bool healthy(QString& detail);
    bool migrate(int fromVersion);
    bool readyToWrite();
    QString moveAside();
    void checkChain();
    void startWalk();
    void stopWalk();
    void takeWalk();
    void keepFindings(const ChainReport& report, HistoryOpenResult& told);
    // Adds rows to the chain in one transaction, each (table, values in the table's chained order) with its
    // place and link; the head file is written before the commit and after it.
    bool appendChained(const std::vector<std::pair<QString, QVariantList>>& rows);
    QString describeRun(const QString& runId) const;
    QString findingText(const ChainFinding& finding) const;

    QString folder_;
    QString connectionName_;
    int busyTimeoutMs_;
    bool readOnly_ = false;
    HistoryOpenResult openResult_;
    QString lastError_;
    ChainReport chain_;
    std::unique_ptr<HistoryCheckNotifier> notifier_;
    struct Walk;
    std::shared_ptr<Walk> walk_;
    HistoryOpenResult untold_; // the walk's findings, until finishCheck() hands them over
};

// What the operator is told about the history, in the current language; empty for HistoryProblem::None.
QString HistoryOpenMessage(const HistoryOpenResult& result, const QString& filePath);
// Told when a run could not be recorded.
QString HistoryNotRecordedMessage(const QString& detail);
// Why the history failed, in the operator's words and language, from the database engine's text (which goes
// into the message's details).
QString HistoryCauseText(const QString& detail);
