#include "widgets/KPW_Dialogs.h"

#include "widgets/ProgramLooks.h"

#include <QMessageBox>
#include <QScreen>
#include <QTextBoundaryFinder>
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

// A box wraps its text between words only, so a word wider than the box (a long path, a fault string
// without a blank) would run past its right edge. Such a word may break after any of its characters: an
// invisible zero-width space stands between them.
constexpr qsizetype LongWordCharacters = 40;
QString WithBreakableLongWords(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    qsizetype wordStart = 0;
    const auto flushWord = [&](qsizetype end) {
        const QStringView word = QStringView(text).mid(wordStart, end - wordStart);
        if (word.size() <= LongWordCharacters) {
            out += word;
            return;
        }
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word.toString());
        qsizetype from = 0;
        for (qsizetype to = characters.toNextBoundary(); to > 0; to = characters.toNextBoundary()) {
            if (from > 0) out += QChar(0x200B);
            out += word.mid(from, to - from);
            from = to;
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isSpace()) continue;
        flushWord(i);
        out += text[i];
        wordStart = i + 1;
    }
    flushWord(text.size());
    return out;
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
    ShowMessage(parent, fullText, kind, QString());
}

void ShowMessage(QWidget* parent, const QString& fullText, Kind kind, const QString& fullDetails) {
    const QString text = Shortened(fullText);
    // A service's reasons can be megabytes long; the details show a good page of them.
    constexpr qsizetype MaxDetails = qsizetype{8} * MaxCharacters;
    const QString details =
        fullDetails.size() <= MaxDetails ? fullDetails : fullDetails.left(MaxDetails) + u'\u2026';
    if (CurrentHook()) {
        CurrentHook()(Message{kind, text, details});
        return;
    }
    QMessageBox box(parent);
    box.setWindowTitle(ProgramCaption());
    box.setTextFormat(Qt::PlainText);
    box.setText(WithBreakableLongWords(text));
    if (!details.isEmpty()) box.setDetailedText(details);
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
