#include "certificate/CertificatePreview.h"

#include "certificate/CertificatePdf.h"
#include "certificate/CertificateReport.h"
#include "common/CheckedSave.h"
#include "common/LanguageTable.h"
#include "common/QtTranslations.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/SaveFileDialog.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int AvailableHeightPercent = 90;

std::function<void(QPrintPreviewDialog&)>& previewHook() {
    static std::function<void(QPrintPreviewDialog&)> hook;
    return hook;
}

std::function<QString(QWidget*, const QString&)>& exportFileChooser() {
    static std::function<QString(QWidget*, const QString&)> chooser;
    return chooser;
}

QString ChooseExportFile(QWidget* parent) {
    if (exportFileChooser()) return exportFileChooser()(parent, CertificateExportDefaultName);
    // The save dialog asks before overwriting an existing file.
    return AskSaveFileName(parent, TranslateText(u"Export to PDF"_s), CertificateExportDefaultName,
                           u"PDF (*.PDF *.pdf)"_s, QtLanguageLocale(CurrentLanguage));
}

void ExportToPdf(const CertificateReport& report, QWidget* parent) {
    const QString path = ChooseExportFile(parent);
    if (path.isEmpty()) return;
    const CheckedSave::Outcome saved = CheckedSave::SaveFile(
        path, [&report](QIODevice& device) { return ExportCertificatePdf(report, device); });
    if (saved.saved) return;
    Dialogs::ShowMessage(
        parent, TranslateText(u"The certificate could not be written to %1: %2"_s).arg(path, saved.reason),
        Dialogs::Kind::Warning);
}

QAction* MakeExportAction(QPrintPreviewDialog& dialog, const CertificateReport& report) {
    auto* action = new QAction(TranslateText(u"Export to PDF"_s), &dialog);
    action->setObjectName(CertificateExportActionName);
    action->setIcon(dialog.style()->standardIcon(QStyle::SP_DialogSaveButton));
    action->setToolTip(TranslateText(u"Export to PDF"_s));
    QObject::connect(action, &QAction::triggered, &dialog,
                     [&report, &dialog] { ExportToPdf(report, &dialog); });
    return action;
}

// The preview's own action with the given (untranslated) text, found by the text it shows.
QAction* PreviewAction(const QToolBar& toolBar, const char* text) {
    const QString shown = QCoreApplication::translate("QPrintPreviewDialog", text);
    for (QAction* action : toolBar.actions())
        if (!action->isSeparator() && action->text() == shown) return action;
    return nullptr;
}

// Two rows of tools, so that a narrow screen hides none of them: printing, the export and the page set-up
// first, above the zoom, orientation, page and view tools.
void ArrangeToolBars(QPrintPreviewDialog& dialog, QAction* exportAction) {
    auto* window = dialog.findChild<QMainWindow*>();
    auto* viewTools = window ? window->findChild<QToolBar*>() : nullptr;
    if (!viewTools) {
        dialog.addAction(exportAction);
        return;
    }
    auto* printTools = new QToolBar(window);
    printTools->setObjectName(CertificatePrintToolBarName);
    for (QToolBar* toolBar : {printTools, viewTools}) {
        toolBar->setMovable(false);
        toolBar->setFloatable(false);
    }
    QAction* print = PreviewAction(*viewTools, "Print");
    QAction* pageSetup = PreviewAction(*viewTools, "Page setup");
    if (print) printTools->addAction(print); // an action shows in every tool bar it is added to
    printTools->addAction(exportAction);
    if (pageSetup) {
        printTools->addSeparator();
        printTools->addAction(pageSetup);
    }
    for (QAction* moved : {print, pageSetup})
        if (moved) viewTools->removeAction(moved);
    // The separator that stood before the moved actions now ends the row.
    if (const QList<QAction*> rest = viewTools->actions(); !rest.isEmpty() && rest.last()->isSeparator())
        viewTools->removeAction(rest.last());
    window->insertToolBar(viewTools, printTools);
    window->insertToolBarBreak(viewTools);
}

// At the zoom it opens with, the page's whole width shows with the scroll bar beside it, and the window takes
// most of the screen's height; the screen caps both. Called once the pages are laid out.
void FitToScreen(QPrintPreviewDialog& dialog, const QPrintPreviewWidget& preview, const QRect& available) {
    const auto* view = preview.findChild<QGraphicsView*>();
    if (!view || !view->scene()) return;
    const double pagesWidth = view->transform().mapRect(view->sceneRect()).width();
    int width =
        int(std::ceil(pagesWidth)) + 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width();
    for (const QToolBar* toolBar : dialog.findChildren<QToolBar*>())
        width = qMax(width, toolBar->sizeHint().width());
    const QSize size(qMin(width, available.width()), available.height() * AvailableHeightPercent / 100);
    dialog.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
}

} // namespace

void ShowCertificatePreview(CertificateReport& report, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    CertificateReport::applyPageLayout(printer);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(TranslateText(u"Calibration Certificate"_s));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&report](QPrinter* target) { report.render(*target); });
    ArrangeToolBars(dialog, MakeExportAction(dialog, report));
    if (auto* view = dialog.findChild<QPrintPreviewWidget*>()) {
        view->setZoomMode(QPrintPreviewWidget::CustomZoom);
        view->setZoomFactor(1.0);
        // The zoom is the operator's own now, not a fit to the window.
        for (const QString& fit : {u"fitPageAction"_s, u"fitWidthAction"_s}) {
            if (auto* action = dialog.findChild<QAction*>(fit)) {
                if (action->actionGroup()) action->actionGroup()->setExclusive(false);
                action->setChecked(false);
            }
        }
        // The pages are laid out when the window is about to show, before it appears.
        const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        QObject::connect(
            view, &QPrintPreviewWidget::previewChanged, &dialog,
            [&dialog, view, available] { FitToScreen(dialog, *view, available); }, Qt::SingleShotConnection);
    }
    if (previewHook()) previewHook()(dialog);
    dialog.exec();
}

void SetCertificatePreviewHook(std::function<void(QPrintPreviewDialog&)> hook) {
    previewHook() = std::move(hook);
}

void SetCertificateExportFileChooser(std::function<QString(QWidget*, const QString&)> chooser) {
    exportFileChooser() = std::move(chooser);
}
