#include "historywindow/KPW_HistoryUnit.h"

#include "common/CheckedSave.h"
#include "common/LanguageTable.h"
#include "common/QtTranslations.h"
#include "history/FileDigest.h"
#include "history/RunsCsv.h"
#include "historywindow/CertificateFromRecord.h"
#include "historywindow/HistoryRunsModel.h"
#include "widgets/FormBuilding.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/LabeledEdit.h"
#include "widgets/SaveFileDialog.h"
#include "widgets/ScreenRoom.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSqlError>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The empty rectangle is enough because a layout places these buttons. The minimum width keeps
// buttons with short texts from becoming narrower than 130 pixels.
QPushButton* Button(QWidget* parent, const QString& name) {
    auto* button = MakeButton(parent, name, QRect());
    button->setMinimumWidth(130);
    return button;
}

} // namespace

HistoryDesktop HistoryDesktop::System() {
    return {[](QWidget* parent, const QString& suggested, const QString& filter) {
                return AskSaveFileName(parent, QString(), suggested, filter,
                                       QtLanguageLocale(CurrentLanguage));
            },
            [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }};
}

QString AlteredRunMessage() {
    return TranslateText(u"This run was changed after it was recorded: it no longer matches what "
                         "the program wrote. Its certificate is neither opened nor re-created."_s);
}

// Saves through CheckedSave and returns whether that succeeded. error should be empty on entry:
// text already in it is kept on failure, and it is not cleared on success. A writer may fill the
// same string through its capture, as the CSV export does.
bool WriteFileWhole(const QString& path, const std::function<bool(QIODevice&)>& write, QString& error) {
    const CheckedSave::Outcome outcome = CheckedSave::SaveFile(path, write);
    // The writer's own reason, when it gave one, says more than the file's.
    if (!outcome.saved && error.isEmpty()) error = outcome.reason;
    return outcome.saved;
}

TFormHistory::TFormHistory(HistoryDatabase& history, QString certificateWorkingDirectory,
                           HistoryDesktop desktop, QWidget* parent)
    : QDialog(parent)
    , history_(history)
    , certificateWorkingDirectory_(std::move(certificateWorkingDirectory))
    , desktop_(std::move(desktop))
    , model_(new HistoryRunsModel(this)) {
    setObjectName(u"FormHistory"_s);

    auto* filters = new QWidget(this);
    filters->setMinimumHeight(52);
    LabeledEditProbeSerialNumber =
        new LabeledEdit(filters, u"LabeledEditProbeSerialNumber"_s, QRect(0, 20, 150, 24));
    LabeledEditProbeSerialNumber->setMaxLength(5);
    LabeledEditProbeSerialNumber->setClearButtonEnabled(true);
    CheckBoxAllDates = new QCheckBox(filters);
    CheckBoxAllDates->setObjectName(u"CheckBoxAllDates"_s);
    CheckBoxAllDates->setGeometry(170, 20, 150, 24);
    CheckBoxAllDates->setChecked(true);
    LabelFrom = new QLabel(filters);
    LabelFrom->setGeometry(330, 20, 40, 24);
    DateEditFrom = new QDateEdit(QDate::currentDate().addYears(-1), filters);
    DateEditFrom->setObjectName(u"DateEditFrom"_s);
    DateEditFrom->setGeometry(370, 20, 120, 24);
    DateEditFrom->setCalendarPopup(true);
    DateEditFrom->setDisplayFormat(u"yyyy-MM-dd"_s);
    LabelTo = new QLabel(filters);
    LabelTo->setGeometry(500, 20, 40, 24);
    DateEditTo = new QDateEdit(QDate::currentDate(), filters);
    DateEditTo->setObjectName(u"DateEditTo"_s);
    DateEditTo->setGeometry(540, 20, 120, 24);
    DateEditTo->setCalendarPopup(true);
    DateEditTo->setDisplayFormat(u"yyyy-MM-dd"_s);

    TableViewRuns = new QTableView(this);
    TableViewRuns->setObjectName(u"TableViewRuns"_s);
    TableViewRuns->setModel(model_);
    TableViewRuns->setSelectionBehavior(QAbstractItemView::SelectRows);
    TableViewRuns->setSelectionMode(QAbstractItemView::SingleSelection);
    TableViewRuns->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableViewRuns->verticalHeader()->hide();
    TableViewRuns->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QHBoxLayout;
    ButtonOpenRun = Button(this, u"ButtonOpenRun"_s);
    ButtonOpenCertificate = Button(this, u"ButtonOpenCertificate"_s);
    ButtonRecreateCertificate = Button(this, u"ButtonRecreateCertificate"_s);
    ButtonExportCsv = Button(this, u"ButtonExportCsv"_s);
    ButtonTrend = Button(this, u"ButtonTrend"_s);
    ButtonClose = Button(this, u"ButtonClose"_s);
    for (QPushButton* button :
         {ButtonOpenRun, ButtonOpenCertificate, ButtonRecreateCertificate, ButtonExportCsv, ButtonTrend})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(ButtonClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(filters);
    layout->addWidget(TableViewRuns, 1);
    layout->addLayout(buttons);

    connect(LabeledEditProbeSerialNumber, &QLineEdit::textChanged, this, &TFormHistory::Refresh);
    connect(CheckBoxAllDates, &QCheckBox::toggled, this, &TFormHistory::Refresh);
    connect(DateEditFrom, &QDateEdit::dateChanged, this, &TFormHistory::Refresh);
    connect(DateEditTo, &QDateEdit::dateChanged, this, &TFormHistory::Refresh);
    connect(TableViewRuns, &QTableView::doubleClicked, this, &TFormHistory::ButtonOpenRunClick);
    connect(ButtonOpenRun, &QPushButton::clicked, this, &TFormHistory::ButtonOpenRunClick);
    connect(ButtonOpenCertificate, &QPushButton::clicked, this, &TFormHistory::ButtonOpenCertificateClick);
    connect(ButtonRecreateCertificate, &QPushButton::clicked, this,
            &TFormHistory::ButtonRecreateCertificateClick);
    connect(ButtonExportCsv, &QPushButton::clicked, this, &TFormHistory::ButtonExportCsvClick);
    connect(ButtonTrend, &QPushButton::clicked, this, &TFormHistory::ButtonTrendClick);
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);

    // Runs the walk over the history's chain finds changed are marked as soon as it ends.
    if (HistoryCheckNotifier* check = history_.checkNotifier())
        connect(check, &HistoryCheckNotifier::finished, this,
                [this] { model_->setAlteredRuns(history_.chainReport().alteredRuns); });

    ApplyLanguage();
    Refresh();
    // Wide enough for every column in both languages where the screen allows; the list scrolls otherwise.
    FitOnScreen(this, QSize(1320, 600));
}

