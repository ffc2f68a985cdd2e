#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

// Every statement that makes or changes the history's tables lives here, so that a second database engine
// can be given the same steps. Step n brings version n to n + 1 (version 0 is an empty file).
int HistorySchemaVersion();
// Runs the steps from fromVersion up to toVersion (the newest when 0) inside the caller's transaction; false
// with the failing step's error. Foreign keys must be off while a step rebuilds a table.
bool MigrateHistorySchema(QSqlDatabase& db, int fromVersion, QString& error, int toVersion = 0);

// A table whose rows are links of the chain: its name, the columns that make a row's content in their
// order (the chain's place first, the link itself left out) and the column naming the run a row belongs to
// (empty when rows belong to no run).
struct ChainedTable {
    QString name;
    QStringList columns;
    QString runColumn;
};
const std::vector<ChainedTable>& ChainedTables();
const ChainedTable& ChainedTableNamed(const QString& name);

// The schema objects (type, name and statement) as the program makes them, and as db holds them; a history
// whose objects differ from the program's was changed by something else.
QStringList ExpectedSchemaObjects();
QStringList SchemaObjects(const QSqlDatabase& db);
