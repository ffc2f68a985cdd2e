#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// What a window manager adds around a window: a title bar and thin borders, as large as the usual desktops
// draw them. Windows are placed so that their frame stays on the screen too.
inline constexpr QMargins WindowFrameAllowance{3, 32, 3, 3};

// The screen a window opens on: its parent's, else the primary one (null only without any screen).
QScreen* ScreenOf(const QWidget* window);
// The part of that screen that a window's own area may take with its frame still on the screen.
QRect RoomOnScreen(const QWidget* window);
// Gives a window the size it wants, or as much of it as its screen has room for, in the middle of that room.
void FitOnScreen(QWidget* window, QSize wanted);
