/*
 * Runs the poppler tools as separate processes and returns what they print as text, lines or
 * single fields. RunTool handles those whose standard output is the result and gives an empty
 * string on failure, which the functions built on it pass on as an empty or zero result.
 * Complaints and PagePictures call HostProgram themselves because they need the error output or
 * the files written.
 */
#include "tests/certificate/PopplerReadBack.h"

#include "tests/host/HostProgram.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QString RunTool(const QString& program, const QStringList& arguments) {
    const HostProgram::Result result = HostProgram::Run(program, arguments);
    // A tool that ran but returned a non-zero code counts as failed too; its partial output is
    // dropped and the reason goes to the test log.
    if (!result.finished || result.exitCode != 0) {
        qWarning("%s failed: %s%s", qPrintable(program), qPrintable(result.error),
                 result.standardError.constData());
        return {};
    }
    return QString::fromUtf8(result.standardOutput);
}

} // namespace

namespace Poppler {

QString Text(const QString& pdfPath) {
    return RunTool(u"pdftotext"_s, {u"-layout"_s, u"-enc"_s, u"UTF-8"_s, pdfPath, u"-"_s});
}

QString RawText(const QString& pdfPath) {
    return RunTool(u"pdftotext"_s, {u"-raw"_s, u"-enc"_s, u"UTF-8"_s, pdfPath, u"-"_s});
}

QString Info(const QString& pdfPath) {
    return RunTool(u"pdfinfo"_s, {pdfPath});
}

QString Fonts(const QString& pdfPath) {
    return RunTool(u"pdffonts"_s, {pdfPath});
}

QStringList ImageRows(const QString& pdfPath) {
    QStringList rows = RunTool(u"pdfimages"_s, {u"-list"_s, pdfPath}).split(u'\n', Qt::SkipEmptyParts);
    // Two heading lines: the column names and a rule.
    return rows.mid(2);
}

QString BboxHtml(const QString& pdfPath) {
    return RunTool(u"pdftotext"_s, {u"-bbox"_s, pdfPath, u"-"_s});
}

QString InfoField(const QString& pdfPath, const QString& field) {
    // The match is tied to the start of a line and the colon, so asking for Pages cannot hit Page
    // size. The field name is escaped because it is inserted into a pattern.
    const auto match = QRegularExpression(u"^"_s + QRegularExpression::escape(field) + u":\\s*(.*)$"_s,
                                          QRegularExpression::MultilineOption)
                           .match(Info(pdfPath));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

QString Complaints(const QString& pdfPath) {
    // The exit code is ignored on purpose of the result: a warning with exit code 0 still counts,
    // and RunTool would discard it.
    const HostProgram::Result result = HostProgram::Run(u"pdftotext"_s, {pdfPath, u"-"_s});
    if (!result.finished) return u"pdftotext did not finish "_s + result.error;
    return QString::fromUtf8(result.standardError).trimmed();
}

QStringList PagePictures(const QString& pdfPath, int dotsPerInch, const QString& prefix) {
    const HostProgram::Result result =
        HostProgram::Run(u"pdftoppm"_s, {u"-r"_s, QString::number(dotsPerInch), u"-png"_s, pdfPath, prefix});
    if (!result.finished || result.exitCode != 0) return {};
    QStringList files;
    // Builds the names from the page count instead of listing the folder, so they come in page
    // order.
    for (int page = 1; page <= PageCount(pdfPath); ++page)
        files << u"%1-%2.png"_s.arg(prefix).arg(page);
    return files;
}

int PageCount(const QString& pdfPath) {
    // An absent field gives an empty string, which converts to 0.
    return InfoField(pdfPath, u"Pages"_s).toInt();
}

QStringList SimplifiedLines(const QString& pdfPath) {
    QStringList lines;
    for (const QString& line : Text(pdfPath).split(u'\n'))
        if (const QString s = line.simplified(); !s.isEmpty()) lines << s;
    return lines;
}

} // namespace Poppler
