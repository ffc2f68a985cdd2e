#include "historywindow/HistoryRunsModel.h"

#include "common/LanguageTable.h"
#include "history/StoredRun.h"

#include <QColor>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace {} // namespace

QString OutcomeText(const QString& outcomeKey, int framesArrived) {
    RunOutcome outcome = RunOutcome::Stopped;
    if (!OutcomeFromKey(outcomeKey, outcome)) return outcomeKey;
    switch (outcome) {
    case RunOutcome::Passed:
        return TranslateText(QStringLiteral("Passed"));
    case RunOutcome::Failed:
        return TranslateText(QStringLiteral("Failed"));
    case RunOutcome::Incomplete:
        return TranslateText(QStringLiteral("Incomplete: %1 of 24 frames")).arg(framesArrived);
    case RunOutcome::DidNotFinish:
        return TranslateText(QStringLiteral("Did not finish"));
    case RunOutcome::Stopped:
        return TranslateText(QStringLiteral("Stopped"));
    }
    return outcomeKey;
}

QString ReportStateText(const QString& stateKey) {
    ReportState state = ReportState::Uncertain;
    if (!ReportStateFromKey(stateKey, state)) return stateKey;
    switch (state) {
    case ReportState::NotReported:
        return TranslateText(QStringLiteral("Not reported"));
    case ReportState::Waiting:
        return TranslateText(QStringLiteral("Waiting"));
    case ReportState::Delivered:
        return TranslateText(QStringLiteral("Delivered"));
    case ReportState::SetAside:
        return TranslateText(QStringLiteral("Set aside"));
    case ReportState::Uncertain:
        return TranslateText(QStringLiteral("Uncertain"));
    }
    return stateKey;
}

HistoryRunsModel::HistoryRunsModel(QObject* parent)
    : QSqlQueryModel(parent) {}

bool HistoryRunsModel::select(const QSqlDatabase& db, const RunFilter& filter) {
    filter_ = filter;
    QSqlQuery query(db);
    if (!PrepareRunList(query, filter) || !query.exec()) {
        setQuery(QSqlQuery());
        return false;
    }
    setQuery(std::move(query));
    return !lastError().isValid();
}

QVariant HistoryRunsModel::raw(int row, RunColumn column) const {
    // The hidden columns lie beyond columnCount(), where index() would refuse them.
    return QSqlQueryModel::data(createIndex(row, int(column)), Qt::DisplayRole);
}

QUuid HistoryRunsModel::runId(int row) const {
    return QUuid::fromString(raw(row, RunColumn::RunId).toString());
}
QString HistoryRunsModel::probeSerial(int row) const {
    return raw(row, RunColumn::ProbeSerial).toString();
}
bool HistoryRunsModel::passed(int row) const {
    return raw(row, RunColumn::Outcome).toString() == OutcomeKey(RunOutcome::Passed);
}

int HistoryRunsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryRunsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = index.row();
    const int column = index.column();
    if (role == Qt::ForegroundRole && column >= Slice1 && column < Report) {
        const QString verdict = raw(row, RunColumn(int(RunColumn::Verdict1) + column - Slice1)).toString();
        if (verdict == VerdictKey(SliceVerdict::AirDetected) ||
            verdict == VerdictKey(SliceVerdict::OutOfRange))
            return QColor(Qt::red);
        return {};
    }
    if (role == Qt::TextAlignmentRole && column >= Slice1 && column < Report)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    if (role != Qt::DisplayRole) return {};
    switch (column) {
    case Date:
        return QDateTime::fromString(raw(row, RunColumn::Started).toString(), Qt::ISODateWithMs)
            .toLocalTime()
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case ProbeSerial:
        return raw(row, RunColumn::ProbeSerial);
    case User:
        return raw(row, RunColumn::UserName);
    case Outcome:
        return OutcomeText(raw(row, RunColumn::Outcome).toString(),
                           raw(row, RunColumn::FramesArrived).toInt());
    case Report:
        return ReportStateText(raw(row, RunColumn::ReportState).toString());
    default: {
        const int slice = column - Slice1;
        if (raw(row, RunColumn(int(RunColumn::Verdict1) + slice)).toString().isEmpty()) return QString();
        return raw(row, RunColumn(int(RunColumn::Measured1) + slice));
    }
    }
}

QVariant HistoryRunsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QSqlQueryModel::headerData(section, orientation, role);
    switch (section) {
    case Date:
        return TranslateText(QStringLiteral("Date and Time"));
    case ProbeSerial:
        return TranslateText(QStringLiteral("Probe Serial Number"));
    case User:
        return TranslateText(QStringLiteral("User"));
    case Outcome:
        return TranslateText(QStringLiteral("Outcome"));
    case Report:
        return TranslateText(QStringLiteral("Report"));
    default:
        return TranslateText(QStringLiteral("Slice %1 (ml)")).arg(section - Slice1 + 1);
    }
}
