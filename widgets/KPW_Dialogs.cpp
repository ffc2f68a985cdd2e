#include "widgets/KPW_Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

namespace Dialogs {

namespace {
Hook& hook() {
    static Hook current;
    return current;
}
} // namespace

Hook SetMessageHook(Hook next) {
    Hook previous = std::move(hook());
    hook() = std::move(next);
    return previous;
}

void CentreOnScreen(QWidget* window) {
    if (const QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void ShowMessage(QWidget* parent, const QString& text, Kind kind) {
    if (hook()) {
        hook()(Message{kind, text});
        return;
    }
    QMessageBox box(parent);
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(text);
    switch (kind) {
    case Kind::Information:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Kind::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Kind::Error:
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Kind::Confirmation:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes);
        break;
    }
    box.exec();
}

} // namespace Dialogs
