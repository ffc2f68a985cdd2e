#include "widgets/KPW_Dialogs.h"

#include "widgets/ProgramLooks.h"
#include "widgets/ScreenRoom.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>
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
// without a blank) would run past its right edge. Such a word may break where an invisible zero-width space
// stands: a path after its separators ("…/Outbox/", "Set aside/"), so that its names stay whole; any other
// word, or a name of a path that is itself too long, after any of its characters.
constexpr qsizetype LongWordCharacters = 40;

void AppendBrokenAnywhere(QString& out, QStringView word) {
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word.toString());
    qsizetype from = 0;
    for (qsizetype to = characters.toNextBoundary(); to > 0; to = characters.toNextBoundary()) {
        if (from > 0) out += QChar(0x200B);
        out += word.mid(from, to - from);
        from = to;
    }
}

void AppendBrokenAtSeparators(QString& out, QStringView word) {
    qsizetype from = 0;
    while (from < word.size()) {
        qsizetype end = from;
        while (end < word.size() && word[end] != u'/' && word[end] != u'\\')
            ++end;
        if (end < word.size()) ++end; // the separator ends its name
        if (from > 0) out += QChar(0x200B);
        const QStringView name = word.mid(from, end - from);
        if (name.size() <= LongWordCharacters)
            out += name;
        else
            AppendBrokenAnywhere(out, name);
        from = end;
    }
}

QString WithBreakableLongWords(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    qsizetype wordStart = 0;
    const auto flushWord = [&](qsizetype end) {
        const QStringView word = QStringView(text).mid(wordStart, end - wordStart);
        if (word.size() <= LongWordCharacters)
            out += word;
        else if (word.contains(u'/') || word.contains(u'\\'))
            AppendBrokenAtSeparators(out, word);
        else
            AppendBrokenAnywhere(out, word);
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
// A window manager draws a box's title in a font of its own, often larger and bold, beside its buttons, and
// shortens a title the box is too narrow for; Qt's own allowance for the title is smaller. The box is made
// as wide as such a title bar needs for the caption, as far as the screen allows.
constexpr int TitleBarButtonsWidth = 150;
int TitleBarWidth(const QString& title) {
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    return QFontMetrics(font).horizontalAdvance(title) + TitleBarButtonsWidth;
}

void WidenForTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    const int width = qMin(TitleBarWidth(box.windowTitle()), RoomOnScreen(&box).width());
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

void Show(QWidget* parent, const QString& text, Kind kind, const QString& fullDetails) {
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
    WidenForTitle(box); // last: a new icon lays the box out anew
    box.exec();
}

} // namespace

Hook SetMessageHook(Hook next) {
    Hook previous = std::move(CurrentHook());
    CurrentHook() = std::move(next);
    return previous;
}

void CentreOnScreen(QWidget* window) {
    // Placed by its own area, as the window manager frames it; one larger than the room keeps its title bar
    // on the screen.
    const QRect room = RoomOnScreen(window);
    QRect placed = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(), room);
    placed.moveTopLeft(QPoint(qMax(placed.left(), room.left()), qMax(placed.top(), room.top())));
    window->setGeometry(placed);
}

void ShowMessage(QWidget* parent, const QString& fullText, Kind kind) {
    ShowMessage(parent, fullText, kind, QString());
}

void ShowMessages(QWidget* parent, const QStringList& texts, Kind kind, const QString& details) {
    QStringList shown;
    for (const QString& text : texts.mid(0, MaxParagraphs))
        shown << Shortened(text);
    if (texts.size() > MaxParagraphs) shown << QString(QChar(0x2026));
    Show(parent, shown.join(u"\n\n"), kind, details);
}

void ShowMessage(QWidget* parent, const QString& fullText, Kind kind, const QString& fullDetails) {
    Show(parent, Shortened(fullText), kind, fullDetails);
}

} // namespace Dialogs
