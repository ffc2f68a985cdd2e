#include "run/CoreEvents.h"

#include "core/ProbeCore.h"
#include "run/ConsoleRun.h"
#include "run/ScanPictures.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <exception>

namespace {

ConsoleRun*& Target() {
    static ConsoleRun* target = nullptr;
    return target;
}

void HandleOnThisThread(ConsoleRun* run, int32_t frameNumber, int32_t eventKind, CoreBitmapHandle bitmap) {
    // No exception may cross into the probe library.
    try {
        run->coreEvent(frameNumber, eventKind, bitmap);
    } catch (const std::exception& error) {
        emit run->notice(NoticeKind::Error, QString::fromLocal8Bit(error.what()), {});
    } catch (...) {
        emit run->notice(NoticeKind::Error, QString(), {});
    }
}

} // namespace

void SetCoreEventTarget(ConsoleRun* run) {
    Target() = run;
}

ConsoleRun* CoreEventTarget() {
    return Target();
}

void TESSARON_CALL CoreEventCallback(int32_t frameNumber, int32_t, int32_t eventKind, CoreBitmapHandle bitmap,
                                     int32_t, int32_t, int32_t) {
    ConsoleRun* run = Target();
    if (!run) return;
    if (QThread::currentThread() == run->thread()) {
        HandleOnThisThread(run, frameNumber, eventKind, bitmap);
        return;
    }
    // Called from a thread of the library's own: the run and what shows it live on their own thread, so the
    // event goes there, and this callback returns at once.
    const bool lent = eventKind == CoreEventFrame;
    CoreBitmapHandle carried = lent ? CopyOfFrame(bitmap) : bitmap;
    const QPointer<ConsoleRun> alive(run);
    // The application carries it, not the run: should the run go first, the bitmap is still deleted.
    // NOLINTNEXTLINE(clang-analyzer-unix.Malloc): the queued call owns and deletes the bitmap
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, frameNumber, eventKind, carried, lent] {
            if (alive) HandleOnThisThread(alive, frameNumber, eventKind, carried);
            // A handed-over image is deleted by the handling; a copy of a frame, or an image nobody took,
            // here.
            if (lent || !alive) CoreDeleteBitmap(carried);
        },
        Qt::QueuedConnection);
}
