/*
 * Hashes a file's bytes as a stream into hex text, or gives an empty array when opening or reading
 * fails.
 */
#include "history/FileDigest.h"

#include <QCryptographicHash>
#include <QFile>

QByteArray Sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return hash.result().toHex();
}
