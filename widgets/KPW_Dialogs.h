#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Every modal message of the program goes through here, so tests can answer it without a human.
namespace Dialogs {

enum class Kind { Information, Warning, Error, Confirmation };

struct Message {
    Kind kind;
    QString text;
    QString details = {}; // behind the box's "Show Details..." button
};

// Places a window in the middle of the screen it opens on, its frame on the screen (widgets/ScreenRoom.h).
void CentreOnScreen(QWidget* window);

// Shows a modal box with one button (OK; Yes for a confirmation). The text is shown as plain text and cut
// to its first MaxLines lines and MaxCharacters characters (ending in "…"), so that a long text from
// outside, such as a service's fault string, can neither grow the box past the screen nor mark it up. A word
// too long for one line of the box is broken across lines. The box's title is the program's caption.
void ShowMessage(QWidget* parent, const QString& text, Kind kind = Kind::Information);
// The same with details for whoever needs them (paths, the failed calls and their reasons), behind the box's
// details button; they are cut only to a size that cannot flood the box.
void ShowMessage(QWidget* parent, const QString& text, Kind kind, const QString& details);
// Several messages of the program's own in one box (what became of a report and of the reports that wait),
// each cut on its own as above, so that one cannot crowd out the next; at most MaxParagraphs of them.
void ShowMessages(QWidget* parent, const QStringList& texts, Kind kind, const QString& details);
inline constexpr int MaxParagraphs = 4;
inline constexpr int MaxCharacters = 400;
inline constexpr int MaxLines = 12;

// When set, messages go to the hook instead of a box, cut as the box would show them. Returns the previous
// hook.
using Hook = std::function<void(const Message&)>;
Hook SetMessageHook(Hook next);

} // namespace Dialogs
