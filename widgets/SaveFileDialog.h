#pragma once

#include <QLocale>
#include <QString>

class QWidget;

// Asks where to save a file, offering suggested (a full path): the system's own dialog where there is one.
// Qt's own dialog lists a folder's kind and the files' dates in the system's language whatever Qt's installed
// catalogue says; here the kind is the catalogue's and the dates are written as locale writes them.
// Empty when the operator cancelled.
QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                        const QString& filter, const QLocale& locale);
