// A console's lock held in a process of its own, as a running console holds it, so that a test can ask for it
// from another process and kill its holder: lock_holder <data folder>. Prints "held" once it holds the lock,
// then waits until its standard input closes.
#include "app/ConsoleLock.h"
#include "widgets/KPW_Dialogs.h"

#include <QCoreApplication>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    Dialogs::SetMessageHook(
        [](const Dialogs::Message& m) { std::cout << m.text.toStdString() << std::endl; });
    ConsoleLock lock;
    if (!lock.claim(QString::fromLocal8Bit(argv[1]))) return 1;
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
