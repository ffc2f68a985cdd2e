#include "app/ConsoleLock.h"
#include "common/LanguageTable.h"
#include "session/ConsoleSession.h"
#include "widgets/KPW_Dialogs.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The pid of a process that has ended: what a crashed console leaves in its lock file.
qint64 PidOfEndedProcess() {
    QProcess process;
#if defined(Q_OS_WIN)
    process.start(u"cmd.exe"_s, {u"/c"_s, u"exit"_s});
#else
    process.start(u"true"_s, {});
#endif
    if (!process.waitForStarted()) return 0;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

void WriteSettings(const QString& folder, const QString& language) {
    if (language.isEmpty()) return;
    QFile ini(QDir(folder).filePath(u"KPW.INI"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[SETTINGS]\nLANGUAGE=" + language.toUtf8() + "\n");
}

} // namespace

class TestConsoleLock : public QObject {
    Q_OBJECT
private slots:
    void init() {
        messages_.clear();
        Dialogs::SetMessageHook([this](const Dialogs::Message& m) { messages_.append(m); });
    }
    void cleanup() { Dialogs::SetMessageHook({}); }

    void oneConsolePerWorkstation_data();
    void oneConsolePerWorkstation();
    void lockGoesWithTheConsole();
    void liveConsoleKeepsItsLockUntilItsProcessEnds();
    void withoutDataFolderTheConsoleStarts();

private:
    QList<Dialogs::Message> messages_;
};

void TestConsoleLock::oneConsolePerWorkstation_data() {
    // none; running (a live console of this process holds it); crashed (its pid is gone); reused (its pid
    // is alive, but that process started after the lock was written, as Wine reuses a killed one's number)
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("message");
    QTest::addRow("first console") << u"none"_s << QString() << true << QString();
    // What to do when no console window is open: the lock is held by a process that still runs.
    QTest::addRow("second console, English")
        << u"running"_s << QString() << false
        << u"Tessaron Online Calibration is already running on this workstation (process @PID@). If no "
           u"console window is open, it is still ending: end the process @PID@ in the Task Manager, or "
           u"restart "
           u"the workstation, and start again."_s;
    QTest::addRow("second console, French")
        << u"running"_s << u"French"_s << false
        << u"Tessaron calibration en ligne est déjà ouvert sur ce poste de travail (processus @PID@). Si "
           u"aucune fenêtre de la console n'est ouverte, il est encore en train de se fermer : terminez le "
           u"processus @PID@ dans le Gestionnaire des tâches, ou redémarrez le poste de travail, puis "
           u"relancez le programme."_s;
    QTest::addRow("lock of a crashed console") << u"crashed"_s << u"French"_s << true << QString();
    QTest::addRow("its pid alive, started after the lock was written")
        << u"reused"_s << QString() << true << QString();
    // Documents shared by two workstations: the lock names the other one, and what to do.
    QTest::addRow("held by another workstation, English")
        << u"elsewhere"_s << QString() << false
        << u"Tessaron Online Calibration is already running on the workstation RECEPTION-PC (process 4242), "
           u"which shares this Documents folder. Close it there first. If no console runs there any more, "
           u"delete the file @LOCK@ and start again."_s;
    QTest::addRow("held by another workstation, French")
        << u"elsewhere"_s << u"French"_s << false
        << u"Tessaron calibration en ligne est déjà ouvert sur le poste de travail RECEPTION-PC (processus "
           u"4242), qui partage ce dossier Documents. Fermez-le d'abord sur ce poste. Si aucune console n'y "
           u"est "
           u"plus ouverte, supprimez le fichier @LOCK@ et relancez le programme."_s;
}

void TestConsoleLock::oneConsolePerWorkstation() {
    QFETCH(QString, before);
    QFETCH(QString, language);
    QFETCH(bool, starts);
    QFETCH(QString, message);
    QTemporaryDir folder;
    WriteSettings(folder.path(), language);
    const QString lockPath = QDir(folder.path()).filePath(ConsoleLock::fileName());
    ConsoleLock first;
    if (before == u"running"_s) QVERIFY(first.claim(folder.path()));
    if (before == u"crashed"_s || before == u"reused"_s) {
        // A reused pid: this very process, alive, with the program's name, on this host; only the lock
        // was written before it started.
        const qint64 pid = before == u"crashed"_s ? PidOfEndedProcess() : QCoreApplication::applicationPid();
        QVERIFY(pid > 0);
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n' +
                   QSysInfo::machineHostName().toUtf8() + '\n');
        if (before == u"reused"_s)
            QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                     QFileDevice::FileModificationTime));
        lock.close();
        // Written long ago would count as stale by age alone; the crashed one's is fresh.
        if (before == u"crashed"_s)
            QVERIFY(QFileInfo(lockPath).lastModified().secsTo(QDateTime::currentDateTime()) < 60);
    }
    if (before == u"elsewhere"_s) {
        // Its process number means nothing here: only that workstation can tell whether it still runs.
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("4242\n" + QCoreApplication::applicationName().toUtf8() + "\nRECEPTION-PC\n");
        lock.close();
    }
    message.replace(u"@LOCK@"_s, QDir::toNativeSeparators(lockPath));
    message.replace(u"@PID@"_s, QString::number(QCoreApplication::applicationPid()));
    CurrentLanguage.clear();
    const ConsoleSession session(folder.path()); // the language of the folder's settings file

    ConsoleLock second;
    QCOMPARE(second.claim(folder.path()), starts);
    if (starts) {
        QVERIFY(messages_.isEmpty());
        qint64 pid = 0;
        QString host, app;
        QVERIFY(QLockFile(lockPath).getLockInfo(&pid, &host, &app));
        QCOMPARE(pid, QCoreApplication::applicationPid()); // the lock is ours now
    } else {
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(messages_.first().text, message);
        QCOMPARE(messages_.first().kind, Dialogs::Kind::Warning);
    }
}

