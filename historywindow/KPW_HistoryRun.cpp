// The windows a history row opens: the run itself, and its probe's trend.
#include "common/LanguageTable.h"
#include "history/TrendQuery.h"
#include "historywindow/HistoryRunsModel.h"
#include "historywindow/KPW_HistoryUnit.h"
#include "widgets/FormBuilding.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/ScreenRoom.h"
#include "widgets/TrendPlot.h"

#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Times are stored in UTC and shown in the console's time zone, in the same form as in the list of
// runs.
QString LocalTime(const QDateTime& utc) {
    return utc.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

} // namespace

// Gives one line of the events list: local time, two spaces, text. The switch has no default, so a
// new event kind needs a case here, or its line shows the time alone.
QString EventText(const RunEvent& event) {
    // A detail that the event does not carry comes back as an empty string.
    const auto detail = [&](const char* name) {
        return event.details.value(QString::fromLatin1(name)).toString();
    };
    QString text;
    switch (event.kind) {
    case RunEventKind::CustomerDetails: {
        // Empty parts are left out, so an event with only a facility and a country reads
        // "facility, country" with no stray commas.
        QStringList parts;
        for (const char* name : {"facility", "address", "cityZip", "country", "email"})
            if (!detail(name).isEmpty()) parts << detail(name);
        // Every query failed: the certificate's customer cells were left blank.
        text = parts.isEmpty() ? TranslateText(u"Customer details: none could be obtained"_s)
                               : TranslateText(u"Customer details received: %1"_s).arg(parts.join(u", "_s));
        break;
    }
    case RunEventKind::CertificateSaved:
        text = TranslateText(u"Certificate saved: %1"_s).arg(QDir::toNativeSeparators(detail("path")));
        break;
    case RunEventKind::CertificateRecreated:
        text = TranslateText(u"Certificate re-created: %1"_s).arg(QDir::toNativeSeparators(detail("path")));
        break;
    case RunEventKind::ReportDelivered:
        text = TranslateText(u"Report delivered to the calibration service"_s);
        break;
    case RunEventKind::ReportWaiting:
        text = TranslateText(u"Report waiting in the outbox"_s);
        break;
    case RunEventKind::ReportSetAside:
        text = TranslateText(u"Report set aside, not to be sent again"_s);
        break;
    case RunEventKind::Exported:
        text = TranslateText(u"Exported to %1"_s).arg(QDir::toNativeSeparators(detail("path")));
        break;
    case RunEventKind::ReportUncertain:
        text = TranslateText(u"Report uncertain: the calibration went out and no answer came"_s);
        break;
    case RunEventKind::RecordedFromOutbox:
        text = TranslateText(u"Recorded afterwards from the report kept in %1"_s)
                   .arg(QDir::toNativeSeparators(detail("path")));
        break;
    case RunEventKind::CertificateFromRecord:
        text = TranslateText(u"Certificate made from the record at the next start: %1"_s)
                   .arg(QDir::toNativeSeparators(detail("path")));
        break;
    }
    return LocalTime(event.atUtc) + u"  "_s + text;
}

