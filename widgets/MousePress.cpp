/*
 * Turns a widget's mouse presses into calls of a handler, through an event filter that the widget
 * owns as its child.
 */
#include "widgets/MousePress.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {

// Lives as the widget's child, so it goes with the widget.
class MousePressFilter : public QObject {
public:
    MousePressFilter(QWidget* widget, MousePressHandler handler)
        : QObject(widget)
        , handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress) return QObject::eventFilter(watched, event);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        handler_(mouse->button(), mouse->modifiers());
        // Swallows the press: neither the widget's own handling nor a filter installed earlier on
        // it sees it.
        return true;
    }

private:
    MousePressHandler handler_;
};

} // namespace

void OnMousePress(QWidget* widget, MousePressHandler handler) {
    widget->installEventFilter(new MousePressFilter(widget, std::move(handler)));
}
