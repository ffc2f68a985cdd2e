#pragma once

#include "webservice/CalibrationReport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The reports of calibrations, kept in a folder one small file each ("report-000001.json"), written
// atomically, flushed to disk and readable by the user only. A report is written before its first call goes
// out and rewritten as each call is answered, so that after a crash the file says what the service is still
// owed. Sequence numbers keep the order the reports were made in. A report is renamed "….sending" while its
// calibration is on the wire, so that one whose answer never came is never sent a second time. A delivered
// report moves to a "Delivered" folder inside; what cannot be sent goes to a "Set aside" folder inside;
// neither is ever deleted.
class ReportOutbox {
public:
    // folder: the outbox itself; empty when there is no data folder (nothing can be kept then).
    explicit ReportOutbox(QString folder);
    // The outbox of a data folder ("<data folder>/Outbox").
    static ReportOutbox inDataFolder(const QString& dataFolder);

    const QString& folder() const { return folder_; }
    QString setAsideFolder() const;
    QString deliveredFolder() const;
    // The reason the last change failed, in the current language.
    const QString& errorString() const { return error_; }

    struct Entry {
        QString fileName; // in the outbox; for one set aside, its path there
        CalibrationReport report;
    };
    struct Scan {
        QList<Entry> waiting;            // in their original order
        QStringList setAside;            // file names of what is not a report that can be sent
        QStringList interrupted;         // reports left on the wire: the service may have them
        QList<Entry> interruptedReports; // of those, the ones that could be read, with their path aside
        QStringList couldNotMove;        // of both, what could not be moved aside (still never sent)
        QString moveError;               // why the first of those could not be moved
        // "Set aside" or "Delivered" in the outbox that is not a folder, named the first time a scan of this
        // process finds it: nothing can be moved there until it is moved away.
        QStringList notFolders;
        // Delivered reports found outside the delivered folder (a move that had failed), moved there now.
        QStringList delivered;
    };
    // Reads the folder; moves what cannot be sent aside and what was delivered to the delivered ones. A
    // waiting report that others may read is made the user's only. A delivered report whose file still
    // lists calls as owed (its last rewrite failed) is rewritten as delivered.
    Scan scan();
    // The number of reports waiting, without reading them.
    int waitingCount() const;

    // Appends a report after the waiting ones; its file name, or empty on failure.
    QString add(const CalibrationReport& report);
    // Replaces a waiting report (or one on the wire, "….sending") with what it holds now (the calls answered,
    // what is still owed).
    bool update(const QString& fileName, const CalibrationReport& report);
    // Writes a report straight into the set-aside folder (one that is not to be sent again); its path, or
    // empty on failure.
    // unanswered: its calibration went out and no answer came, so the service may have stored it.
    QString keepAside(const CalibrationReport& report, bool unanswered = false);

    // Marks a waiting report as on the wire. False (and nothing may be sent) when the file cannot be renamed.
    bool beginSending(const QString& fileName);
    static QString sendingName(const QString& fileName);
    // Where a report waits, and where it stands while on the wire; whether the outbox holds it there.
    QString waitingPath(const QString& fileName) const;
    QString sendingPath(const QString& fileName) const;
    bool holdsWaiting(const QString& fileName) const;
    bool holdsSending(const QString& fileName) const;
    // After the service answered everything: the report goes to the delivered ones.
    bool finishSending(const QString& fileName);
    // Back to waiting, with what is still owed. Should the new content not be written, the file goes back
    // with its last record (which owes more, never less) and false is returned.
    bool returnToWaiting(const QString& fileName, const CalibrationReport& stillOwed);
    // Out of the way for good, when the service may have it or refused it; its path. The name keeps its
    // ".sending" unless the service refused it, so that it tells which it was.
    QString setAsideSending(const QString& fileName, bool refused = false);

    // What became of a run's report, as the outbox's files tell it.
    enum class RunState {
        Unknown,   // no report of the run is kept here
        Waiting,   // owed to the service
        OnTheWire, // its calibration went out and no answer was recorded (until the next scan sets it aside)
        SetAside,  // not to be sent again: the service refused it, or it was unreadable
        Uncertain, // its calibration went out and no answer came: the service may have it; never sent again
        Delivered  // the service answered every call it was owed
    };
    struct RunRecord {
        QUuid runId;
        RunState state = RunState::Unknown;
        QString path;
        CalibrationReport report;
    };
    // Every report kept here that names its run.
    QList<RunRecord> runs() const;
    RunState stateOfRun(const QUuid& runId) const;

private:
    bool ensureFolder(const QString& path);
    bool moveEntry(const QString& from, const QString& to);
    void completeDelivered();
    bool writeFile(const QString& path, const CalibrationReport& report);
    QString moveInto(const QString& fileName, const QString& folder, const QString& newName = {});
    QString nextFileName() const;

    QString folder_;
    QString error_;
};
