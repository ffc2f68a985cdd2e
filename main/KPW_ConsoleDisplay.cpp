// The console showing what its run says: the enabled controls, the lines and bars of the steps, the scan's
// picture, the results, the certificate's file and the messages.
#include "common/LanguageTable.h"
#include "main/ConsoleUtilities.h"
#include "main/KPW_MainUnit.h"
#include "main/ReportMessages.h"
#include "main/ResultsGrid.h"
#include "session/ConsoleSession.h"
#include "webservice/ReportDelivery.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/ScanImage.h"
#include "widgets/StateProgressBar.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using namespace Qt::Literals::StringLiterals;

// The four panel calls come first because each sets the direct children of its panel, the step's
// button included. The button lines after them then set those buttons on their own terms. In the
// other order, opening a panel would switch on a button that the run wants closed.
void TFormMain::ApplyControls(const ConsoleControls& controls) {
    SetPanelControlsEnabled(this, PanelTestCases, controls.testCasesPanel);
    SetPanelControlsEnabled(this, PanelFirmware, controls.firmwarePanel);
    SetPanelControlsEnabled(this, PanelCalibrate, controls.calibratePanel);
    SetPanelControlsEnabled(this, PanelOverview, controls.overviewPanel);
    ButtonExecuteTestCases->setEnabled(controls.testCasesButton());
    ButtonUpgradeFirmware->setEnabled(controls.firmwareButton());
    ButtonCalibrate->setEnabled(controls.calibrateButton());
    // Exit, the certificate, the outbox and the history have their buttons outside the four panels
    // above, so no panel call touches them.
    ButtonExit->setEnabled(controls.exit);
    ButtonViewCalibrationCertificate->setEnabled(controls.certificate);
    ButtonSendReportsNow->setEnabled(controls.sendNow);
    ButtonHistory->setEnabled(controls.history);
}

// Moves the keyboard focus to the button that belongs to the step. It has to follow ApplyControls,
// because it reads the enabled states set there.
void TFormMain::FocusNextStep(ConsoleStep step, const ConsoleControls& controls) {
    QPushButton* next = nullptr;
    switch (step) {
    case ConsoleStep::TestCasesOpen:
        next = ButtonExecuteTestCases;
        break;
    case ConsoleStep::FirmwareOpen:
        next = ButtonUpgradeFirmware;
        break;
    case ConsoleStep::CalibrateOpen:
        next = ButtonCalibrate;
        break;
    // With a passed run and the certificate open, the certificate gets the focus. With a failed
    // run it is Calibrate if that is open, otherwise History.
    case ConsoleStep::RunEnded:
        // A passed run's certificate; after any other, the calibration again where it is open.
        next = session_.calibrationPassed() && controls.certificate ? ButtonViewCalibrationCertificate
               : controls.calibrateButton()                         ? ButtonCalibrate
                                                                    : ButtonHistory;
        break;
    case ConsoleStep::NoProbe:
    case ConsoleStep::FirmwareNotPassed:
        next = ButtonHistory;
        break;
    // A step without a button of its own, such as LoginRefused, leaves the focus where it is.
    default:
        return;
    }
    // A step can name a button that is closed at the moment; the focus then stays put instead of
    // going to a control that cannot be pressed.
    if (next->isEnabled()) next->setFocus(Qt::OtherFocusReason);
}

// The run names its lines by ConsoleLine and knows no widgets; this is the one place that ties the
// two together. A new line needs a case here, or its text lands in the calibration line.
QLabel* TFormMain::LabelOf(ConsoleLine line) const {
    switch (line) {
    case ConsoleLine::ProbeAttached:
        return LabelProbeAttached;
    case ConsoleLine::TestCases:
        return LabelExecuteTestCases;
    case ConsoleLine::Firmware:
        return LabelUpgradeFirmware;
    case ConsoleLine::Calibrate:
        return LabelCalibrate;
    case ConsoleLine::ReportsWaiting:
        return LabelReportsWaiting;
    case ConsoleLine::FirmwareVersion:
        return LabelFirmwareVersion;
    case ConsoleLine::Waiting:
        return LabelWaiting;
    case ConsoleLine::ServiceWarning:
        return LabelServiceWarning;
    }
    return LabelCalibrate;
}

// The counterpart of LabelOf for the bars, with the calibration bar as the fallback.
StateProgressBar* TFormMain::BarOf(ConsoleBar bar) const {
    switch (bar) {
    case ConsoleBar::ProbeAttached:
        return ProgressBarProbeAttached;
    case ConsoleBar::TestCases:
        return ProgressBarExecuteTestCases;
    case ConsoleBar::Firmware:
        return ProgressBarUpgradeFirmware;
    case ConsoleBar::Calibrate:
        return ProgressBarCalibrateProgress;
    }
    return ProgressBarCalibrateProgress;
}

// Drawn at once: the run's waits show each change as it comes.
void TFormMain::ShowLine(ConsoleLine line, const QString& text) {
    QLabel* label = LabelOf(line);
    label->setText(text);
    label->repaint();
}

void TFormMain::ShowBarValue(ConsoleBar bar, int value) {
    BarOf(bar)->setValue(value);
}

