#pragma once

#include "history/StoredRun.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTimeZone>

// A run as the console would record it: passed, with the slice table's volumes; change what a test needs.
StoredRun SampleRun(const QString& serial = QStringLiteral("12345"),
                    const QDateTime& startedUtc = QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC));

// RFC 4180 read back: rows of fields, quotes undone; the byte-order mark must come first and is dropped.
QList<QStringList> ReadCsv(const QByteArray& bytes, bool* hadByteOrderMark = nullptr);
