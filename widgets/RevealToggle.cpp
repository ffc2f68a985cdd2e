/*
 * Adds a checkable eye action to a line edit and lets its checked state drive the echo mode. The
 * icon depends on two things, whether the action is checked and whether its button has the focus,
 * so both the toggled signal and the focus filter redraw it through the same repaint.
 */
#include "widgets/RevealToggle.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace {

// An open eye, struck through when the text is shown (pressing it then hides the text again).
QPixmap EyePixmap(int size, bool struck, const QColor& colour) {
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // All measures are fractions of the size, so each size gives the same drawing; at 16 pixels
    // the pen is about 1.3 wide.
    QPen pen(colour, s / 12.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    QPainterPath lids;
    lids.moveTo(s * 0.08, s * 0.5);
    lids.quadTo(s * 0.5, s * 0.08, s * 0.92, s * 0.5);
    lids.quadTo(s * 0.5, s * 0.92, s * 0.08, s * 0.5);
    painter.drawPath(lids);
    // Set only after the lids are drawn, so that they stay an outline and just the pupil is
    // filled.
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.14, s * 0.14);
    if (struck) painter.drawLine(QPointF(s * 0.18, s * 0.85), QPointF(s * 0.82, s * 0.15));
    return pixmap;
}

QIcon EyeIcon(bool struck, const QColor& colour) {
    QIcon icon;
    for (int size : {16, 32})
        icon.addPixmap(EyePixmap(size, struck, colour));
    return icon;
}

// The eye takes the keyboard focus after its field (Tab; Space presses it) and is drawn in the highlight
// colour while it has it, since the button inside a field draws no focus frame of its own.
class EyeFocus : public QObject {
public:
    EyeFocus(QToolButton* button, QAction* action, const QColor& colour)
        : QObject(button)
        , action_(action)
        , colour_(colour) {}

    // Reads both the focus and the checked state afresh, so it is right whichever of the two has
    // changed.
    void repaint(const QWidget* button) const {
        const QColor colour = button->hasFocus() ? button->palette().color(QPalette::Highlight) : colour_;
        action_->setIcon(EyeIcon(action_->isChecked(), colour));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            repaint(static_cast<QWidget*>(watched));
        // The event is only observed; the button must still get it to handle its focus.
        return false;
    }

private:
    QAction* action_;
    QColor colour_;
};

} // namespace

QAction* AddRevealToggle(QLineEdit* field, const QString& objectName) {
    const QColor colour = field->palette().color(QPalette::Text);
    auto* action = field->addAction(EyeIcon(false, colour), QLineEdit::TrailingPosition);
    action->setObjectName(objectName);
    action->setCheckable(true);
    QToolButton* button = nullptr;
    // The line edit makes the action's button itself and does not return it, so it is found among
    // the children by its default action. Without one the toggle still works, but the icon does
    // not follow the focus.
    for (auto* candidate : field->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (candidate->defaultAction() == action) button = candidate;
    EyeFocus* focus = nullptr;
    if (button) {
        button->setObjectName(objectName + QStringLiteral("Button"));
        button->setFocusPolicy(Qt::TabFocus);
        focus = new EyeFocus(button, action, colour);
        button->installEventFilter(focus);
    }
    // With the field as context, the connection ends when the field is destroyed.
    QObject::connect(action, &QAction::toggled, field, [field, action, colour, button, focus](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        if (focus)
            focus->repaint(button);
        else
            action->setIcon(EyeIcon(shown, colour));
    });
    // The action starts unchecked and has sent no signal yet, so the mask is set here to match it.
    field->setEchoMode(QLineEdit::Password);
    return action;
}
