#pragma once

#include <QLabel>
#include <QLineEdit>

// An edit field with its caption label just above it; the label is a sibling in the same parent so that
// enabling or disabling the parent's direct children treats both alike.
class LabeledEdit : public QLineEdit {
    Q_OBJECT
public:
    LabeledEdit(QWidget* parent, const QString& objectName, const QRect& geometry);

    QLabel* editLabel() const { return label_; }

protected:
    void moveEvent(QMoveEvent* event) override;

private:
    void placeLabel();

    QLabel* label_;
};