// Everything shown comes from the arguments; the history is not read here, and the caller decides
// whether the run counts as altered. The order of the steps matters: the grid gets its minimum
// width first, the pictures are scaled to what is left, and only then is the layout put together.
TFormHistoryRun::TFormHistoryRun(const StoredRun& run, const std::vector<RunEvent>& events, bool altered,
                                 QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"FormHistoryRun"_s);
    setWindowTitle(TranslateText(u"Calibration History"_s));
    LabelRun = new QLabel(this);
    LabelRun->setObjectName(u"LabelRun"_s);
    // The text holds a user name and a serial number from the record. Left to guess, QLabel could
    // take markup in them for formatting.
    LabelRun->setTextFormat(Qt::PlainText);
    LabelRun->setText(TranslateText(u"Run of %1, probe %2, by %3"_s)
                          .arg(LocalTime(run.startedUtc), run.probeSerial,
                               run.guest
                                   ? run.userName + u" ("_s + TranslateText(u"Guest"_s) + QLatin1Char(')')
                                   : run.userName) +
                      QLatin1Char('\n') + StoredFirmwareLine(run) + QLatin1Char('\n') +
                      OutcomeText(OutcomeKey(run.outcome), run.framesArrived) +
                      (run.simulatedProbe.value_or(false) ? u" — "_s + SimulatedProbeMark() : QString()) +
                      (altered ? u" — "_s + AlteredRunMark() : QString()));

    // The six rows as the console's results grid showed them.
    StringGridCalibrationResults = new QTableWidget(6, 4, this);
    StringGridCalibrationResults->setObjectName(u"StringGridCalibrationResults"_s);
    StringGridCalibrationResults->setHorizontalHeaderLabels(
        {TranslateText(u"Slice Number"_s), TranslateText(u"Expected Volume (ml)"_s),
         TranslateText(u"Measured Volume (ml)"_s), TranslateText(u"Result"_s)});
    StringGridCalibrationResults->verticalHeader()->hide();
    StringGridCalibrationResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGridCalibrationResults->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int i = 0; i < 6; ++i) {
        const StoredSlice& slice = run.slices[size_t(i)];
        QString measured;
        QString result;
        switch (slice.verdict) {
        case SliceVerdict::Passed:
            // The same order of choice as in SourceFromRecord, so the window and a re-created
            // certificate show the same volume for a passed slice.
            measured = QString::number(slice.reported.value_or(slice.measured.value_or(0)));
            result = TranslateText(u"Passed"_s);
            break;
        case SliceVerdict::AirDetected:
            measured = TranslateText(u"Air detected"_s);
            result = TranslateText(u"Failed"_s);
            break;
        case SliceVerdict::OutOfRange:
            measured = TranslateText(u"Out of range"_s);
            result = TranslateText(u"Failed"_s);
            break;
        // An unjudged slice keeps its number and expected volume, with the other two cells empty.
        case SliceVerdict::None:
            break;
        }
        const QStringList cells{QString::number(i + 1), QString::number(slice.expected), measured, result};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignCenter);
            // The table takes ownership of the item.
            StringGridCalibrationResults->setItem(i, c, item);
        }
    }

    // A failed run's pictures stand beside the rows and the events, so that the window fits a low screen, two
    // abreast, as large as the screen's width leaves room for.
    constexpr int Margin = 11;
    // Margin and Spacing serve both the layout and the width sums below. Giving the layout other
    // values would make those sums wrong.
    constexpr int Spacing = 6;
    constexpr int SmallestPicture = 96;
    constexpr int LargestPicture = 180;
    // Tells only that some bytes are stored, which is enough to keep width free for pictures.
    // Whether one can really be shown is known after decoding, in anyPicture.
    const bool hasPictures = std::any_of(run.picturesPng.begin(), run.picturesPng.end(),
                                         [](const QByteArray& png) { return !png.isEmpty(); });
    const int room = RoomOnScreen(this).width() - 2 * Margin;

    // All six rows show with no scroll bar, and every heading whole where the screen is wide enough.
    QTableWidget* grid = StringGridCalibrationResults;
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The columns share the width equally, as on the console: each as wide as the widest heading needs.
    int widest = 0;
    for (int c = 0; c < 4; ++c)
        widest = qMax(widest, grid->horizontalHeader()->sectionSizeHint(c));
    // Keeps room for two of the smallest pictures and their gaps, 2 * (96 + 6) = 204. With a room
    // of 1000 the grid may ask for at most 796, and the pictures then still get (1000 - 796 - 12)
    // / 2 = 96 each.
    const int besidePictures = room - (hasPictures ? 2 * (SmallestPicture + Spacing) : 0);
    // Stretched columns are equally wide, so four times the widest heading is needed for all four
    // to be whole. On a narrow screen the second value wins and headings may be cut.
    grid->setMinimumWidth(qMin(4 * widest + 2 * grid->frameWidth(), besidePictures));
    // Heading, the six rows and the frame above and below. With the scroll bars off, a smaller
    // height would leave rows out of reach.
    grid->setFixedHeight(grid->horizontalHeader()->sizeHint().height() + grid->verticalHeader()->length() +
                         2 * grid->frameWidth());

    auto* pictures = new QGridLayout;
    pictures->setSpacing(Spacing);
    // The width left beside the grid is shared by two columns of pictures, within the two bounds.
    // With a room of 1000, a grid of 700 gives (1000 - 700 - 12) / 2 = 144, while a grid of 600
    // gives 194, cut to 180.
    const int pictureWidth =
        qBound(SmallestPicture, (room - grid->minimumWidth() - 2 * Spacing) / 2, LargestPicture);
    bool anyPicture = false;
    for (int i = 0; i < 6; ++i) {
        // A label is made for each slice, with or without a picture, so that ImageSlices holds six
        // valid pointers.
        auto* image = new QLabel(this);
        image->setObjectName(u"ImageSlice%1"_s.arg(i + 1));
        QPixmap pixmap;
        // Loading fails for empty as well as for unreadable data, and the label then stays blank.
        if (pixmap.loadFromData(run.picturesPng[size_t(i)], "PNG")) {
            // The picture is fitted into a box of 4 to 3, 180 by 135 at the most, and keeps its
            // own proportions.
            image->setPixmap(pixmap.scaled(pictureWidth, pictureWidth * 3 / 4, Qt::KeepAspectRatio,
                                           Qt::SmoothTransformation));
            anyPicture = true;
        }
        ImageSlices[size_t(i)] = image;
        // Two to a row: index 3, the fourth slice, goes to row 1, column 1.
        pictures->addWidget(image, i / 2, i % 2);
    }

    auto* eventsLabel = new QLabel(TranslateText(u"Events"_s), this);
    ListBoxEvents = new QListWidget(this);
    ListBoxEvents->setObjectName(u"ListBoxEvents"_s);
    for (const RunEvent& event : events)
        ListBoxEvents->addItem(EventText(event));

    // The rectangle is empty because the layout places the button.
    auto* close = MakeButton(this, u"ButtonClose"_s, QRect());
    close->setText(TranslateText(u"Close"_s));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    layout->setSpacing(Spacing);
    layout->addWidget(LabelRun, 0, 0, 1, 2);
    layout->addWidget(StringGridCalibrationResults, 1, 0);
    layout->addWidget(eventsLabel, 2, 0);
    layout->addWidget(ListBoxEvents, 3, 0);
    // The events list takes the spare height, as the grid's height is fixed.
    layout->setRowStretch(3, 1);
    if (anyPicture) {
        // The pictures span rows 1 to 3 of the second column, beside the grid, the events heading
        // and the list.
        layout->addLayout(pictures, 1, 1, 3, 1, Qt::AlignTop);
    } else {
        // The labels are children of the dialog but in no layout that is used, so unless hidden
        // they would lie over its top left corner.
        for (QLabel* image : ImageSlices)
            image->hide();
        // This layout was never given a parent, so nothing else would delete it. Deleting a layout
        // leaves its widgets alone, and the pointers in ImageSlices stay valid.
        delete pictures;
    }
    layout->addWidget(close, 4, 0, 1, 2, Qt::AlignRight);
    // The window asks for at least 700 by 520, each side on its own: a hint of 640 by 600 becomes
    // 700 by 600.
    FitOnScreen(this, layout->sizeHint().expandedTo(QSize(700, 520)));
}

