#include "widgets/EnterActivates.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>

namespace {

// Lives as the button's child, so it goes with the button.
class EnterFilter : public QObject {
public:
    explicit EnterFilter(QAbstractButton* button)
        : QObject(button)
        , button_(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return QObject::eventFilter(watched, event);
        // Held down, the key repeats: one press is one click.
        if (!key->isAutoRepeat() && button_->isEnabled()) button_->click();
        return true;
    }

private:
    QAbstractButton* button_;
};

} // namespace

void ActivateOnEnter(QAbstractButton* button) {
    button->installEventFilter(new EnterFilter(button));
}
