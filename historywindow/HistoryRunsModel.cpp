/*
 * Lists the filtered runs in a table without loading them all. select() only counts them; data()
 * and the row getters then go through rowAt(), which has readPage() fetch a page when it is not
 * held and keeps the last used pages in front. That cache changes inside const methods, as does
 * the error of the last read. The ids of altered runs are held apart from the rows and affect only
 * the outcome cell. The free functions turn stored keys into text in the current language.
 */
#include "historywindow/HistoryRunsModel.h"

#include "common/LanguageTable.h"
#include "history/StoredRun.h"

#include <QColor>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

QString OutcomeText(const QString& outcomeKey, int framesArrived) {
    RunOutcome outcome = RunOutcome::Stopped;
    // A key that is not known is shown as it is stored, so the cell still says something. The
    // starting value of outcome is never shown in that case.
    if (!OutcomeFromKey(outcomeKey, outcome)) return outcomeKey;
    switch (outcome) {
    case RunOutcome::Passed:
        return TranslateText(u"Passed"_s);
    case RunOutcome::Failed:
        return TranslateText(u"Failed"_s);
    case RunOutcome::Incomplete:
        return TranslateText(u"Incomplete: %1 of 24 frames"_s).arg(framesArrived);
    case RunOutcome::DidNotFinish:
        return TranslateText(u"Did not finish"_s);
    case RunOutcome::Stopped:
        return TranslateText(u"Stopped"_s);
    }
    return outcomeKey;
}

QString AlteredRunMark() {
    return TranslateText(u"changed after it was recorded"_s);
}

QString SimulatedProbeMark() {
    return TranslateText(u"Simulated probe: not a calibration"_s);
}

QString ReportStateText(const QString& stateKey) {
    ReportState state = ReportState::Uncertain;
    if (!ReportStateFromKey(stateKey, state)) return stateKey;
    switch (state) {
    case ReportState::NotReported:
        return TranslateText(u"Not reported"_s);
    case ReportState::Waiting:
        return TranslateText(u"Waiting"_s);
    case ReportState::Delivered:
        return TranslateText(u"Delivered"_s);
    case ReportState::SetAside:
        return TranslateText(u"Set aside"_s);
    case ReportState::Uncertain:
        return TranslateText(u"Uncertain"_s);
    }
    return stateKey;
}

HistoryRunsModel::HistoryRunsModel(QObject* parent)
    : QAbstractTableModel(parent) {}

void HistoryRunsModel::setAlteredRuns(std::set<QString> runs) {
    if (runs == altered_) return;
    altered_ = std::move(runs);
    // The mark shows in the outcome column alone, so only that column is repainted. With no rows
    // the last index would be row -1, hence the test.
    if (rows_ > 0) emit dataChanged(index(0, Outcome), index(rows_ - 1, Outcome));
}

// The reset is closed on failure too: the model is then empty, with the reason in lastError(). The
// altered ids are kept across a reset.
bool HistoryRunsModel::select(const QSqlDatabase& db, const RunFilter& filter) {
    beginResetModel();
    db_ = db;
    filter_ = filter;
    // Pages are found by their first row only, so any left from the earlier filter would be taken
    // for rows of the new one.
    pages_.clear();
    rows_ = 0;
    error_ = QSqlError();
    const FilterClause where = WhereClause(filter);
    QSqlQuery count(db);
    // The count must let through the same runs as the list statement in readPage(), or rowCount()
    // would promise rows that no page holds.
    bool ok = count.prepare(u"SELECT COUNT(*) FROM runs"_s + where.sql);
    for (const QVariant& value : where.values)
        count.addBindValue(value);
    ok = ok && count.exec() && count.next();
    if (ok)
        rows_ = count.value(0).toInt();
    else
        error_ = count.lastError();
    endResetModel();
    return ok;
}

bool HistoryRunsModel::readPage(int first, Page& page) const {
    FilterClause statement = RunListStatement(filter_);
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    bool ok = query.prepare(statement.sql + u" LIMIT ? OFFSET ?"_s);
    for (const QVariant& value : statement.values)
        query.addBindValue(value);
    // Placeholders are filled in order: the filter's values, then the limit, then the offset. For
    // row 600 this asks for 256 rows from 512 on.
    query.addBindValue(PageRows);
    query.addBindValue(first);
    if (!ok || !query.exec()) {
        error_ = query.lastError();
        return false;
    }
    page.first = first;
    page.rows.reserve(PageRows);
    while (query.next()) {
        Row row;
        row.runId = QUuid::fromString(query.value(int(RunColumn::RunId)).toString());
        row.started = query.value(int(RunColumn::Started)).toString();
        row.probeSerial = query.value(int(RunColumn::ProbeSerial)).toString();
        row.userName = query.value(int(RunColumn::UserName)).toString();
        row.outcome = query.value(int(RunColumn::Outcome)).toString();
        row.framesArrived = query.value(int(RunColumn::FramesArrived)).toInt();
        row.reportState = query.value(int(RunColumn::ReportState)).toString();
        row.simulated = query.value(int(RunColumn::SimulatedProbe)).toInt() != 0;
        for (int slice = 0; slice < 6; ++slice) {
            // The six volumes, and likewise the six verdicts, must be neighbouring columns in the
            // list statement. The volume stays a QVariant, so NULL is not turned into 0.
            row.measured[slice] = query.value(int(RunColumn::Measured1) + slice);
            row.verdict[slice] = query.value(int(RunColumn::Verdict1) + slice).toString();
        }
        page.rows.push_back(std::move(row));
    }
    // next() returns false on an error as well as at the end. Without this test a page cut off
    // halfway would be kept as a complete one.
    if (query.lastError().isValid()) {
        error_ = query.lastError();
        return false;
    }
    return true;
}

