#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every modal message of the program goes through here, so tests can answer it without a human.
namespace Dialogs {

enum class Kind { Information, Warning, Error, Confirmation };

struct Message {
    Kind kind;
    QString text;
};

// Places a window in the middle of its screen (the primary one until it is shown).
void CentreOnScreen(QWidget* window);

// Shows a modal box with one button (OK; Yes for a confirmation).
void ShowMessage(QWidget* parent, const QString& text, Kind kind = Kind::Information);

// When set, messages go to the hook instead of a box. Returns the previous hook.
using Hook = std::function<void(const Message&)>;
Hook SetMessageHook(Hook hook);

} // namespace Dialogs
