#pragma once

class QAction;
class QLineEdit;
class QString;

// An eye inside a masked field: pressing it shows what was typed in clear, pressing it again masks it.
// The action is checked while the text is shown; its tool tip is the caller's, in the session's language.
// The eye's button (objectName: the action's followed by "Button") comes after the field in the Tab order,
// and Space presses it.
QAction* AddRevealToggle(QLineEdit* field, const QString& objectName);
