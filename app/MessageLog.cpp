#include "app/MessageLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>

#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

QMutex mutex;
QtMessageHandler previous = nullptr;
bool installed = false;
// Until OpenIn: the messages so far; after it, the file or nothing.
bool holding = true;
QStringList held;
std::unique_ptr<QFile> file;

QString TypeName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return u"debug"_s;
    case QtInfoMsg:
        return u"info"_s;
    case QtWarningMsg:
        return u"warning"_s;
    case QtCriticalMsg:
        return u"critical"_s;
    case QtFatalMsg:
        return u"fatal"_s;
    }
    return u"message"_s;
}

void Write(const QString& line) {
    file->write(line.toUtf8());
    file->flush();
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        // A message raised while one is being written (by the file itself) is left to the previous handler.
        static thread_local bool busy = false;
        if (!busy) {
            busy = true;
            const QString category = context.category && qstrcmp(context.category, "default") != 0
                                         ? QString::fromUtf8(context.category)
                                         : QString();
            const QString line = u"%1 %2%3: %4\n"_s.arg(
                QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), TypeName(type),
                category.isEmpty() ? QString() : u" "_s + category, message);
            const QMutexLocker lock(&mutex);
            if (file) {
                Write(line);
            } else if (holding) {
                held.append(line);
                if (held.size() > MessageLog::HeldLines) held.removeFirst();
            }
            busy = false;
        }
    }
    if (previous) previous(type, context, message);
}

// Destroyed before the file and the lock above: a message of the process's last moments then finds the
// previous handler in place, not a closed file.
struct HandlerRemover {
    HandlerRemover() = default;
    HandlerRemover(const HandlerRemover&) = delete;
    HandlerRemover& operator=(const HandlerRemover&) = delete;
    ~HandlerRemover() { MessageLog::Uninstall(); }
};
const HandlerRemover remover;

} // namespace

namespace MessageLog {

void Install() {
    const QMutexLocker lock(&mutex);
    if (installed) return;
    installed = true;
    holding = true;
    previous = qInstallMessageHandler(Handle);
}

bool OpenIn(const QString& folder) {
    const QMutexLocker lock(&mutex);
    holding = false;
    const QStringList lines = std::exchange(held, {});
    if (file || folder.isEmpty()) return file != nullptr;
    const QString path = QDir(folder).filePath(FileName.toString());
    if (QFile::exists(path) && QFileInfo(path).size() > MaxBytes) {
        const QString aside = path + u".1"_s;
        QFile::remove(aside);
        QFile::rename(path, aside);
    }
    auto opened = std::make_unique<QFile>(path);
    if (!opened->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return false;
    file = std::move(opened);
    for (const QString& line : lines)
        Write(line);
    return true;
}

void Uninstall() {
    const QMutexLocker lock(&mutex);
    if (!installed) return;
    qInstallMessageHandler(previous);
    previous = nullptr;
    installed = false;
    holding = true;
    held.clear();
    file.reset();
}

} // namespace MessageLog
