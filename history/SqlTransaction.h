#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// Runs work inside one SQL transaction of db: committed when work returns true, rolled back otherwise or when
// the commit fails. work puts its own reason in error when it fails; a failed begin or commit puts the
// database's. A template, so that each caller's work stays inline.
template <typename Work> bool InTransaction(QSqlDatabase db, QString& error, Work&& work) {
    if (!db.transaction()) {
        error = db.lastError().text();
        return false;
    }
    bool ok = work();
    if (ok && !db.commit()) {
        error = db.lastError().text();
        ok = false;
    }
    if (!ok) db.rollback();
    return ok;
}
