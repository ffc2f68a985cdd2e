#include "HistoryFixtures.h"
#include "common/LanguageTable.h"
#include "history/HistoryDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

// The bad files a history may meet: each is taken care of without losing a byte of what was there, and a
// run that cannot be recorded is said to be so.
enum class BadFile {
    Truncated,
    RandomBytes,
    Link,
    Fifo,
    Folder,
    NewerVersion,
    Locked,
    ReadOnlyFolder,
    FullDisk
};
Q_DECLARE_METATYPE(BadFile)
Q_DECLARE_METATYPE(HistoryProblem)

class TestHistoryBadFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { CurrentLanguage = QStringLiteral("English"); }
    void aBadHistoryLosesNothingAndSaysSo_data();
    void aBadHistoryLosesNothingAndSaysSo();
    void theOperatorIsToldOnce();
    void aHotJournalIsKeptWithItsFile();
};

namespace {

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A history holding one run, made in folder.
QUuid MakeHistory(const QString& folder) {
    HistoryDatabase history(folder);
    history.open();
    const StoredRun run = SampleRun();
    history.recordRun(run);
    return run.runId;
}

bool Sh(const QString& command) {
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}) == 0;
}

// A small file system of its own, so that a full disk or a read-only folder can be made for real; root only.
class Tmpfs {
public:
    bool mount(const QString& path, const QString& size) {
#ifdef Q_OS_WIN
        Q_UNUSED(path);
        Q_UNUSED(size);
        return false;
#else
        if (::geteuid() != 0) return false;
        path_ = path;
        mounted_ = Sh(QStringLiteral("mount -t tmpfs -o size=%1 kpw-history '%2'").arg(size, path));
        return mounted_;
#endif
    }
    bool readOnly() {
        return Sh(QStringLiteral("mount -o remount,ro '%1'").arg(path_));
    }
    ~Tmpfs() {
        if (mounted_) Sh(QStringLiteral("umount '%1'").arg(path_));
    }
    Tmpfs() = default;
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

private:
    QString path_;
    bool mounted_ = false;
};

} // namespace

void TestHistoryBadFiles::aBadHistoryLosesNothingAndSaysSo_data() {
    QTest::addColumn<BadFile>("bad");
    QTest::addColumn<HistoryProblem>("problem");
    QTest::addColumn<bool>("recorded"); // a new run is recorded after the open
    // What the operator reads of the cause, whether at the opening or when a run is not recorded.
    QTest::addColumn<QString>("cause");
    const QString damaged = QStringLiteral("the file is damaged");
    const QString notPlain = QStringLiteral("it is not a plain file");
    QTest::addRow("truncated") << BadFile::Truncated << HistoryProblem::MovedAside << true << damaged;
    QTest::addRow("random bytes") << BadFile::RandomBytes << HistoryProblem::MovedAside << true << damaged;
    QTest::addRow("a link") << BadFile::Link << HistoryProblem::MovedAside << true << notPlain;
    QTest::addRow("a FIFO") << BadFile::Fifo << HistoryProblem::MovedAside << true << notPlain;
    QTest::addRow("a folder") << BadFile::Folder << HistoryProblem::MovedAside << true << notPlain;
    QTest::addRow("a newer version") << BadFile::NewerVersion << HistoryProblem::NewerVersion << false
                                     << QStringLiteral("it was made by a newer version of the program");
    QTest::addRow("locked by another console")
        << BadFile::Locked << HistoryProblem::Unavailable << false
        << QStringLiteral("another console is writing to it; try again in a moment");
    QTest::addRow("read-only folder") << BadFile::ReadOnlyFolder << HistoryProblem::None << false
                                      << QStringLiteral("its folder or its files cannot be written");
    QTest::addRow("full disk") << BadFile::FullDisk << HistoryProblem::None << false
                               << QStringLiteral("the disk is full");
}

