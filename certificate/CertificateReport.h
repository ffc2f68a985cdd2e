#pragma once

#include "certificate/ReportObjects.h"

#include <QDate>

#include <vector>

class QPagedPaintDevice;
class QPainter;

// The calibration certificate: the designed pages, the run-time changes made to their objects, and the one
// painting routine that serves the preview, the printer and the PDF file alike.
class CertificateReport {
public:
    CertificateReport(); // starts from the design

    // Objects are found by their exact name; another kind of object under that name counts as absent.
    ReportText* findText(const QString& name);
    const ReportText* findText(const QString& name) const;
    ReportPicture* findPicture(const QString& name);
    const ReportPicture* findPicture(const QString& name) const;

    // Each of these does nothing when the object or page is absent.
    void setText(const QString& name, const QString& text); // lines separated by CR LF
    void setFontColour(const QString& name, const QColor& colour);
    void setPicture(const QString& name, const QImage& image); // keeps a copy
    void setPageVisible(const QString& pageName, bool visible);
    void setAllPagesVisible();

    bool isPageVisible(const QString& pageName) const;
    int printedPageCount() const;
    const std::vector<ReportPage>& pages() const { return pages_; }

    // The date that "[Date]" stands for; an invalid date means the day the report is painted.
    void setReportDate(const QDate& date) { reportDate_ = date; }
    QDate reportDate() const { return reportDate_; }
    // The language of the document's own information (its title and creator); empty: the current one.
    void setLanguage(const QString& language) { language_ = language; }
    const QString& language() const { return language_; }

    // A4 portrait with the certificate's margins, in millimetres.
    static void applyPageLayout(QPagedPaintDevice& device);

    // Paints every printed page, one device page each. The device should carry applyPageLayout's layout.
    bool render(QPagedPaintDevice& device) const;
    // Paints one printed page (0-based among the printed pages) with its origin at the painter's origin,
    // scaled by the resolution of the painter's device.
    void renderPage(QPainter& painter, int printedPageIndex) const;

private:
    void paintPage(QPainter& painter, const ReportPage& page, int pageNumber, int totalPages) const;

    std::vector<ReportPage> pages_;
    QDate reportDate_;
    QString language_;
};