void TestConsoleLock::lockGoesWithTheConsole() {
    QTemporaryDir folder;
    {
        ConsoleLock console;
        QVERIFY(console.claim(folder.path()));
        QVERIFY(QFile::exists(QDir(folder.path()).filePath(ConsoleLock::fileName())));
    }
    // A console that ended normally leaves nothing behind; the next one starts.
    QVERIFY(!QFile::exists(QDir(folder.path()).filePath(ConsoleLock::fileName())));
    ConsoleLock next;
    QVERIFY(next.claim(folder.path()));
    QVERIFY(messages_.isEmpty());
}

void TestConsoleLock::liveConsoleKeepsItsLockUntilItsProcessEnds() {
    CurrentLanguage = u"English"_s;
    QTemporaryDir folder;
    QProcess console;
    console.start(QStringLiteral(KPW_LOCK_HOLDER), {QDir::toNativeSeparators(folder.path())});
    QVERIFY(console.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return console.canReadLine() || console.state() == QProcess::NotRunning; },
                            20000));
    QCOMPARE(console.readLine().trimmed(), QByteArray("held"));

    // Another process's live console: its lock stays, and the message names that process.
    {
        ConsoleLock second;
        QVERIFY(!second.claim(folder.path()));
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_.first().text.contains(u"(process %1)"_s.arg(console.processId())),
                 qPrintable(messages_.first().text));
    }
    // Killed (nothing of it runs at exit): the system lets its lock go, and the next console takes it.
    console.kill();
    QVERIFY(console.waitForFinished());
    ConsoleLock next;
    QVERIFY(next.claim(folder.path()));
    QCOMPARE(messages_.size(), 1);
    qint64 pid = 0;
    QString host, app;
    QVERIFY(QLockFile(QDir(folder.path()).filePath(ConsoleLock::fileName())).getLockInfo(&pid, &host, &app));
    QCOMPARE(pid, QCoreApplication::applicationPid());
}

void TestConsoleLock::withoutDataFolderTheConsoleStarts() {
    ConsoleLock console;
    QVERIFY(console.claim(QString()));
    QVERIFY(messages_.isEmpty());
}

QTEST_MAIN(TestConsoleLock)
#include "tst_console_lock.moc"
