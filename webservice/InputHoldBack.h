#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QEvent;

namespace NS_webservice {

// While a web-service call waits, no click or key may run a handler, but on the objects let through (the
// console's Exit, which ends the wait). The guard holds back every input event that reaches a widget, from
// the window system or posted inside the application, and posts them again when it goes; the windows
// themselves see their input, so that Qt's own bookkeeping of presses and focus goes on.
class InputHoldBack : public QObject {
public:
    InputHoldBack();
    ~InputHoldBack() override;
    Q_DISABLE_COPY_MOVE(InputHoldBack)

    // Input to the object, for as long as it lives, comes in during every wait.
    static void LetThrough(QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Held {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> held_;
};

} // namespace NS_webservice
