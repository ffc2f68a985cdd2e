// The first two steps of the console: the test-case run and the firmware check.
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "core/ProbeCore.h"
#include "main/ConsoleUtilities.h"
#include "main/KPW_MainUnit.h"
#include "session/ConsoleSession.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/StateProgressBar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

QString FirmwareTooOldMessage(const QString& language) {
    const QString address = Deployment().tutorialsAddress;
    if (language == u"English"_s)
        return u"Please go to "_s + address + u" to see how to upgrade the firmware version."_s;
    return u"Veuillez consulter "_s + address +
           u" pour savoir comment mettre à jour la version du programme."_s;
}

} // namespace

void TFormMain::ButtonExecuteTestCasesClick(QObject*) {
    EnterStep(ConsoleStep::TestCasesRunning);
    LabelExecuteTestCases->setText(TranslateText(u"Test Cases in progress, please wait"_s));
    for (int v = ProgressBarExecuteTestCases->minimum(); v <= ProgressBarExecuteTestCases->maximum(); ++v) {
        WaitWithMessages(200);
        ProgressBarExecuteTestCases->setValue(v);
        QCoreApplication::processEvents();
        if (ProbeDetached()) return;
    }
    ProgressBarExecuteTestCases->repaint();
    WaitWithMessages(200);
    LabelExecuteTestCases->setText(TranslateText(u"Test Cases Completed. Success!"_s));
    EnterStep(ConsoleStep::FirmwareOpen);
}

void TFormMain::ButtonUpgradeFirmwareClick(QObject*) {
    EnterStep(ConsoleStep::FirmwareRunning);
    LabelUpgradeFirmware->setText(TranslateText(u"Firmware check in progress, please wait"_s));
    for (int v = ProgressBarUpgradeFirmware->minimum(); v <= ProgressBarUpgradeFirmware->maximum(); ++v) {
        WaitWithMessages(200);
        ProgressBarUpgradeFirmware->setValue(v);
        if (ProbeDetached()) return;
    }
    ProgressBarUpgradeFirmware->repaint();
    WaitWithMessages(200);

    int required = GuestRequiredFirmwareValue;
    const bool haveRequired =
        session_.isGuest() ||
        ReadRequiredFirmwareValue(QString::fromLatin1(session_.state().RequiredFirmware), &required);
    const std::optional<ProbeFirmware>& probeFirmware = session_.probeFirmware();
    if (!haveRequired || !probeFirmware) {
        // Without both numbers there is nothing to compare: the calibration step stays closed.
        LabelUpgradeFirmware->setText(TranslateText(u"Firmware version cannot be checked"_s));
        ProgressBarUpgradeFirmware->setState(StateProgressBar::State::Error);
        ProgressBarUpgradeFirmware->repaint();
        EnterStep(ConsoleStep::FirmwareNotPassed);
        return;
    }
    if (required > probeFirmware->value()) {
        LabelUpgradeFirmware->setText(TranslateText(u"Firmware to old, please upgrade firmware version"_s));
        ProgressBarUpgradeFirmware->setState(StateProgressBar::State::Error);
        ProgressBarUpgradeFirmware->repaint();
        EnterStep(ConsoleStep::FirmwareNotPassed);
        Dialogs::ShowMessage(this, FirmwareTooOldMessage(session_.language()), Dialogs::Kind::Confirmation);
        return;
    }
    LabelUpgradeFirmware->setText(TranslateText(u"Firmware upgrade not required!"_s));
    EnterStep(ConsoleStep::CalibrateOpen);
}
