#pragma once

#include <QByteArray>
#include <QString>

// The hex SHA-256 of a file's bytes, by which a certificate saved for a run is known again; empty when the
// file cannot be read.
QByteArray Sha256OfFile(const QString& path);

// Recorded in place of the digest of a file that could not be read when it was saved: no file's digest, so
// it never matches one. The digest itself is recorded once the file can be read.
inline constexpr char UnknownDigest[] = "unknown";
