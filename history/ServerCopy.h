#pragma once

#include <QSqlDatabase>
#include <QString>

// Which console a row on the server came from: made once per data folder (console.id beside the history) and
// the workstation's name.
struct ConsoleIdentity {
    QString consoleId;
    QString workstation;

    // The folder's identity, made and kept there when it has none; empty consoleId with error when it can be
    // neither read nor made.
    static ConsoleIdentity OfDataFolder(const QString& folder, QString& error);
};

struct ServerCopyResult {
    bool ok = false;
    int sent = 0;    // rows put on the server by this copy
    int waiting = 0; // rows of the local history still not on the server
    QString error;   // the operator's words; empty when ok
};

// The server's tables are the local history's (runs, pictures, events, history_events) with the console's id
// in front of their keys, made from the local schema itself so that both stores keep one set of columns; the
// server refuses every update, delete and truncate of them, as the file does. Made or completed (new columns)
// under a lock, so that consoles starting together do not trip over each other. False with why in error.
bool PrepareServerTables(const QSqlDatabase& local, const QSqlDatabase& server,
                         const ConsoleIdentity& console, QString& error);

// Puts on the server every row of the local history that is not there yet, each once: what the server has is
// asked first, and a row sent twice (a copy cut off after its commit) is ignored by the server. Both
// connections are the calling thread's.
ServerCopyResult CopyToServer(const QSqlDatabase& local, const QSqlDatabase& server,
                              const ConsoleIdentity& console);
