#pragma once

#include <QImage>
#include <QWidget>

// The scan picture: shown stretched with its proportions kept and centred in the control.
class ScanImage : public QWidget {
    Q_OBJECT
public:
    ScanImage(QWidget* parent, const QString& objectName, const QRect& geometry);

    const QImage& picture() const { return picture_; }
    void setPicture(QImage picture);
    // A fresh black 8-bit picture of the control's size.
    void resetToBlack();
    // Paints the current picture black over the control's size.
    void fillBlack();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};
