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
    // Windows' GDI font engine hands out the regular face for some bold sizes (9 points among them) once
    // an item view has drawn; the DirectWrite engine, which Qt uses for text without hinting, draws bold.
    if (bold) font.setHintingPreference(QFont::PreferNoHinting);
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
