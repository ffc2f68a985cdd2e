#pragma once

class QAbstractButton;

// Return and Enter on the focused button press it, as Space does (Qt gives them to a window's default
// button only, and a main window has none).
void ActivateOnEnter(QAbstractButton* button);
