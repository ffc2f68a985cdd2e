#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QEvent;

namespace NS_webservice {

// While a web-service call waits, no click or key may run a handler. QEventLoop::ExcludeUserInputEvents
// keeps the window system's input queued; input events posted inside the application are not covered by
// that flag, so this guard holds them back as well and posts them again when it goes.
class InputHoldBack : public QObject {
public:
    InputHoldBack();
    ~InputHoldBack() override;
    Q_DISABLE_COPY_MOVE(InputHoldBack)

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
