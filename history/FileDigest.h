#pragma once

#include <QByteArray>
#include <QString>

// The hex SHA-256 of a file's bytes, by which a certificate saved for a run is known again; empty when the
// file cannot be read.
QByteArray Sha256OfFile(const QString& path);
