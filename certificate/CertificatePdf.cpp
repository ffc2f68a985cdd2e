/*
 * Renders a certificate into a PDF held in memory, then appends the author and subject to the
 * finished bytes. The appended part refers to byte offsets in the whole document, so it can only
 * be built once the writer is done. An empty byte array stands for failure throughout, and the
 * export writes to its device only after the complete document exists.
 */
#include "certificate/CertificatePdf.h"

#include "certificate/CertificateReport.h"
#include "common/LanguageTable.h"

#include <QBuffer>
#include <QPdfWriter>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray PdfLiteral(const QString& text) {
    // Backslashes are escaped first; otherwise those added for the parentheses would be doubled.
    // Characters outside Latin-1 are lost here.
    QByteArray escaped = text.toLatin1();
    escaped.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
    return '(' + escaped + ')';
}

// The PDF writer offers no author or subject, so they are added to its document information by an
// incremental update: a new version of the information dictionary, one cross-reference entry for it and a
// trailer pointing back at the writer's own. Returns the document unchanged if its structure is unexpected.
QByteArray WithAuthorAndSubject(const QByteArray& pdf) {
    const qsizetype startXrefAt = pdf.lastIndexOf("startxref");
    const qsizetype trailerAt = pdf.lastIndexOf("trailer", startXrefAt);
    if (startXrefAt < 0 || trailerAt < 0) return pdf;
    const QString trailer = QString::fromLatin1(pdf.mid(trailerAt, startXrefAt - trailerAt));
    const auto size = QRegularExpression(u"/Size\\s+(\\d+)"_s).match(trailer);
    const auto root = QRegularExpression(u"/Root\\s+(\\d+\\s+\\d+\\s+R)"_s).match(trailer);
    const auto info = QRegularExpression(u"/Info\\s+(\\d+)\\s+0\\s+R"_s).match(trailer);
    const auto previous =
        QRegularExpression(u"startxref\\s+(\\d+)"_s).match(QString::fromLatin1(pdf.mid(startXrefAt)));
    if (!size.hasMatch() || !root.hasMatch() || !info.hasMatch() || !previous.hasMatch()) return pdf;

    const QByteArray infoNumber = info.captured(1).toLatin1();
    // The leading line break keeps object 5 from being found inside "15 0 obj".
    const QByteArray objectStart = '\n' + infoNumber + " 0 obj";
    const qsizetype objectAt = pdf.indexOf(objectStart);
    const qsizetype dictAt = objectAt < 0 ? -1 : pdf.indexOf("<<", objectAt);
    const qsizetype endObjAt = objectAt < 0 ? -1 : pdf.indexOf("endobj", objectAt);
    // Searching back from endobj finds the outer dictionary's end even if a value holds a
    // dictionary of its own.
    const qsizetype dictEndAt = endObjAt < 0 ? -1 : pdf.lastIndexOf(">>", endObjAt);
    if (dictAt < 0 || dictEndAt < dictAt || dictEndAt > endObjAt) return pdf;
    // The new version replaces the whole dictionary, so the writer's entries, title and creator
    // among them, are carried over.
    const QByteArray entries = pdf.mid(dictAt + 2, dictEndAt - dictAt - 2);

    QByteArray out = pdf;
    if (!out.endsWith('\n')) out += '\n';
    // Taken after the line break is added, since the cross-reference entry must give the exact
    // byte where the object starts.
    const qsizetype newObjectAt = out.size();
    out += infoNumber + " 0 obj\n<<" + entries + "\n/Author " + PdfLiteral(CertificatePdfInfo::Author) +
           "\n/Subject " + PdfLiteral(CertificatePdfInfo::Subject) + "\n>>\nendobj\n";
    const qsizetype xrefAt = out.size();
    // A cross-reference entry is 20 bytes long, hence the ten-digit offset and the blank before
    // the line break. Size stays as it was because the object number is reused, and Prev leads
    // readers to the entries of all other objects.
    out += "xref\n" + infoNumber + " 1\n" + QByteArray::number(newObjectAt).rightJustified(10, '0') +
           " 00000 n \ntrailer\n<<\n/Size " + size.captured(1).toLatin1() + "\n/Info " + infoNumber +
           " 0 R\n/Root " + root.captured(1).toLatin1() + "\n/Prev " + previous.captured(1).toLatin1() +
           "\n>>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

} // namespace

QByteArray CertificatePdfBytes(const CertificateReport& report) {
    QByteArray pdf;
    {
        // This scope destroys the writer and then the buffer before the bytes are read below.
        QBuffer buffer(&pdf);
        if (!buffer.open(QIODevice::WriteOnly)) return {};
        QPdfWriter writer(&buffer);
        const QString& language = report.language().isEmpty() ? CurrentLanguage : report.language();
        writer.setCreator(MainLanguageTable().translate(CertificatePdfInfo::Creator, language));
        writer.setTitle(MainLanguageTable().translate(CertificatePdfInfo::Title, language));
        writer.setResolution(1200);
        CertificateReport::applyPageLayout(writer);
        if (!report.render(writer)) return {};
    }
    if (!pdf.startsWith("%PDF-")) return {};
    return WithAuthorAndSubject(pdf);
}

bool ExportCertificatePdf(const CertificateReport& report, QIODevice& out) {
    const QByteArray pdf = CertificatePdfBytes(report);
    // A short write counts as a failure too, though part of the document may already be on the
    // device.
    return !pdf.isEmpty() && out.write(pdf) == pdf.size();
}