void TestHistoryBadFiles::aBadHistoryLosesNothingAndSaysSo() {
    QFETCH(BadFile, bad);
    QFETCH(HistoryProblem, problem);
    QFETCH(bool, recorded);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(HistoryDatabase::FileName());
    Tmpfs tmpfs;
    QUuid oldRun;
    QByteArray before; // what must survive, wherever it ends up
    HistoryDatabase locker(folder, 100);
    QSqlQuery lock;

    switch (bad) {
    case BadFile::Truncated:
        oldRun = MakeHistory(folder);
        before = Bytes(path).left(3000);
        QVERIFY(Write(path, before));
        break;
    case BadFile::RandomBytes:
        before.resize(8192);
        for (char& c : before)
            c = char(QRandomGenerator::global()->bounded(256));
        QVERIFY(Write(path, before));
        break;
    case BadFile::Link:
    case BadFile::Fifo:
#ifdef Q_OS_WIN
        QSKIP("links and FIFOs in a file's place are a Linux matter here");
#else
        if (bad == BadFile::Link) {
            const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
            QDir().mkpath(elsewhere);
            MakeHistory(elsewhere);
            before = Bytes(QDir(elsewhere).filePath(HistoryDatabase::FileName()));
            QVERIFY(QFile::link(QDir(elsewhere).filePath(HistoryDatabase::FileName()), path));
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
#endif
        break;
    case BadFile::Folder:
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        break;
    case BadFile::NewerVersion: {
        oldRun = MakeHistory(folder);
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery bump(raw);
            QVERIFY(bump.exec(QStringLiteral("PRAGMA user_version = 99")));
            raw.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        before = Bytes(path);
        break;
    }
    case BadFile::Locked:
        oldRun = MakeHistory(folder);
        before = Bytes(path);
        QCOMPARE(locker.open().problem, HistoryProblem::None);
        lock = QSqlQuery(locker.database());
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        break;
    case BadFile::ReadOnlyFolder:
    case BadFile::FullDisk:
#ifndef Q_OS_WIN
        if (::geteuid() != 0 && bad == BadFile::ReadOnlyFolder) {
            oldRun = MakeHistory(folder);
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        } else
#endif
        {
            if (!tmpfs.mount(folder, QStringLiteral("400k")))
                QSKIP("a file system of its own needs root on Linux (mount -t tmpfs)");
            oldRun = MakeHistory(folder);
            if (bad == BadFile::ReadOnlyFolder) {
                QVERIFY(tmpfs.readOnly());
            } else {
                // Fill what is left, so that the next write finds the disk full.
                Sh(QStringLiteral("dd if=/dev/zero of='%1/filler' bs=4k 2>/dev/null").arg(folder));
            }
        }
        before = Bytes(path);
        break;
    }

    HistoryDatabase history(folder, 100);
    const HistoryOpenResult opened = history.open();
    QCOMPARE(opened.problem, problem);
    const QString message = HistoryOpenMessage(opened, path);
    QCOMPARE(message.isEmpty(), problem == HistoryProblem::None);
    // The operator's words, never the engine's.
    if (problem == HistoryProblem::MovedAside || problem == HistoryProblem::Unavailable) {
        QVERIFY2(message.contains(cause), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("Unable to")), qPrintable(message));
    }
    if (problem == HistoryProblem::MovedAside) {
        QVERIFY2(message.contains(QDir::toNativeSeparators(opened.movedTo)), qPrintable(message));
        QVERIFY(!opened.movedTo.isEmpty());
        // The old file is all there under its new name, link or FIFO or folder as it was.
        const QFileInfo aside(opened.movedTo);
        if (bad == BadFile::Link) {
            QVERIFY(aside.isSymLink());
            QCOMPARE(Bytes(aside.symLinkTarget()), before);
        } else if (bad == BadFile::Folder) {
            QVERIFY(QFileInfo(opened.movedTo + QStringLiteral("/inside")).isDir());
        } else if (bad != BadFile::Fifo) {
            QCOMPARE(Bytes(opened.movedTo), before);
        }
        QVERIFY(QFileInfo(path).isFile());
    }

    StoredRun run = SampleRun();
    run.picturesPng[0] = QByteArray(qsizetype(256) * 1024, 'p'); // more than a full disk has room for
    const bool stored = history.recordRun(run);
    QCOMPARE(stored, recorded);
    if (!stored) {
        QVERIFY(!history.lastError().isEmpty());
        const QString notRecorded = HistoryNotRecordedMessage(history.lastError());
        QVERIFY2(notRecorded.contains(cause),
                 qPrintable(notRecorded + QStringLiteral(" / ") + history.lastError()));
        // Nothing of the old history went, and it still reads.
        QCOMPARE(Bytes(path), before);
        if (!oldRun.isNull() && bad != BadFile::Locked) QVERIFY(history.run(oldRun));
    } else {
        QVERIFY(history.run(run.runId));
    }

    if (bad == BadFile::Locked) {
        // Once the other console lets go, the next run is recorded, and nothing was moved aside.
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
        lock.finish();
        run.runId = QUuid::createUuid();
        QVERIFY2(history.recordRun(run), qPrintable(history.lastError()));
        QVERIFY(history.run(oldRun));
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*unusable*")}, QDir::Files).size(), 0);
    }
    if (bad == BadFile::FullDisk) QVERIFY(QFile::remove(folder + QStringLiteral("/filler")));
#ifndef Q_OS_WIN
    if (bad == BadFile::ReadOnlyFolder && ::geteuid() != 0)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
}

void TestHistoryBadFiles::theOperatorIsToldOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath(HistoryDatabase::FileName());
    QVERIFY(Write(path, QByteArray(4096, 'x')));
    HistoryDatabase history(dir.path());
    QCOMPARE(history.open().problem, HistoryProblem::MovedAside);
    // The new history is sound: the next start finds nothing wrong.
    QVERIFY(history.recordRun(SampleRun()));
    HistoryDatabase next(dir.path());
    QCOMPARE(next.open().problem, HistoryProblem::None);
    QCOMPARE(HistoryOpenMessage(next.openResult(), path), QString());
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("history.sqlite.unusable-*")}, QDir::Files).size(),
             1);
}

void TestHistoryBadFiles::aHotJournalIsKeptWithItsFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(HistoryDatabase::FileName());
    QVERIFY(Write(path, QByteArray(4096, 'x')));
    QVERIFY(Write(path + QStringLiteral("-journal"), QByteArray(512, 'j')));
    HistoryDatabase history(dir.path());
    const HistoryOpenResult opened = history.open();
    QCOMPARE(opened.problem, HistoryProblem::MovedAside);
    QCOMPARE(Bytes(opened.movedTo + QStringLiteral("-journal")), QByteArray(512, 'j'));
    QVERIFY(history.recordRun(SampleRun()));
}

QTEST_GUILESS_MAIN(TestHistoryBadFiles)
#include "tst_history_bad_files.moc"
