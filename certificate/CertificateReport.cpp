#include "certificate/CertificateReport.h"

#include "certificate/CertificateTemplate.h"
#include "widgets/ProgramLooks.h"

#include <QPainter>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

// The resource initialiser must be called from the global namespace.
static void InitialiseResources() {
    Q_INIT_RESOURCE(certificate_assets);
}

namespace {

// Serves the const and the non-const lookup alike.
template <typename Object, typename Pages>
auto FindObject(Pages& pages, const QString& name)
    -> decltype(std::get_if<Object>(&pages.front().objects.front())) {
    for (auto& page : pages)
        for (auto& object : page.objects)
            if (auto* found = std::get_if<Object>(&object); found && found->name == name) return found;
    return nullptr;
}

// Pictures print opaque. The console's 32-bit slice pictures leave their fourth byte 0, which a painter may
// take for full transparency (the preview did, and showed empty boxes), so that byte is set; a picture
// that really has transparency is laid on white paper.
QImage OpaqueCopy(const QImage& image) {
    if (image.isNull()) return {};
    if (image.format() == QImage::Format_RGB32) {
        QImage copy = image.copy();
        for (int y = 0; y < copy.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
            for (int x = 0; x < copy.width(); ++x)
                line[x] |= 0xff000000u;
        }
        return copy;
    }
    if (!image.hasAlphaChannel()) return image.copy();
    QImage paper(image.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, image);
    return paper;
}

} // namespace

CertificateReport::CertificateReport() {
    InitialiseResources();
    // The design asks for Arial; drawn as the program draws it wherever the report is made.
    InstallProgramFonts();
    pages_ = CertificateTemplatePages();
}

ReportText* CertificateReport::findText(const QString& name) {
    return FindObject<ReportText>(pages_, name);
}

const ReportText* CertificateReport::findText(const QString& name) const {
    return FindObject<ReportText>(pages_, name);
}

ReportPicture* CertificateReport::findPicture(const QString& name) {
    return FindObject<ReportPicture>(pages_, name);
}

const ReportPicture* CertificateReport::findPicture(const QString& name) const {
    return FindObject<ReportPicture>(pages_, name);
}

void CertificateReport::setText(const QString& name, const QString& text) {
    if (ReportText* t = findText(name)) t->text = text;
}

void CertificateReport::setFontColour(const QString& name, const QColor& colour) {
    if (ReportText* t = findText(name)) t->colour = colour;
}

void CertificateReport::setPicture(const QString& name, const QImage& image) {
    if (ReportPicture* p = findPicture(name)) p->image = OpaqueCopy(image);
}

void CertificateReport::setPageVisible(const QString& pageName, bool visible) {
    for (auto& page : pages_)
        if (page.name == pageName) page.visible = visible;
}

void CertificateReport::setAllPagesVisible() {
    for (auto& page : pages_)
        page.visible = true;
}

bool CertificateReport::isPageVisible(const QString& pageName) const {
    return std::any_of(pages_.begin(), pages_.end(),
                       [&](const ReportPage& p) { return p.name == pageName && p.visible; });
}

int CertificateReport::printedPageCount() const {
    return int(std::count_if(pages_.begin(), pages_.end(), [](const ReportPage& p) { return p.visible; }));
}