void TFormHistory::ApplyLanguage() {
    setWindowTitle(TranslateText(u"Calibration History"_s));
    LabeledEditProbeSerialNumber->editLabel()->setText(TranslateText(u"Probe Serial Number"_s));
    CheckBoxAllDates->setText(TranslateText(u"All dates"_s));
    LabelFrom->setText(TranslateText(u"From"_s));
    LabelTo->setText(TranslateText(u"To"_s));
    ButtonOpenRun->setText(TranslateText(u"&Open run"_s));
    ButtonOpenCertificate->setText(TranslateText(u"Open &certificate"_s));
    ButtonRecreateCertificate->setText(TranslateText(u"&Re-create certificate"_s));
    ButtonExportCsv->setText(TranslateText(u"&Export CSV"_s));
    ButtonTrend->setText(TranslateText(u"&Trend"_s));
    ButtonClose->setText(TranslateText(u"Close"_s));
}

void TFormHistory::Refresh() {
    RunFilter filter;
    filter.probeSerial = LabeledEditProbeSerialNumber->text().trimmed();
    if (!CheckBoxAllDates->isChecked()) {
        filter.from = DateEditFrom->date();
        filter.to = DateEditTo->date();
    }
    DateEditFrom->setEnabled(!CheckBoxAllDates->isChecked());
    DateEditTo->setEnabled(!CheckBoxAllDates->isChecked());
    model_->setAlteredRuns(history_.chainReport().alteredRuns);
    if (history_.isOpen() && !model_->select(history_.database(), filter))
        Dialogs::ShowMessage(
            this, TranslateText(u"The history cannot be read: %1"_s).arg(model_->lastError().text()),
            Dialogs::Kind::Error);
    TableViewRuns->resizeColumnsToContents();
    if (model_->rowCount() > 0) TableViewRuns->selectRow(0);
    connect(TableViewRuns->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFormHistory::SetButtonsEnabled, Qt::UniqueConnection);
    SetButtonsEnabled();
}

