#pragma once

#include <Qt>

#include <functional>

class QWidget;

// Calls the handler, with the button and the keys held, when the widget is pressed with the mouse; the press
// goes no further. Both windows reach their MouseDown handlers this way.
using MousePressHandler = std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)>;
void OnMousePress(QWidget* widget, MousePressHandler handler);
