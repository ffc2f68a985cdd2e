#include "app/MessageLog.h"
#include "app/StartRefusal.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList passedOn;
QtMessageHandler testLibraryHandler = nullptr;

// Stands for Qt's own handler (the debugger, the terminal): what reaches it, then on to the test log.
void Capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    passedOn.append(message);
    if (testLibraryHandler) testLibraryHandler(type, context, message);
}

Q_LOGGING_CATEGORY(lcPlatform, "kpw.test.platform")

// The log's text; its lines end as the system's text files do.
QByteArray LogOf(const QTemporaryDir& folder) {
    QFile file(folder.filePath(MessageLog::FileName.toString()));
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? file.readAll() : QByteArray();
}

} // namespace

class TestMessageLog : public QObject {
    Q_OBJECT

private slots:
    void init() {
        passedOn.clear();
        testLibraryHandler = qInstallMessageHandler(Capture);
        MessageLog::Install();
    }
    void cleanup() {
        MessageLog::Uninstall();
        qInstallMessageHandler(testLibraryHandler);
    }

    // The start-up messages (Qt's platform warnings come before the data folder is known) are not lost.
    void messagesBeforeTheFileOpensAreWrittenToIt() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        qCWarning(lcPlatform, "early warning");
        QVERIFY(MessageLog::OpenIn(folder.path()));
        qInfo("later note");
        const QByteArray log = LogOf(folder);
        const qsizetype early = log.indexOf("warning kpw.test.platform: early warning\n");
        const qsizetype later = log.indexOf("info: later note\n");
        QVERIFY2(early >= 0 && later > early, log.constData());
        // Each line starts with its UTC time.
        static const QRegularExpression utcTime(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "_s);
        QVERIFY2(utcTime.match(QString::fromUtf8(log)).hasMatch(), log.constData());
        QCOMPARE(passedOn, QStringList({u"early warning"_s, u"later note"_s}));
    }

    void aLogOfAnEarlierRunIsKeptAndAppendedTo() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile earlier(folder.filePath(MessageLog::FileName.toString()));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier run\n");
        earlier.close();
        QVERIFY(MessageLog::OpenIn(folder.path()));
        qWarning("this run");
        const QByteArray log = LogOf(folder);
        QVERIFY2(log.startsWith("the earlier run\n") && log.contains("warning: this run\n"), log.constData());
    }

    void aLogPastTheLimitIsMovedAside() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(MessageLog::FileName.toString());
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(QByteArray(MessageLog::MaxBytes + 1, 'x'));
        earlier.close();
        QVERIFY(MessageLog::OpenIn(folder.path()));
        qWarning("after the move");
        QCOMPARE(QFileInfo(path + u".1"_s).size(), MessageLog::MaxBytes + 1);
        const QByteArray log = LogOf(folder);
        QVERIFY2(!log.contains('x' + QByteArray("x")) && log.contains("after the move"),
                 log.left(200).constData());
    }

    // Without a writable data folder the messages still reach the previous handler, and nothing piles up.
    void withoutAFileMessagesStillPassOn() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString missing = folder.filePath(u"no/such/folder"_s);
        QVERIFY(!MessageLog::OpenIn(missing));
        qWarning("nowhere to write");
        QCOMPARE(passedOn, QStringList({u"nowhere to write"_s}));
        QVERIFY(!QFileInfo::exists(missing));
    }

    // A start refused before the log was open (deployment.ini, the lock): the box and the log both say why,
    // with the messages held until then.
    void aRefusedStartIsShownAndLogged() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QList<Dialogs::Message> shown;
        const Dialogs::Hook before =
            Dialogs::SetMessageHook([&shown](const Dialogs::Message& m) { shown.append(m); });
        qWarning("held before the refusal");
        const QString reason = u"Line 4 of C:\\Program Files\\deployment.ini is not a setting."_s;
        RefuseStart(folder.path(), reason);
        Dialogs::SetMessageHook(before);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, reason);
        QCOMPARE(shown[0].kind, Dialogs::Kind::Error);
        const QString log = QString::fromUtf8(LogOf(folder));
        QVERIFY2(log.contains(u"held before the refusal"_s), qPrintable(log));
        QVERIFY2(log.contains(u"critical: Start refused: "_s + reason), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestMessageLog)
#include "tst_message_log.moc"
