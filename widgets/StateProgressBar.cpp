/*
 * Shows a progress value from zero to a given maximum, without text, in a colour chosen by the
 * state.
 */
#include "widgets/StateProgressBar.h"

using namespace Qt::Literals::StringLiterals;

StateProgressBar::StateProgressBar(QWidget* parent, const QString& objectName, const QRect& geometry,
                                   int maximum)
    : QProgressBar(parent) {
    setObjectName(objectName);
    setGeometry(geometry);
    setRange(0, maximum);
    setValue(0);
    setTextVisible(false);
    // The state is Normal already; the call is needed to apply the style sheet.
    setState(State::Normal);
}

// Changes the look only: value and range stay as they are.
void StateProgressBar::setState(State state) {
    state_ = state;
    const char* colour = state == State::Normal ? "#06b025" : state == State::Error ? "#da2626" : "#d8c800";
    setStyleSheet(u"QProgressBar { border: 1px solid #bcbcbc; background: #e6e6e6; }"
                  "QProgressBar::chunk { background: %1; }"_s.arg(QLatin1StringView(colour)));
}