// Translates the run's BarState into the widget's own State, so that the run does not depend on
// the widget's type.
void TFormMain::ShowBarState(ConsoleBar bar, BarState state) {
    StateProgressBar* progress = BarOf(bar);
    switch (state) {
    case BarState::Normal:
        progress->setState(StateProgressBar::State::Normal);
        break;
    case BarState::Error:
        progress->setState(StateProgressBar::State::Error);
        break;
    case BarState::Paused:
        progress->setState(StateProgressBar::State::Paused);
        break;
    }
    // Painted before the method returns, so the new state shows even if the caller goes on working
    // without returning to the event loop.
    progress->repaint();
}

// The picture argument counts for PictureChange::Picture alone. Hidden and Visible leave the
// content as it is, so a picture that was hidden comes back unchanged.
void TFormMain::ShowPicture(PictureChange change, const QImage& picture) {
    switch (change) {
    case PictureChange::Reset:
        ImageScanConv->resetToBlack();
        break;
    case PictureChange::Black:
        ImageScanConv->fillBlack();
        break;
    case PictureChange::Hidden:
        ImageScanConv->setVisible(false);
        break;
    case PictureChange::Visible:
        ImageScanConv->setVisible(true);
        break;
    case PictureChange::Picture:
        ImageScanConv->setPicture(picture);
        ImageScanConv->repaint();
        break;
    }
}

// The rows are written from the session's record each time the grid is shown, before it becomes
// visible, so that it never appears with an earlier run's rows while a newer record exists. Hiding
// leaves the rows alone.
void TFormMain::ShowResults(bool shown) {
    if (shown && session_.record()) WriteResultRows(StringGridCalibrationResults, *session_.record());
    StringGridCalibrationResults->setVisible(shown);
    // The grid and the scan image are siblings in PanelCalibrate; raising puts the grid in front.
    if (shown) StringGridCalibrationResults->raise();
}

// An empty path means that there is no saved certificate to name, and clears the text and its tool
// tip together.
void TFormMain::ShowCertificateSaved(const QString& filePath) {
    if (filePath.isEmpty()) {
        LabelCertificateSaved->clear();
        LabelCertificateSaved->setToolTip({});
        return;
    }
    // A relative path is resolved against the working folder. On Windows, with C:/Work as that
    // folder, "a.pdf" gives "C:\Work\a.pdf" on the label and "C:\Work" in the tool tip.
    const QFileInfo file(filePath);
    // Where it went on a line of its own: the whole path, shortened in the middle should it not fit, so that
    // the folder's start (the working folder or the shared Documents) and the name's end both show.
    const QString where = LabelCertificateSaved->fontMetrics().elidedText(
        QDir::toNativeSeparators(file.absoluteFilePath()), Qt::ElideMiddle, LabelCertificateSaved->width());
    LabelCertificateSaved->setText(TranslateText(u"Certificate saved:"_s) + u'\n' + where);
    // The label may show a shortened path; the tool tip gives the folder in full.
    LabelCertificateSaved->setToolTip(
        TranslateText(u"In the folder %1"_s).arg(QDir::toNativeSeparators(file.absolutePath())));
}

void TFormMain::ShowNotice(NoticeKind kind, const QString& text, const QString& details) {
    ShowParagraphs(kind, {text}, details);
}

// The kind is mapped to the dialog's own one, and Information stands if no case changes it.
void TFormMain::ShowParagraphs(NoticeKind kind, const QStringList& texts, const QString& details) {
    Dialogs::Kind shown = Dialogs::Kind::Information;
    switch (kind) {
    case NoticeKind::Information:
        break;
    case NoticeKind::Warning:
        shown = Dialogs::Kind::Warning;
        break;
    case NoticeKind::Error:
        shown = Dialogs::Kind::Error;
        break;
    case NoticeKind::Confirmation:
        shown = Dialogs::Kind::Confirmation;
        break;
    }
    // Declared before the box opens and released when the method returns, so the run counts the
    // window as busy for the whole time the box is up.
    const ConsoleRun::Busy open(run_, Work::Window);
    Dialogs::ShowMessages(this, texts, shown, details);
}

namespace {

// The report's and the outbox's messages are paragraphs of the program's own (a service's reason inside them
// is one line): each has its own room in the box, so that one cannot crowd out the next.
QStringList Paragraphs(const QString& message) {
    // Only a blank line separates: "A\nB\n\nC" becomes "A\nB" and "C". Both callers have ruled out
    // an empty message, which would otherwise give a list with one empty paragraph.
    return message.split(u"\n\n"_s);
}

} // namespace

// An empty message means that the report needs no word to the operator, and no box opens.
void TFormMain::ShowReportOutcome(const NS_webservice::ScanReport& result) {
    if (const QString message = ReportMessage(result); !message.isEmpty())
        ShowParagraphs(NoticeKind::Warning, Paragraphs(message), ReportDetails(result));
}

void TFormMain::ShowFlushOutcome(const NS_webservice::FlushOutcome& flush, bool askedByOperator) {
    // This picks the kind of box, not whether one opens; that depends on the message. Two reports
    // still waiting make it a warning even if nothing else went wrong, while zero waiting with the
    // other fields empty makes it information.
    const bool trouble = flush.waiting > 0 || !flush.failures.isEmpty() || !flush.setAside.isEmpty() ||
                         !flush.interrupted.isEmpty() || !flush.outboxError.isEmpty() ||
                         !flush.recordError.isEmpty() || !flush.notFolders.isEmpty();
    if (const QString message = FlushMessage(flush, askedByOperator); !message.isEmpty())
        ShowParagraphs(trouble ? NoticeKind::Warning : NoticeKind::Information, Paragraphs(message),
                       FlushDetails(flush));
}
