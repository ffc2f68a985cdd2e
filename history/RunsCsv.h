#pragma once

#include "history/HistoryChain.h"
#include "history/HistoryDatabase.h"
#include "history/RunFilter.h"

#include <QSqlDatabase>
#include <QString>

class QIODevice;

// The runs the filter lets through, newest first, as spreadsheets read them: UTF-8 with a byte-order mark,
// one header row, RFC 4180 quoting, CRLF line ends, times in ISO 8601 with their offset from UTC, one row
// per run with the six slices as columns, and every number an integer. Returns the runs written, or -1
// when reading or writing failed (error says which).
qint64 WriteRunsCsv(const QSqlDatabase& db, const RunFilter& filter, QIODevice& out, QString& error);

// The export's last record: the history's head when it was written ("#history_head,<place>,<link>"), by
// which the export can be held against the history later.
QByteArray CsvHeadRecord(const ChainHead& head);

// Appends one "exported" event to the history: the file, its SHA-256, the filter and the runs written.
bool RecordExport(HistoryDatabase& history, const RunFilter& filter, const QString& exportPath,
                  const QByteArray& sha256Hex, qint64 rows, QString& error);

// One CSV field: quoted when it holds a comma, a quote or a line break. A text that a spreadsheet would take
// for a formula (it starts with =, +, -, @, a tab or a carriage return) gets a leading apostrophe.
QString CsvTextField(const QString& text);
