#include "widgets/ScreenRoom.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

QScreen* ScreenOf(const QWidget* window) {
    // A window not yet shown knows no screen of its own; a dialog opens where its parent is.
    if (const QWidget* parent = window->parentWidget()) return parent->window()->screen();
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

QRect RoomOnScreen(const QWidget* window) {
    const QScreen* screen = ScreenOf(window);
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    return available - WindowFrameAllowance;
}

void FitOnScreen(QWidget* window, QSize wanted) {
    if (QScreen* screen = ScreenOf(window)) window->setScreen(screen);
    const QRect room = RoomOnScreen(window);
    const QSize size = wanted.boundedTo(room.size());
    window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, room));
}
