#pragma once

#include <QProgressBar>

// A progress bar whose colour tells its state: normal green, error red, paused yellow.
class StateProgressBar : public QProgressBar {
    Q_OBJECT
public:
    enum class State { Normal, Error, Paused };

    StateProgressBar(QWidget* parent, const QString& objectName, const QRect& geometry, int maximum);

    State state() const { return state_; }
    void setState(State state);

private:
    State state_ = State::Normal;
};
