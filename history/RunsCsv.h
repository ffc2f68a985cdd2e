#pragma once

#include "history/RunFilter.h"

#include <QSqlDatabase>
#include <QString>

class QIODevice;

// The runs the filter lets through, newest first, as spreadsheets read them: UTF-8 with a byte-order mark,
// one header row, RFC 4180 quoting, CRLF line ends, times in ISO 8601 with their offset from UTC, one row
// per run with the six slices as columns, and every number an integer. Returns the runs written, or -1
// when reading or writing failed (error says which).
qint64 WriteRunsCsv(const QSqlDatabase& db, const RunFilter& filter, QIODevice& out, QString& error);

// Appends an "exported" event to every run the filter lets through, in one transaction.
bool RecordExport(const QSqlDatabase& db, const RunFilter& filter, const QString& exportPath, QString& error);

// One CSV field: quoted when it holds a comma, a quote or a line break. A text that a spreadsheet would take
// for a formula (it starts with =, +, -, @, a tab or a carriage return) gets a leading apostrophe.
QString CsvTextField(const QString& text);
