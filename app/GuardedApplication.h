#pragma once

#include <QApplication>

// An exception that escapes an event handler is shown to the operator and the event loop goes on.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the text of an exception in an error box (an unknown exception with an empty text).
void ShowException(const std::exception_ptr& error);
