#pragma once

#include <QSqlDatabase>
#include <QString>

// The steps that bring a history from one schema version to the next, in order; step n brings version n to
// n + 1 (version 0 is an empty file).
int HistorySchemaVersion();
// Runs the steps from fromVersion on inside the caller's transaction; false with the failing step's error.
bool MigrateHistorySchema(QSqlDatabase& db, int fromVersion, QString& error);