// The pointer leads into a held page. It is good until that page is dropped by later reads or by
// select(), so use it at once and do not store it.
const HistoryRunsModel::Row* HistoryRunsModel::rowAt(int row) const {
    if (row < 0 || row >= rows_) return nullptr;
    // Rounds down to the start of the page: row 600 gives 600 - 88 = 512, and the run is then at
    // place 88 in that page.
    const int first = row - row % PageRows;
    auto held =
        std::find_if(pages_.begin(), pages_.end(), [first](const Page& page) { return page.first == first; });
    if (held == pages_.end()) {
        Page page;
        if (!readPage(first, page)) return nullptr;
        pages_.push_front(std::move(page));
        // The new page is already in front, so the one dropped is the one unused for longest.
        if (int(pages_.size()) > PagesHeld) pages_.pop_back();
    } else if (held != pages_.begin()) {
        // Moves the page to the front without copying it; pointers to its rows stay valid.
        pages_.splice(pages_.begin(), pages_, held);
    }
    const Page& page = pages_.front();
    // A page comes back short when runs were taken out since the count; no row then rather than a wrong one.
    const auto at = std::size_t(row - page.first);
    return at < page.rows.size() ? &page.rows[at] : nullptr;
}

QUuid HistoryRunsModel::runId(int row) const {
    const Row* run = rowAt(row);
    return run ? run->runId : QUuid();
}
QString HistoryRunsModel::probeSerial(int row) const {
    const Row* run = rowAt(row);
    return run ? run->probeSerial : QString();
}
// A row that cannot be read counts as not passed, just as the getters above give a null id or an
// empty serial for it.
bool HistoryRunsModel::passed(int row) const {
    const Row* run = rowAt(row);
    return run && run->outcome == OutcomeKey(RunOutcome::Passed);
}

int HistoryRunsModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent must give 0 rows.
    return parent.isValid() ? 0 : rows_;
}

int HistoryRunsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryRunsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int column = index.column();
    // Alignment depends on the column alone and is answered before any row is fetched.
    if (role == Qt::TextAlignmentRole && column >= Slice1 && column < Report)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    // Views ask for many roles per cell. The ones not served leave here, before rowAt() could read
    // a page from the database.
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole) return {};
    const Row* run = rowAt(index.row());
    if (!run) return {};
    if (role == Qt::ForegroundRole) {
        // The id must be written exactly as in the set given to setAlteredRuns(), without braces,
        // or no run would ever match.
        if (column == Outcome && altered_.count(run->runId.toString(QUuid::WithoutBraces)) > 0)
            return QColor(Qt::red);
        if (column < Slice1 || column >= Report) return {};
        const QString& verdict = run->verdict[column - Slice1];
        if (verdict == VerdictKey(SliceVerdict::AirDetected) ||
            verdict == VerdictKey(SliceVerdict::OutOfRange))
            return QColor(Qt::red);
        return {};
    }
    switch (column) {
    case Date:
        return QDateTime::fromString(run->started, Qt::ISODateWithMs)
            .toLocalTime()
            .toString(u"yyyy-MM-dd HH:mm:ss"_s);
    case ProbeSerial:
        return run->probeSerial;
    case User:
        return run->userName;
    case Outcome: {
        QString text = OutcomeText(run->outcome, run->framesArrived);
        if (run->simulated) text += u" — "_s + SimulatedProbeMark();
        if (altered_.count(run->runId.toString(QUuid::WithoutBraces)) > 0)
            text += u" — "_s + AlteredRunMark();
        return text;
    }
    case Report:
        return ReportStateText(run->reportState);
    default: {
        // Only the slice columns get here. Slice1 is column 4 and Report column 10, so columns 4
        // to 9 give slices 0 to 5.
        const int slice = column - Slice1;
        // Air and out of range have no volume: the cell says which it was.
        if (run->verdict[slice] == VerdictKey(SliceVerdict::AirDetected))
            return TranslateText(u"Air detected"_s);
        if (run->verdict[slice] == VerdictKey(SliceVerdict::OutOfRange))
            return TranslateText(u"Out of range"_s);
        // An unjudged slice stays blank even if the record holds a volume for it.
        if (run->verdict[slice].isEmpty()) return QString();
        return run->measured[slice];
    }
    }
}

QVariant HistoryRunsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Date:
        return TranslateText(u"Date and Time"_s);
    case ProbeSerial:
        return TranslateText(u"Probe Serial Number"_s);
    case User:
        return TranslateText(u"User"_s);
    case Outcome:
        return TranslateText(u"Outcome"_s);
    case Report:
        return TranslateText(u"Report"_s);
    default:
        // Column 4 is headed as slice 1: 4 - 4 + 1.
        return TranslateText(u"Slice %1 (ml)"_s).arg(section - Slice1 + 1);
    }
}
