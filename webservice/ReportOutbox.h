#pragma once

#include "webservice/CalibrationReport.h"

#include <QList>
#include <QString>
#include <QStringList>

// The reports the calibration service is still owed, kept in a folder one small file each
// ("report-000001.json"), written atomically, flushed to disk and readable by the user only. Sequence
// numbers keep the order the reports were made in. A report is renamed "….sending" while it is on the
// wire, so that one whose answer never came (or whose file could not be removed after the answer) is never
// sent a second time. Files that are not reports this program can send go to a "Set aside" folder inside,
// never deleted.
class ReportOutbox {
public:
    // folder: the outbox itself; empty when there is no data folder (nothing can be kept then).
    explicit ReportOutbox(QString folder);
    // The outbox of a data folder ("<data folder>/Outbox").
    static ReportOutbox inDataFolder(const QString& dataFolder);

    const QString& folder() const { return folder_; }
    QString setAsideFolder() const;
    // The reason the last change failed.
    const QString& errorString() const { return error_; }

    struct Entry {
        QString fileName;
        CalibrationReport report;
    };
    struct Scan {
        QList<Entry> waiting;     // in their original order
        QStringList setAside;     // file names of what is not a report that can be sent
        QStringList interrupted;  // reports left on the wire: the service may have them
        QStringList couldNotMove; // of both, what could not be moved aside (still never sent)
    };
    // Reads the folder; moves what cannot be sent aside.
    Scan scan();
    // The number of reports waiting, without reading them.
    int waitingCount() const;

    // Appends a report after the waiting ones; its file name, or empty on failure.
    QString add(const CalibrationReport& report);
    // Writes a report straight into the set-aside folder (one that is not to be sent again); its path, or
    // empty on failure.
    QString keepAside(const CalibrationReport& report);

    // Marks a waiting report as on the wire. False (and nothing may be sent) when the file cannot be renamed.
    bool beginSending(const QString& fileName);
    // After the service answered everything: the report is gone.
    bool finishSending(const QString& fileName);
    // Back to waiting, with what is still owed.
    bool returnToWaiting(const QString& fileName, const CalibrationReport& stillOwed);
    // Out of the way for good with what was sent, when the service may have it or refused it; its path.
    QString setAsideSending(const QString& fileName, const CalibrationReport& sent);

private:
    bool ensureFolder(const QString& path);
    bool writeFile(const QString& path, const CalibrationReport& report);
    QString moveAside(const QString& fileName);
    QString nextFileName() const;

    QString folder_;
    QString error_;
};