// Loads the probe's trend once and turns it into six series and their warnings. A probe without
// judged runs still gets six named series, with no points.
TFormHistoryTrend::TFormHistoryTrend(const QSqlDatabase& db, const QString& probeSerial,
                                     HistoryDesktop desktop, QWidget* parent)
    : QDialog(parent)
    , probeSerial_(probeSerial)
    , desktop_(std::move(desktop)) {
    setObjectName(u"FormHistoryTrend"_s);
    setWindowTitle(TranslateText(u"Trend"_s) + u" — "_s + probeSerial);
    const ProbeTrend trend = LoadProbeTrend(db, probeSerial);

    std::vector<TrendSeries> series;
    QStringList warnings;
    for (int slice = 0; slice < 6; ++slice) {
        // Samples and dates share their index, so samples without a volume are skipped while the
        // points are made and not removed beforehand. A point is marked as failed when its whole
        // run failed, even if this slice was in range.
        const std::vector<TrendSample>& samples = trend.slices[size_t(slice)];
        // All runs are divided by the newest run's expected volume. The 1.0 avoids a division by
        // zero when there is none, and the double keeps fractions: 95 of 100 gives 0.95, not 0.
        const double expected = trend.expected[size_t(slice)] > 0 ? trend.expected[size_t(slice)] : 1.0;
        TrendSeries one{TranslateText(u"Slice %1"_s).arg(slice + 1), 1.0, 1.0, {}};
        if (!samples.empty()) {
            // Samples are oldest first, so back() is the newest run. Its limits are drawn for the
            // whole plot, also beside older points that were judged by others.
            one.lowerShare = samples.back().lower / expected;
            one.upperShare = samples.back().upper / expected;
        }
        // Only measured volumes are points: a slice that gave none (air, out of range) has nothing to plot.
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i].measured)
                one.points.push_back({trend.dates[i], *samples[i].measured / expected, !samples[i].passed});
        series.push_back(std::move(one));
        // The assessment gets all samples, including those without a volume that the plot leaves
        // out. An empty text means there is nothing to warn of.
        const QString warning = TrendWarningText(slice + 1, AssessTrend(samples));
        if (!warning.isEmpty()) warnings << warning;
    }

    auto* caption = new QLabel(
        TranslateText(u"Measured volume as a share of the expected volume, with the limits"_s), this);
    PlotTrend = new TrendPlot(this);
    PlotTrend->setSeries(std::move(series));
    LabelTrendWarnings = new QLabel(warnings.join(QLatin1Char('\n')), this);
    LabelTrendWarnings->setObjectName(u"LabelTrendWarnings"_s);
    LabelTrendWarnings->setTextFormat(Qt::PlainText);
    LabelTrendWarnings->setStyleSheet(u"color: #b00000"_s);
    ButtonExportPng = MakeButton(this, u"ButtonExportPng"_s, QRect());
    ButtonExportPng->setText(TranslateText(u"Export PNG"_s));
    auto* close = MakeButton(this, u"ButtonClose"_s, QRect());
    close->setText(TranslateText(u"Close"_s));
    connect(ButtonExportPng, &QPushButton::clicked, this, &TFormHistoryTrend::ButtonExportPngClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonExportPng);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    // The plot alone takes the spare height when the window grows.
    layout->addWidget(PlotTrend, 1);
    layout->addWidget(LabelTrendWarnings);
    layout->addLayout(buttons);
    FitOnScreen(this, QSize(800, 640));
}

void TFormHistoryTrend::ButtonExportPngClick() {
    const QString suggested = QDir::home().filePath(u"trend-%1.png"_s.arg(probeSerial_));
    const QString path = desktop_.askSavePath(this, suggested, u"PNG (*.png)"_s);
    // No path means that no file was chosen, so nothing is drawn or written.
    if (path.isEmpty()) return;
    // The picture has a fixed size, whatever size the window has on the screen.
    const QByteArray png = PlotTrend->toPng(QSize(1200, 900));
    QString error;
    // The writer reports success only when every byte was taken, so a short write, as on a full
    // disk, also ends in the message.
    if (!WriteFileWhole(
            path, [&](QIODevice& out) { return out.write(png) == png.size(); }, error))
        Dialogs::ShowMessage(this,
                             TranslateText(u"The file %1 could not be written: %2"_s)
                                 .arg(QDir::toNativeSeparators(path), error),
                             Dialogs::Kind::Error);
}
