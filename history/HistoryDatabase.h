#pragma once

#include "history/RunEvent.h"
#include "history/StoredRun.h"

#include <QSqlDatabase>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// Why the history is not the one that was there, or cannot be written.
enum class HistoryProblem {
    None,
    MovedAside,   // the file was unusable; it was moved aside and a new history started
    NewerVersion, // made by a newer program: shown, never written
    Unavailable,  // cannot be opened or created (folder not writable, locked, ...)
};

struct HistoryOpenResult {
    HistoryProblem problem = HistoryProblem::None;
    QString movedTo; // where an unusable file went
    QString detail;  // the database's own words
};

// The history of runs in <folder>/history.sqlite: every run that started, once, and what happened to it
// afterwards as appended events. One object per connection; not shared between threads.
class HistoryDatabase {
public:
    static constexpr int SchemaVersion = 1;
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
    QString lastError() const { return lastError_; }

    std::optional<StoredRun> run(const QUuid& runId) const;
    std::vector<RunEvent> events(const QUuid& runId) const;
    ReportState reportState(const QUuid& runId) const;
    // Whether the history holds the run; nothing (with the reason in why) when it cannot be read now.
    std::optional<bool> holdsRun(const QUuid& runId, QString* why = nullptr) const;

    // For the window's models and the export; invalid while not open.
    QSqlDatabase database() const;

private:
    bool openConnection(bool readOnly);
    void closeConnection();
    bool healthy(QString& detail);
    bool migrate(int fromVersion);
    bool readyToWrite();
    QString moveAside();

    QString folder_;
    QString connectionName_;
    int busyTimeoutMs_;
    bool readOnly_ = false;
    HistoryOpenResult openResult_;
    QString lastError_;
};

// What the operator is told about the history, in the current language; empty for HistoryProblem::None.
QString HistoryOpenMessage(const HistoryOpenResult& result, const QString& filePath);
// Told when a run could not be recorded.
QString HistoryNotRecordedMessage(const QString& detail);
