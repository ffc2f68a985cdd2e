#include "widgets/KPW_Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

namespace Dialogs {

namespace {
Hook& CurrentHook() {
    static Hook current;
    return current;
}

QString Shortened(const QString& text) {
    qsizetype end = text.size();
    qsizetype newline = -1;
    for (int line = 0; line < MaxLines; ++line) {
        newline = text.indexOf(u'\n', newline + 1);
        if (newline < 0) break;
    }
    if (newline >= 0) end = newline;
    if (end == text.size() && end <= MaxCharacters) return text;
    end = qMin<qsizetype>(end, MaxCharacters - 1);         // room for the ellipsis
    if (end > 0 && text[end - 1].isHighSurrogate()) --end; // never half a character
    return text.first(end) + QChar(0x2026);
}
} // namespace

Hook SetMessageHook(Hook next) {
    Hook previous = std::move(CurrentHook());
    CurrentHook() = std::move(next);
    return previous;
}

void CentreOnScreen(QWidget* window) {
    if (const QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void ShowMessage(QWidget* parent, const QString& fullText, Kind kind) {
    const QString text = Shortened(fullText);
    if (CurrentHook()) {
        CurrentHook()(Message{kind, text});
        return;
    }
    QMessageBox box(parent);
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setTextFormat(Qt::PlainText);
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
