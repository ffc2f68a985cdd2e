// The calibration history with 100,000 runs of 400 probes over ten years, each with a report event.
#include "common/LanguageTable.h"
#include "history/HistoryDatabase.h"
#include "history/HistorySchema.h"
#include "history/RunsCsv.h"
#include "historywindow/HistoryRunsModel.h"
#include "historywindow/KPW_HistoryUnit.h"
#include "widgets/LabeledEdit.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

constexpr int RunCount = 100000;

QTemporaryDir* Folder() {
    static QTemporaryDir folder;
    return &folder;
}

// Fills a history of the first schema version in one statement (the runs' own inserts would each wait for
// the disk); opening it migrates it, which chains every row as found.
bool Generate(const QString& folder) {
    QStringList columns{
        QStringLiteral("printf('%08x-0000-4000-8000-%012x', i, i)"),
        QStringLiteral("strftime('%Y-%m-%dT%H:%M:%S.000Z', '2016-01-01', '+' || (i * 3153) || ' seconds')"),
        QStringLiteral("'Operator ' || (i % 37)"),
        QStringLiteral("0"),
        QStringLiteral("printf('%05d', 10000 + i % 400)"),
        QStringLiteral("'Firmware version: 1.2.3'"),
        QStringLiteral("'FPGA version: 4.5'"),
        QStringLiteral("'2.3'"),
        QStringLiteral("'English'"),
        QStringLiteral(
            "CASE WHEN i % 13 = 0 THEN 'incomplete' WHEN i % 7 = 0 THEN 'failed' ELSE 'passed' END"),
        QStringLiteral("CASE WHEN i % 13 = 0 THEN 17 ELSE 24 END"),
        QStringLiteral("1")};
    const int expected[6] = {25, 50, 100, 250, 500, 1000};
    for (int e : expected) {
        const QString volume =
            QStringLiteral("(%1 + (i * 7919) % %2 - %3)").arg(e).arg(e / 5 + 1).arg(e / 10);
        columns << QString::number(e) << volume << volume << QString::number(e * 8 / 10)
                << QString::number(e * 12 / 10)
                << QStringLiteral("CASE WHEN i % 13 = 0 THEN '' ELSE 'passed' END");
    }
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("generate"));
        db.setDatabaseName(QDir(folder).filePath(HistoryDatabase::FileName()));
        QString error;
        ok = db.open() && db.transaction() && MigrateHistorySchema(db, 0, error, 1);
        QSqlQuery query(db);
        ok = ok &&
             query.exec(QStringLiteral(
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                            "INSERT INTO runs SELECT %2 FROM n")
                            .arg(RunCount)
                            .arg(columns.join(QStringLiteral(", ")))) &&
             query.exec(QStringLiteral(
                 "INSERT INTO events (run_id, at_utc, kind, details) SELECT run_id, started_utc, "
                 "'report delivered', '{}' FROM runs")) &&
             db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("generate"));
    return ok;
}

// Made on first use and closed by main(): a history left to the static destructors would be closed after Qt
// SQL's own connection list is gone.
std::unique_ptr<HistoryDatabase>& HistorySlot() {
    static std::unique_ptr<HistoryDatabase> history;
    return history;
}

HistoryDatabase& History() {
    std::unique_ptr<HistoryDatabase>& history = HistorySlot();
    if (!history) {
        if (!Generate(Folder()->path())) std::fprintf(stderr, "the runs could not be generated\n");
        QElapsedTimer migration;
        migration.start();
        history = std::make_unique<HistoryDatabase>(Folder()->path());
        if (history->open().problem != HistoryProblem::None ||
            history->finishCheck().problem != HistoryProblem::None)
            std::fprintf(stderr, "the generated history did not open as untouched\n");
        std::fprintf(stderr, "migration with the chaining of %lld rows: %lld ms\n",
                     static_cast<long long>(history->chainReport().rows),
                     static_cast<long long>(migration.elapsed()));
    }
    return *history;
}

HistoryDesktop NoDesktop() {
    return {[](QWidget*, const QString&, const QString&) { return QString(); },
            [](const QString&) { return false; }};
}

long ResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

// The opening of the untouched history as the console waits for it at start: the schema and the chain's end
// checked against the head; the walk over every link has only been started.
void BM_HistoryOpen(benchmark::State& state) {
    History();
    for ([[maybe_unused]] auto _ : state) {
        HistoryDatabase again(Folder()->path());
        if (again.open().problem != HistoryProblem::None) state.SkipWithError("the history did not open");
        state.PauseTiming();
        again.finishCheck();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

// The walk over every link of the untouched history, on its own thread, to its end.
void BM_HistoryChainWalk(benchmark::State& state) {
    History();
    for ([[maybe_unused]] auto _ : state) {
        HistoryDatabase again(Folder()->path());
        again.open();
        if (again.finishCheck().problem != HistoryProblem::None || again.chainReport().altered())
            state.SkipWithError("the history did not verify");
        state.counters["rows"] = double(again.chainReport().rows);
    }
}
BENCHMARK(BM_HistoryChainWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

// From the click to the first rows on the screen: the window built, its list read, shown and painted.
void BM_HistoryWindowFirstRows(benchmark::State& state) {
    HistoryDatabase& history = History();
    for ([[maybe_unused]] auto _ : state) {
        TFormHistory form(history, Folder()->path(), NoDesktop());
        form.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(form.RunsModel()->rowCount());
    }
}
BENCHMARK(BM_HistoryWindowFirstRows)->Unit(benchmark::kMillisecond)->Iterations(10);

// A probe's serial number typed into the filter: its runs listed.
void BM_ProbeFilter(benchmark::State& state) {
    HistoryDatabase& history = History();
    TFormHistory form(history, Folder()->path(), NoDesktop());
    form.show();
    QCoreApplication::processEvents();
    int probe = 0;
    for ([[maybe_unused]] auto _ : state) {
        form.LabeledEditProbeSerialNumber->setText(QString::number(10000 + (probe++ % 400)));
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(form.RunsModel()->rowCount());
    }
}
BENCHMARK(BM_ProbeFilter)->Unit(benchmark::kMillisecond)->Iterations(20);

// Every run written as CSV into a file.
void BM_CsvExportAll(benchmark::State& state) {
    HistoryDatabase& history = History();
    const QString path = Folder()->filePath(QStringLiteral("all.csv"));
    qint64 rows = 0;
    for ([[maybe_unused]] auto _ : state) {
        QString error;
        WriteFileWhole(
            path,
            [&](QIODevice& out) { return (rows = WriteRunsCsv(history.database(), {}, out, error)) >= 0; },
            error);
    }
    state.counters["rows"] = double(rows);
    state.counters["MB"] = double(QFile(path).size()) / 1e6;
}
BENCHMARK(BM_CsvExportAll)->Unit(benchmark::kMillisecond)->Iterations(3);

// Resident memory the window adds: shown with its first rows, then with every run read through to the end.
void BM_HistoryWindowMemory(benchmark::State& state) {
    HistoryDatabase& history = History();
    for ([[maybe_unused]] auto _ : state) {
        const long before = ResidentKiB();
        auto form = std::make_unique<TFormHistory>(history, Folder()->path(), NoDesktop());
        form->show();
        QCoreApplication::processEvents();
        const long shown = ResidentKiB();
        // Every row read as the list does when scrolled through, then the end shown.
        const HistoryRunsModel& model = *form->RunsModel();
        for (int row = 0; row < model.rowCount(); ++row)
            benchmark::DoNotOptimize(model.data(model.index(row, HistoryRunsModel::Outcome)));
        form->TableViewRuns->scrollToBottom();
        QCoreApplication::processEvents();
        const long all = ResidentKiB();
        state.counters["shown_MB"] = double(shown - before) / 1024.0;
        state.counters["all_rows_MB"] = double(all - before) / 1024.0;
        state.counters["rows"] = form->RunsModel()->rowCount();
    }
}
BENCHMARK(BM_HistoryWindowMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    CurrentLanguage = QStringLiteral("English");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    HistorySlot().reset();
    return 0;
}
