#pragma once

#include "history/RunFilter.h"

#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>

#include <list>
#include <set>
#include <vector>

// The runs of the history as the window lists them, newest first: date and time (local), probe serial
// number, user, outcome, the six measured volumes, the report's state. The row count comes from a count
// of the filtered runs; only the few pages last looked at are held, so a long history scrolled to its end
// costs no more memory than its first screen.
class HistoryRunsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Date, ProbeSerial, User, Outcome, Slice1, Report = Slice1 + 6, ColumnCount };

    static constexpr int PageRows = 256;
    static constexpr int PagesHeld = 4;

    explicit HistoryRunsModel(QObject* parent = nullptr);

    // Counts the runs that the filter lets through and forgets the rows held; false (with lastError())
    // when the history cannot be read.
    bool select(const QSqlDatabase& db, const RunFilter& filter);
    // Runs whose rows no longer match what was recorded (run ids without braces); marked in the list.
    void setAlteredRuns(std::set<QString> runs);
    const RunFilter& filter() const { return filter_; }
    QSqlError lastError() const { return error_; }

    QUuid runId(int row) const;
    QString probeSerial(int row) const;
    bool passed(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // One listed run, as little as the columns need.
    struct Row {
        QUuid runId;
        QString started;
        QString probeSerial;
        QString userName;
        QString outcome;
        int framesArrived = 0;
        QString reportState;
        QVariant measured[6];
        bool simulated = false;
        QString verdict[6];
    };
    struct Page {
        int first = 0;
        std::vector<Row> rows;
    };

    // The run on a row, its page read when not held; nullptr when it cannot be read.
    const Row* rowAt(int row) const;
    bool readPage(int first, Page& page) const;

    QSqlDatabase db_;
    RunFilter filter_;
    int rows_ = 0;
    mutable QSqlError error_;
    // Most recently used first.
    mutable std::list<Page> pages_;
    std::set<QString> altered_;
};

// The marks the list and a run's window put on a run: changed after it was recorded, simulated probe.
QString AlteredRunMark();
QString SimulatedProbeMark();
// The outcome and the report state in the current language.
QString OutcomeText(const QString& outcomeKey, int framesArrived);
QString ReportStateText(const QString& stateKey);
