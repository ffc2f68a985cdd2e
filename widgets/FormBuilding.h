#pragma once

// Small pieces both windows are built from.

#include <QFont>
#include <QFrame>
#include <QPalette>
#include <QPushButton>

#include <optional>

inline QFont Tahoma(int points, bool bold = false) {
    QFont font(QStringLiteral("Tahoma"), points);
    font.setBold(bold);
#if defined(Q_OS_WIN)
    // Text without hinting is drawn by the DirectWrite engine. Windows' GDI engine hands out the regular face
    // for some bold sizes (9 points among them) once an item view has drawn, and under Wine it draws the
    // stand-in font's capital I and exclamation mark at 8 points without ink.
    font.setHintingPreference(QFont::PreferNoHinting);
#endif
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

// A named push button at a fixed place. Enter presses none of them: neither window has a default button.
inline QPushButton* MakeButton(QWidget* parent, const QString& name, const QRect& geometry,
                               const std::optional<QFont>& font = std::nullopt) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    if (font) button->setFont(*font);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}
