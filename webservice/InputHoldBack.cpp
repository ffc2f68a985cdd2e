/*
 * An event filter on the whole application stores a copy of each held input event, and the
 * destructor posts the copies again.
 */
#include "webservice/InputHoldBack.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>

namespace NS_webservice {

namespace {

QList<QPointer<QObject>>& LetThroughObjects() {
    static QList<QPointer<QObject>> objects;
    return objects;
}

bool IsLetThrough(const QObject* watched) {
    for (const QPointer<QObject>& object : LetThroughObjects()) {
        if (object && object == watched) return true;
    }
    return false;
}

} // namespace

void InputHoldBack::LetThrough(QObject* object) {
    // Entries whose object is gone are dropped at each addition, so the list does not grow with
    // dead ones.
    LetThroughObjects().removeIf([](const QPointer<QObject>& gone) { return !gone; });
    LetThroughObjects().append(object);
}

InputHoldBack::InputHoldBack() {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

InputHoldBack::~InputHoldBack() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    // Posted in their original order; an enclosing wait, if any, holds them again.
    for (Held& h : held_) {
        // postEvent takes ownership, hence the release; an event whose target died meanwhile is
        // freed with held_.
        if (h.target) QCoreApplication::postEvent(h.target, h.event.release());
    }
}

bool InputHoldBack::eventFilter(QObject* watched, QEvent* event) {
    if (!event->isInputEvent() || watched == this || watched->isWindowType() || IsLetThrough(watched))
        return false;
    // The event belongs to its sender and may be gone after this returns, so a copy is kept.
    held_.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

} // namespace NS_webservice
