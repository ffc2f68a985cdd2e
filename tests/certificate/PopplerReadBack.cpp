#include "tests/certificate/PopplerReadBack.h"

#include "tests/host/HostProgram.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QString run(const QString& program, const QStringList& arguments) {
    const HostProgram::Result result = HostProgram::Run(program, arguments);
    if (!result.finished || result.exitCode != 0) {
        qWarning("%s failed: %s%s", qPrintable(program), qPrintable(result.error),
                 result.standardError.constData());
        return {};
    }
    return QString::fromUtf8(result.standardOutput);
}

} // namespace

namespace Poppler {

QString text(const QString& pdfPath) {
    return run(u"pdftotext"_s, {u"-layout"_s, u"-enc"_s, u"UTF-8"_s, pdfPath, u"-"_s});
}

QString rawText(const QString& pdfPath) {
    return run(u"pdftotext"_s, {u"-raw"_s, u"-enc"_s, u"UTF-8"_s, pdfPath, u"-"_s});
}

QString info(const QString& pdfPath) {
    return run(u"pdfinfo"_s, {pdfPath});
}

QString fonts(const QString& pdfPath) {
    return run(u"pdffonts"_s, {pdfPath});
}

QStringList imageRows(const QString& pdfPath) {
    QStringList rows = run(u"pdfimages"_s, {u"-list"_s, pdfPath}).split(u'\n', Qt::SkipEmptyParts);
    // Two heading lines: the column names and a rule.
    return rows.mid(2);
}

QString bboxHtml(const QString& pdfPath) {
    return run(u"pdftotext"_s, {u"-bbox"_s, pdfPath, u"-"_s});
}

QString infoField(const QString& pdfPath, const QString& field) {
    const auto match = QRegularExpression(u"^"_s + QRegularExpression::escape(field) + u":\\s*(.*)$"_s,
                                          QRegularExpression::MultilineOption)
                           .match(info(pdfPath));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

QString complaints(const QString& pdfPath) {
    const HostProgram::Result result = HostProgram::Run(u"pdftotext"_s, {pdfPath, u"-"_s});
    if (!result.finished) return u"pdftotext did not finish "_s + result.error;
    return QString::fromUtf8(result.standardError).trimmed();
}

QStringList pagePictures(const QString& pdfPath, int dotsPerInch, const QString& prefix) {
    const HostProgram::Result result =
        HostProgram::Run(u"pdftoppm"_s, {u"-r"_s, QString::number(dotsPerInch), u"-png"_s, pdfPath, prefix});
    if (!result.finished || result.exitCode != 0) return {};
    QStringList files;
    for (int page = 1; page <= pageCount(pdfPath); ++page)
        files << u"%1-%2.png"_s.arg(prefix).arg(page);
    return files;
}

int pageCount(const QString& pdfPath) {
    return infoField(pdfPath, u"Pages"_s).toInt();
}

QStringList simplifiedLines(const QString& pdfPath) {
    QStringList lines;
    for (const QString& line : text(pdfPath).split(u'\n'))
        if (const QString s = line.simplified(); !s.isEmpty()) lines << s;
    return lines;
}

} // namespace Poppler
