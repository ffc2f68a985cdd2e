#pragma once

#include "history/HistoryDatabase.h"

#include <QDialog>
#include <QString>
#include <QUuid>

#include <functional>

class HistoryRunsModel;
class LabeledEdit;
class QCheckBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;
class QTableWidget;
class TrendPlot;

// What the history windows ask of the desktop; tests answer instead.
struct HistoryDesktop {
    // The path to save to, offered the suggested one; empty when the operator cancelled.
    std::function<QString(QWidget* parent, const QString& suggested, const QString& filter)> askSavePath;
    // Shows a file in the program the desktop opens it with.
    std::function<bool(const QString& path)> openFile;
    static HistoryDesktop System();
};

// The calibration history: the runs newest first, filtered by probe and dates; a run opened; a passed run's
// certificate opened or made again; the runs shown exported as CSV; a probe's trend.
class TFormHistory : public QDialog {
    Q_OBJECT
public:
    TFormHistory(HistoryDatabase& history, QString certificateWorkingDirectory, HistoryDesktop desktop,
                 QWidget* parent = nullptr);

    void ApplyLanguage();
    void SetButtonsEnabled();
    // Reads the list again with the filter as the edits stand.
    void Refresh();

    HistoryRunsModel* RunsModel() const { return model_; }

    LabeledEdit* LabeledEditProbeSerialNumber;
    QCheckBox* CheckBoxAllDates;
    QDateEdit* DateEditFrom;
    QDateEdit* DateEditTo;
    QLabel* LabelFrom;
    QLabel* LabelTo;
    QTableView* TableViewRuns;
    QPushButton* ButtonOpenRun;
    QPushButton* ButtonOpenCertificate;
    QPushButton* ButtonRecreateCertificate;
    QPushButton* ButtonExportCsv;
    QPushButton* ButtonTrend;
    QPushButton* ButtonClose;

    void ButtonOpenRunClick();
    void ButtonOpenCertificateClick();
    void ButtonRecreateCertificateClick();
    void ButtonExportCsvClick();
    void ButtonTrendClick();

private:
    int selectedRow() const;
    bool refusedAsAltered(int row);

    HistoryDatabase& history_;
    QString certificateWorkingDirectory_;
    HistoryDesktop desktop_;
    HistoryRunsModel* model_;
};

// One run: its six rows as the console showed them, its marked pictures, its events.
class TFormHistoryRun : public QDialog {
    Q_OBJECT
public:
    TFormHistoryRun(const StoredRun& run, const std::vector<RunEvent>& events, bool altered = false,
                    QWidget* parent = nullptr);

    QLabel* LabelRun;
    QTableWidget* StringGridCalibrationResults;
    QListWidget* ListBoxEvents;
    std::array<QLabel*, 6> ImageSlices{};
};

// A probe's six slices over its runs, with the words on any drift and the PNG export.
class TFormHistoryTrend : public QDialog {
    Q_OBJECT
public:
    TFormHistoryTrend(const QSqlDatabase& db, const QString& probeSerial, HistoryDesktop desktop,
                      QWidget* parent = nullptr);

    TrendPlot* PlotTrend;
    QLabel* LabelTrendWarnings;
    QPushButton* ButtonExportPng;

    void ButtonExportPngClick();

private:
    QString probeSerial_;
    HistoryDesktop desktop_;
};

// Why a run changed after it was recorded has no certificate opened or made again.
QString AlteredRunMessage();
// The text of an event as the run's window lists it.
QString EventText(const RunEvent& event);
// Writes a file whole through the program's checked save (nothing partial is left on failure); false with
// the reason in error, unless the writer already put its own there.
bool WriteFileWhole(const QString& path, const std::function<bool(QIODevice&)>& write, QString& error);