// Returns -1 when nothing is selected. The table allows a single selected row, so the first entry
// is the whole selection.
int TFormHistory::selectedRow() const {
    const QModelIndexList rows = TableViewRuns->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TFormHistory::SetButtonsEnabled() {
    const int row = selectedRow();
    const bool writable = history_.isOpen() && !history_.isReadOnly();
    ButtonOpenRun->setEnabled(row >= 0);
    // A failed run's certificate opens too; whether the file is still the one saved is checked on the click,
    // which says what became of it.
    ButtonOpenCertificate->setEnabled(row >= 0 && CertificateWasSaved(history_.events(model_->runId(row))));
    ButtonRecreateCertificate->setEnabled(row >= 0 && model_->passed(row) && writable);
    ButtonExportCsv->setEnabled(model_->rowCount() > 0);
    ButtonTrend->setEnabled(row >= 0 || !model_->filter().probeSerial.isEmpty());
}

void TFormHistory::ButtonOpenRunClick() {
    const int row = selectedRow();
    if (row < 0) return;
    const QUuid id = model_->runId(row);
    const std::optional<StoredRun> run = history_.run(id);
    if (!run) return;
    TFormHistoryRun dialog(*run, history_.events(id), history_.runAltered(id), this);
    dialog.exec();
}

// A run changed after it was recorded has no certificate the history can vouch for.
bool TFormHistory::refusedAsAltered(int row) {
    if (!history_.runAltered(model_->runId(row))) return false;
    Dialogs::ShowMessage(this, AlteredRunMessage(), Dialogs::Kind::Warning);
    return true;
}

void TFormHistory::ButtonOpenCertificateClick() {
    const int row = selectedRow();
    if (row < 0 || refusedAsAltered(row)) return;
    const CertificateFile file = FindCertificateFile(history_.events(model_->runId(row)));
    const QString shown = QDir::toNativeSeparators(file.path);
    switch (file.state) {
    case CertificateFileState::NoneSaved:
        Dialogs::ShowMessage(this, TranslateText(u"No certificate was saved for this run."_s));
        return;
    case CertificateFileState::Missing:
        Dialogs::ShowMessage(this, TranslateText(u"The certificate file %1 is no longer there."_s).arg(shown),
                             Dialogs::Kind::Warning);
        return;
    case CertificateFileState::Changed:
        Dialogs::ShowMessage(
            this,
            TranslateText(u"The certificate file %1 has changed since it was saved, so it is not opened."_s)
                .arg(shown),
            Dialogs::Kind::Warning);
        return;
    case CertificateFileState::Unverified:
        Dialogs::ShowMessage(
            this,
            TranslateText(u"The certificate file %1 could not be read for its digest when it was saved, "
                          "so it cannot be told whether it has changed since; it is not opened."_s)
                .arg(shown),
            Dialogs::Kind::Warning);
        return;
    case CertificateFileState::Matches:
        desktop_.openFile(file.path);
        return;
    }
}

void TFormHistory::ButtonRecreateCertificateClick() {
    const int row = selectedRow();
    if (row < 0 || refusedAsAltered(row)) return;
    const QUuid id = model_->runId(row);
    const RecreateResult result =
        RecreateCertificate(history_, id, certificateWorkingDirectory_, QDateTime::currentDateTime());
    switch (result.outcome) {
    case RecreateOutcome::Recreated:
        Dialogs::ShowMessage(this, TranslateText(u"The certificate was re-created as %1."_s)
                                       .arg(QDir::toNativeSeparators(result.filePath)));
        break;
    case RecreateOutcome::NotPassed:
        Dialogs::ShowMessage(this, TranslateText(u"A certificate can be re-created only for a passed run."_s),
                             Dialogs::Kind::Warning);
        break;
    case RecreateOutcome::SaveFailed:
        Dialogs::ShowMessage(this, result.detail, Dialogs::Kind::Error);
        break;
    case RecreateOutcome::Altered:
        Dialogs::ShowMessage(this, AlteredRunMessage(), Dialogs::Kind::Warning);
        break;
    case RecreateOutcome::NoRun:
        break;
    }
}

void TFormHistory::ButtonExportCsvClick() {
    const QString suggested = QDir::home().filePath(
        u"calibration-history-%1.csv"_s.arg(QDate::currentDate().toString(u"yyyyMMdd"_s)));
    const QString path = desktop_.askSavePath(this, suggested, u"CSV (*.csv)"_s);
    if (path.isEmpty()) return;
    const RunFilter filter = model_->filter();
    QString error;
    qint64 rows = -1;
    const QByteArray head = CsvHeadRecord(history_.currentHead());
    const bool written = WriteFileWhole(
        path,
        [&](QIODevice& out) {
            rows = WriteRunsCsv(history_.database(), filter, out, error);
            return rows >= 0 && out.write(head) == head.size();
        },
        error);
    if (!written) {
        Dialogs::ShowMessage(this,
                             TranslateText(u"The file %1 could not be written: %2"_s)
                                 .arg(QDir::toNativeSeparators(path), error),
                             Dialogs::Kind::Error);
        return;
    }
    QString message =
        TranslateText(u"The runs shown were exported to %1."_s).arg(QDir::toNativeSeparators(path));
    // The trail of an export is kept where it can be; a read-only history still exports. Its events change
    // nothing the list shows, so the list and its selection stay as they are.
    const bool trailKept = history_.isReadOnly() || RecordExport(history_, filter, QDir(path).absolutePath(),
                                                                 Sha256OfFile(path), rows, error);
    if (!trailKept)
        message += u' ' + TranslateText(u"The export could not be added to the history: %1"_s).arg(error);
    Dialogs::ShowMessage(this, message, trailKept ? Dialogs::Kind::Information : Dialogs::Kind::Warning);
}

void TFormHistory::ButtonTrendClick() {
    const int row = selectedRow();
    // The selected run's probe takes precedence over the filter's serial. Either can be empty, for
    // instance when the row's page cannot be read, and then no window opens.
    const QString serial = row >= 0 ? model_->probeSerial(row) : model_->filter().probeSerial;
    if (serial.isEmpty()) return;
    TFormHistoryTrend dialog(history_.database(), serial, desktop_, this);
    dialog.exec();
}
