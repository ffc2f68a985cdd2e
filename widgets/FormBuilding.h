#pragma once

// Small pieces both windows are built from.

#include <QFont>
#include <QFrame>
#include <QPalette>

inline QFont Tahoma(int points, bool bold = false) {
    QFont font(QStringLiteral("Tahoma"), points);
    font.setBold(bold);
    return font;
}

// A named panel at a fixed place; white ones paint their own background.
inline QFrame* MakePanel(QWidget* parent, const QString& name, const QRect& geometry, bool white = false) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setGeometry(geometry);
    if (white) {
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, Qt::white);
        panel->setPalette(palette);
    }
    return panel;
}
