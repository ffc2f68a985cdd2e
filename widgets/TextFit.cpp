#include "widgets/TextFit.h"

#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

// The width at which the style leaves room for the whole text, with a pixel of air on either side for
// anti-aliased edges.
int WidthForText(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return button->fontMetrics().horizontalAdvance(button->text()) + (button->width() - room.width()) + 2;
}

} // namespace

void FitButtonPair(QPushButton* left, QPushButton* right, int designedWidth) {
    const int gap = right->x() - (left->x() + left->width());
    const int centre = left->x() + (left->width() + gap + right->width()) / 2;
    const int width = std::max({designedWidth, WidthForText(left), WidthForText(right)});
    left->setGeometry(centre - gap / 2 - width, left->y(), width, left->height());
    right->setGeometry(centre - gap / 2 + gap, right->y(), width, right->height());
}
