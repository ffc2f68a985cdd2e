#pragma once

#include "history/RunFilter.h"

#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QUuid>

// The runs of the history as the window lists them, newest first, fetched as they are scrolled to: date
// and time (local), probe serial number, user, outcome, the six measured volumes, the report's state.
class HistoryRunsModel : public QSqlQueryModel {
    Q_OBJECT
public:
    enum Column { Date, ProbeSerial, User, Outcome, Slice1, Report = Slice1 + 6, ColumnCount };

    explicit HistoryRunsModel(QObject* parent = nullptr);

    // Runs the list's statement for the filter; false (with lastError()) when the history cannot be read.
    bool select(const QSqlDatabase& db, const RunFilter& filter);
    const RunFilter& filter() const { return filter_; }

    QUuid runId(int row) const;
    QString probeSerial(int row) const;
    bool passed(int row) const;

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariant raw(int row, RunColumn column) const;

    RunFilter filter_;
};

// The outcome and the report state in the current language.
QString OutcomeText(const QString& outcomeKey, int framesArrived);
QString ReportStateText(const QString& stateKey);
