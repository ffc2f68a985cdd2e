/*
 * Ties a caption label to an edit field: the constructor places it, and each later move of the
 * field places it again.
 */
#include "widgets/LabeledEdit.h"

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int LabelSpacing = 3;
}

LabeledEdit::LabeledEdit(QWidget* parent, const QString& objectName, const QRect& geometry)
    : QLineEdit(parent)
    , label_(new QLabel(parent)) {
    setObjectName(objectName);
    label_->setObjectName(objectName + u"Label"_s);
    label_->setBuddy(this);
    setGeometry(geometry);
    placeLabel();
}

void LabeledEdit::moveEvent(QMoveEvent* event) {
    QLineEdit::moveEvent(event);
    placeLabel();
}

void LabeledEdit::placeLabel() {
    const int h = label_->fontMetrics().height();
    // A field at y 50 with a 13 pixel high label puts the label's top at 34.
    label_->setGeometry(x(), y() - h - LabelSpacing, width(), h);
}
