#include "webservice/InputHoldBack.h"

#include <QCoreApplication>
#include <QEvent>

namespace NS_webservice {

InputHoldBack::InputHoldBack() {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

InputHoldBack::~InputHoldBack() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    // Posted in their original order; an enclosing wait, if any, holds them again.
    for (Held& h : held_) {
        if (h.target) QCoreApplication::postEvent(h.target, h.event.release());
    }
}

bool InputHoldBack::eventFilter(QObject* watched, QEvent* event) {
    if (!event->isInputEvent() || watched == this) return false;
    held_.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

} // namespace NS_webservice
