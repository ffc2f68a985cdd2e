#include "widgets/RevealToggle.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// An open eye, struck through when the text is shown (pressing it then hides the text again).
QPixmap EyePixmap(int size, bool struck, const QColor& colour) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QPen pen(colour, s / 12.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    QPainterPath lids;
    lids.moveTo(s * 0.08, s * 0.5);
    lids.quadTo(s * 0.5, s * 0.08, s * 0.92, s * 0.5);
    lids.quadTo(s * 0.5, s * 0.92, s * 0.08, s * 0.5);
    painter.drawPath(lids);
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

} // namespace

QAction* AddRevealToggle(QLineEdit* field, const QString& objectName) {
    const QColor colour = field->palette().color(QPalette::Text);
    auto* action = field->addAction(EyeIcon(false, colour), QLineEdit::TrailingPosition);
    action->setObjectName(objectName);
    action->setCheckable(true);
    QObject::connect(action, &QAction::toggled, field, [field, action, colour](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        action->setIcon(EyeIcon(shown, colour));
    });
    field->setEchoMode(QLineEdit::Password);
    return action;
}
