#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One console per workstation: a lock file in the data folder, held for the life of the process. A lock left
// behind by a console that crashed (its process is gone) does not count.
class ConsoleLock {
public:
    ConsoleLock();
    ~ConsoleLock();
    ConsoleLock(const ConsoleLock&) = delete;
    ConsoleLock& operator=(const ConsoleLock&) = delete;

    // False when another console holds the lock; the operator has then been told so, in the session's
    // language. Without a data folder there is nothing to lock and the console may start.
    bool claim(const QString& dataFolder);

    static QString fileName();

private:
    std::unique_ptr<QLockFile> lock_;
};
