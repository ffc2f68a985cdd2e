#pragma once

#include <QString>
#include <QStringList>

// Reads a PDF back with the poppler command-line tools, as a reader of the certificate would see it.
namespace Poppler {
QString Text(const QString& pdfPath);          // pdftotext -layout
QString RawText(const QString& pdfPath);       // pdftotext -raw: content-stream order
QString Info(const QString& pdfPath);          // pdfinfo
QString Fonts(const QString& pdfPath);         // pdffonts
QStringList ImageRows(const QString& pdfPath); // pdfimages -list, one row per image
QString BboxHtml(const QString& pdfPath);      // pdftotext -bbox
int PageCount(const QString& pdfPath);
// Every page as a PNG picture at the given resolution, named prefix-1.png, prefix-2.png, ...; the files
// written, in page order, or empty when pdftoppm failed.
QStringList PagePictures(const QString& pdfPath, int dotsPerInch, const QString& prefix);
// What poppler says on its error output while reading the whole document (a damaged cross-reference
// table, for one); empty for a sound file.
QString Complaints(const QString& pdfPath);
QString InfoField(const QString& pdfPath, const QString& field);
// Every text line of the layout output with its runs of blanks reduced to one space.
QStringList SimplifiedLines(const QString& pdfPath);
} // namespace Poppler
