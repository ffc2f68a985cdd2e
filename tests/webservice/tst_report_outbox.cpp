// The outbox on disk: the file format read strictly, the order kept, the code kept only while owed, and
// every file that is not a report to send moved aside unread, never deleted.
#include "webservice/ReportFile.h"
#include "webservice/ReportOutbox.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// The first volume tells the reports of a test apart; the rest is fixed. The name mixes non-ASCII
// letters with characters that need escaping in markup or JSON, and the time has milliseconds, so
// a loss in writing or reading shows up when whole reports are compared.
CalibrationReport Report(qint64 first, bool setUsedcodeOwed = false) {
    CalibrationReport r;
    r.userName = u"Zoë Ærø <&\">"_s;
    r.probeSerial = 12345;
    r.volumes = {first, 50, 100, 9000, 9999, 1000};
    r.measuredAt = QDateTime(QDate(2024, 3, 1), QTime(9, 30, 15, 250), Qt::UTC);
    r.setUsedcodeOwed = setUsedcodeOwed;
    // A code is present exactly when setUsedcode is owed. The reader refuses a file that breaks
    // this pairing in either direction.
    if (setUsedcodeOwed) r.code = u"K7-SECRET-42"_s;
    return r;
}

// A missing or unreadable file gives the same empty result as an empty one, so a test that looks
// for the absence of some text must first check that there is content.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held; a short write counts as a failure.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A report file with one field changed (or removed when the value is undefined).
QByteArray Edited(const QString& key, const QJsonValue& value) {
    // The starting point is a valid report that owes setUsedcode and carries its code, so the
    // edited field is the only reason left for refusing the result.
    QJsonObject object = QJsonDocument::fromJson(ReportFile::Write(Report(25, true))).object();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return QJsonDocument(object).toJson();
}

} // namespace

// The tests share no files, as each has a temporary folder of its own. A report is added, renamed
// by beginSending() while it is on the wire, and then leaves by finishSending(), returnToWaiting()
// or setAsideSending(). What an outbox knows about reports is in the files, so a second object on
// the same folder sees what the first one left and can play the next start of the program.
class TestReportOutbox : public QObject {
    Q_OBJECT
private slots:
    void reportsComeBackInTheOrderTheyWereMade();
    void filesAreTheUsersOnly();
    void codeIsKeptOnlyWhileSetUsedcodeIsOwed();
    void unsendableFilesAreSetAsideUnreadAndKept_data();
    void unsendableFilesAreSetAsideUnreadAndKept();
    void reportOnTheWireIsNeverSentAgain();
    void ownFolderThatIsAFileIsNamedOncePerStart_data();
    void ownFolderThatIsAFileIsNamedOncePerStart();
    void deliveredReportFoundOutsideItsFolderGoesThereOwingNothing();
    void withoutADataFolderNothingIsKept();
    void reportOthersMayReadIsMadePrivate();
    void reportOfTheFirstVersionIsStillRead();
    void eachRunsReportIsFoundByItsRun();
};

void TestReportOutbox::reportsComeBackInTheOrderTheyWereMade() {
    QTemporaryDir data;
    // The trailing slash must not show up in the folder's path, which the next line compares as
    // text.
    ReportOutbox outbox = ReportOutbox::inDataFolder(data.path() + u'/');
    QCOMPARE(outbox.folder(), data.filePath(u"Outbox"_s));
    QStringList names;
    // Only the report with volume 10 owes setUsedcode, so it alone carries a code; it is the one
    // compared field by field further down.
    for (qint64 first : {30, 10, 20, 40}) // the order made, not the order of the values
        names << outbox.add(Report(first, first == 10));
    // The number is padded to six digits, so sorting by name gives the order in which the reports
    // were made.
    QCOMPARE(names, (QStringList{u"report-000001.json"_s, u"report-000002.json"_s, u"report-000003.json"_s,
                                 u"report-000004.json"_s}));
    QCOMPARE(outbox.waitingCount(), 4);

    // The first goes; a new one still comes after the others.
    QVERIFY(outbox.beginSending(names[0]));
    QVERIFY(outbox.finishSending(names[0]));
    // Number 1 has left the waiting files but is not given out again. A reused number would put
    // the new report ahead of older ones.
    QCOMPARE(outbox.add(Report(50)), u"report-000005.json"_s);

    const ReportOutbox::Scan scan = outbox.scan();
    QVERIFY(scan.setAside.isEmpty() && scan.interrupted.isEmpty());
    QList<qint64> order;
    for (const ReportOutbox::Entry& entry : scan.waiting)
        order << entry.report.volumes[0];
    // The report with volume 30 was sent, and the others keep their places: 10, 20, 40, then the
    // new 50.
    QCOMPARE(order, (QList<qint64>{10, 20, 40, 50}));
    QCOMPARE(scan.waiting.first().report, Report(10, true)); // every field back as written
    QCOMPARE(outbox.waitingCount(), 4);
    // A scan that finds nothing to move does not create the folder either.
    QVERIFY(!QDir(outbox.setAsideFolder()).exists());
}

void TestReportOutbox::filesAreTheUsersOnly() {
#if !defined(Q_OS_UNIX)
    QSKIP("permission bits are a Unix notion");
#else
    QTemporaryDir data;
    ReportOutbox outbox(data.filePath(u"Outbox"_s));
    const QString name = outbox.add(Report(25, true));
    QVERIFY(!name.isEmpty());
    struct stat file {
    }, folder{};
    QCOMPARE(::stat(QFile::encodeName(QDir(outbox.folder()).filePath(name)).constData(), &file), 0);
    QCOMPARE(::stat(QFile::encodeName(outbox.folder()).constData(), &folder), 0);
    // The mask removes the file type bits from st_mode, and the cast gives both sides of QCOMPARE
    // the same type.
    QCOMPARE(file.st_mode & 0777, mode_t(0600));
    QCOMPARE(folder.st_mode & 0777, mode_t(0700));
    // Hidden files are listed too, so a leftover whose name starts with a dot would be counted.
    QVERIFY(QDir(outbox.folder()).entryList(QDir::Files | QDir::Hidden).size() == 1); // no temporary left
#endif
}

void TestReportOutbox::codeIsKeptOnlyWhileSetUsedcodeIsOwed() {
    QTemporaryDir data;
    ReportOutbox outbox(data.filePath(u"Outbox"_s));
    const QString name = outbox.add(Report(25, true));
    const QString path = QDir(outbox.folder()).filePath(name);
    // Proves that the code is in the file to begin with; without this the later checks for its
    // absence would show nothing.
    QVERIFY(ReadAll(path).contains("K7-SECRET-42"));

    // setUsedcode answered, calibration not: back to waiting without the code.
    QVERIFY(outbox.beginSending(name));
    // beginSending() renames the file, so the waiting name is gone while the report is on the
    // wire.
    QVERIFY(!QFile::exists(path));
    // The report passed in replaces the file's content. Moving the old file back unchanged would
    // bring the code back with it.
    QVERIFY(outbox.returnToWaiting(name, Report(25, false)));
    // ReadAll() returns nothing for a missing file, which would let the next check pass without a
    // report being there.
    QVERIFY(!ReadAll(path).isEmpty());
    QVERIFY(!ReadAll(path).contains("K7-SECRET-42"));
    QCOMPARE(outbox.scan().waiting.first().report, Report(25, false));

    const QString aside = outbox.keepAside(Report(26, false));
    // keepAside() returns the whole path, unlike add(), which returns the bare file name.
    QVERIFY(aside.startsWith(outbox.setAsideFolder()));
    QVERIFY(!ReadAll(aside).contains("K7-SECRET-42"));
    QCOMPARE(outbox.waitingCount(), 1); // a copy aside is not waiting
}

// Most rows use the name of a proper second report, so the outbox cannot tell by the name and has
// to judge the content or the kind of the entry. The rows with a foreign or hidden name do the
// reverse and carry valid content.
void TestReportOutbox::unsendableFilesAreSetAsideUnreadAndKept_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // file, link, fifo, folder
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray valid = ReportFile::Write(Report(25, true));
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end.
    QTest::addRow("not JSON") << u"report-000002.json"_s << u"file"_s << QByteArray("\x00\xff garbage", 10);
    QTest::addRow("cut short") << u"report-000002.json"_s << u"file"_s << valid.left(valid.size() / 2);
    QTest::addRow("another program's JSON")
        << u"report-000002.json"_s << u"file"_s << Edited(u"format"_s, u"invoice"_s);
    // Version 1 is still accepted, as reportOfTheFirstVersionIsStillRead() shows; an unknown
    // higher one must not be guessed at.
    QTest::addRow("a later version") << u"report-000002.json"_s << u"file"_s << Edited(u"version"_s, 3);
    QTest::addRow("five volumes") << u"report-000002.json"_s << u"file"_s
                                  << Edited(u"volumes"_s, QJsonArray{1, 2, 3, 4, 5});
    // Six values, so the count is right and the 3.5 alone has to be noticed instead of being
    // rounded.
    QTest::addRow("a fractional volume")
        << u"report-000002.json"_s << u"file"_s << Edited(u"volumes"_s, QJsonArray{1, 2, 3.5, 4, 5, 6});
    // 4294967296 is 2 to the power of 32, a whole number that a double holds exactly, so only a
    // range check can refuse it. Narrowed to 32 bits it would turn into 0.
    QTest::addRow("a volume beyond 32 bits") << u"report-000002.json"_s << u"file"_s
                                             << Edited(u"volumes"_s, QJsonArray{1, 2, 3, 4, 5, 4294967296.0});
    QTest::addRow("a serial number as text")
        << u"report-000002.json"_s << u"file"_s << Edited(u"probeSerial"_s, u"12345"_s);
    QTest::addRow("an empty user name")
        << u"report-000002.json"_s << u"file"_s << Edited(u"username"_s, u""_s);
    // An undefined value makes Edited() drop the field: setUsedcode is still owed, but there is
    // nothing to send with it.
    QTest::addRow("setUsedcode owed without a code")
        << u"report-000002.json"_s << u"file"_s << Edited(u"code"_s, QJsonValue::Undefined);
    // The opposite case: only calibration is owed while the code is still in the file, where it
    // has no business any more.
    QTest::addRow("a code nothing needs")
        << u"report-000002.json"_s << u"file"_s << Edited(u"owed"_s, QJsonArray{u"calibration"_s});
    // Both calls are valid ones; the order is part of the format, setUsedcode before calibration.
    QTest::addRow("calls in another order")
        << u"report-000002.json"_s << u"file"_s
        << Edited(u"owed"_s, QJsonArray{u"calibration"_s, u"setUsedcode"_s});
    QTest::addRow("a call this program never owes")
        << u"report-000002.json"_s << u"file"_s << Edited(u"owed"_s, QJsonArray{u"login"_s});
    QTest::addRow("an unknown field")
        << u"report-000002.json"_s << u"file"_s << Edited(u"endpoint"_s, u"x"_s);
    QTest::addRow("an invalid time") << u"report-000002.json"_s << u"file"_s
                                     << Edited(u"measuredAt"_s, u"yesterday"_s);
    // Spaces after the closing brace are legal JSON, so the content would parse; the added
    // MaxBytes spaces push the file over the limit, and size alone refuses it.
    QTest::addRow("larger than 64 KiB")
        << u"report-000002.json"_s << u"file"_s << valid + QByteArray(ReportFile::MaxBytes, ' ');
    QTest::addRow("a report under a foreign name") << u"notes.txt"_s << u"file"_s << valid;
    QTest::addRow("a hidden file") << u".report-000002.json"_s << u"file"_s << valid;
    // The target is a valid report, so following the link would send it. The entry has to be
    // recognised as a link first.
    QTest::addRow("a link to a report") << u"report-000002.json"_s << u"link"_s << valid;
    QTest::addRow("a pipe") << u"report-000002.json"_s << u"fifo"_s << QByteArray();
    QTest::addRow("a folder") << u"report-000002.json"_s << u"folder"_s << QByteArray();
}

void TestReportOutbox::unsendableFilesAreSetAsideUnreadAndKept() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QTemporaryDir data;
    ReportOutbox outbox(data.filePath(u"Outbox"_s));
    // The good report shows that one bad entry neither stops the scan nor takes its neighbours
    // along.
    QCOMPARE(outbox.add(Report(10)), u"report-000001.json"_s); // a good one beside it
    const QString path = QDir(outbox.folder()).filePath(name);
    const QString elsewhere = data.filePath(u"elsewhere.json"_s);
    if (kind == u"file"_s) {
        QVERIFY(WriteAll(path, bytes));
    } else if (kind == u"link"_s) {
#if defined(Q_OS_WIN)
        QSKIP("QFile::link makes a Windows shortcut, a plain file that opening it does not follow");
#endif
        // The target lies outside the outbox, so the test can tell moving the link from moving or
        // changing what it points to.
        QVERIFY(WriteAll(elsewhere, bytes));
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == u"fifo"_s) {
#if defined(Q_OS_UNIX)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); // opening it would hang
#else
        QSKIP("no pipes in folders here");
#endif
    } else {
        QVERIFY(QDir().mkdir(path));
    }

    const ReportOutbox::Scan scan = outbox.scan();
    QCOMPARE(scan.waiting.size(), 1);
    QCOMPARE(scan.waiting.first().fileName, u"report-000001.json"_s);
    // The scan names the entry without its folder and under the name it had in the outbox.
    QCOMPARE(scan.setAside, QStringList{name});
    QVERIFY(scan.couldNotMove.isEmpty());
    const QString aside = QDir(outbox.setAsideFolder()).filePath(name);
    const QFileInfo moved(aside);
    // exists() follows links and is false for one whose target is gone, so the link itself is
    // asked about separately.
    QVERIFY(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink());
    if (kind == u"file"_s) QCOMPARE(ReadAll(aside), bytes); // kept as it was
    if (kind == u"link"_s) {
        QVERIFY(moved.isSymLink()); // the link itself moved; what it points to is untouched
        QCOMPARE(ReadAll(elsewhere), bytes);
    }
    // A moved pipe can only be recognised by its kind; reading it, as done for the files, would
    // block.
    if (kind == u"fifo"_s) QVERIFY(moved.exists() && !moved.isFile() && !moved.isDir());
    if (kind == u"folder"_s) QVERIFY(moved.isDir());
    QCOMPARE(outbox.waitingCount(), 1);

    // Set aside once: the next look finds only the good report.
    const ReportOutbox::Scan again = outbox.scan();
    QVERIFY(again.setAside.isEmpty());
    QCOMPARE(again.waiting.size(), 1);
}

// A second calibration for one run is worse than a report that needs a look by hand, so an
// unanswered report is set aside and not queued again.
void TestReportOutbox::reportOnTheWireIsNeverSentAgain() {
    QTemporaryDir data;
    ReportOutbox outbox(data.filePath(u"Outbox"_s));
    const QString first = outbox.add(Report(10));
    outbox.add(Report(20));
    // From here on the report is held under its ".sending" name and no longer counted as waiting.
    QVERIFY(outbox.beginSending(first));
    QCOMPARE(outbox.waitingCount(), 1);
    // The program stopped before the answer: the next start cannot know whether the service stored it.
    const ReportOutbox::Scan scan = ReportOutbox(outbox.folder()).scan();
    QCOMPARE(scan.interrupted, QStringList{first + u".sending"_s});
    QCOMPARE(scan.waiting.size(), 1);
    QCOMPARE(scan.waiting.first().report.volumes[0], 20);
    // The file keeps the ".sending" ending when it is set aside, which records that it was on the
    // wire.
    QVERIFY(QFile::exists(QDir(outbox.setAsideFolder()).filePath(first + u".sending"_s)));
}

void TestReportOutbox::withoutADataFolderNothingIsKept() {
    ReportOutbox outbox = ReportOutbox::inDataFolder(QString());
    QVERIFY(outbox.folder().isEmpty());
    // An empty name is how add() reports failure; callers must check it before passing the name
    // on.
    QVERIFY(outbox.add(Report(10)).isEmpty());
    QVERIFY(outbox.keepAside(Report(10)).isEmpty());
    QVERIFY(!outbox.errorString().isEmpty());
    // Scanning and counting without a folder give empty results, so they can be called without
    // asking first.
    QVERIFY(outbox.scan().waiting.isEmpty());
    QCOMPARE(outbox.waitingCount(), 0);
}

void TestReportOutbox::reportOthersMayReadIsMadePrivate() {
#if !defined(Q_OS_UNIX)
    QSKIP("permission bits are a Unix notion");
#else
    QTemporaryDir data;
    ReportOutbox outbox(data.filePath(u"Outbox"_s));
    const QString name = outbox.add(Report(25, true));
    const QString path = QDir(outbox.folder()).filePath(name);
    // Both modes are loosened by hand, as they might be after a copy or a restore, to 0644 and
    // 0755.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    QCOMPARE(::chmod(QFile::encodeName(outbox.folder()).constData(), 0755), 0);

    // The scan itself narrows the rights again; no separate call is needed, and the report is
    // still taken as waiting.
    const ReportOutbox::Scan scan = outbox.scan();
    QCOMPARE(scan.waiting.size(), 1); // read and kept, as it is a report
    QCOMPARE(scan.waiting.first().report, Report(25, true));
    struct stat file {
    }, folder{};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &file), 0);
    QCOMPARE(::stat(QFile::encodeName(outbox.folder()).constData(), &folder), 0);
    QCOMPARE(file.st_mode & 0777, mode_t(0600));
    QCOMPARE(folder.st_mode & 0777, mode_t(0700));
#endif
}

void TestReportOutbox::reportOfTheFirstVersionIsStillRead() {
    QTemporaryDir data;
    ReportOutbox outbox(data.filePath(u"Outbox"_s));
    // Nothing is added through the outbox in this test, so its folder has to be made before files
    // can be put there.
    QVERIFY(QDir().mkpath(outbox.folder()));
    QJsonObject object = QJsonDocument::fromJson(Edited(u"version"_s, 1)).object();
    // A first version file has no "answered" field; the report must come back as one for which
    // nothing has been answered yet.
    object.remove(u"answered"_s);
    QVERIFY(
        WriteAll(QDir(outbox.folder()).filePath(u"report-000001.json"_s), QJsonDocument(object).toJson()));
    // A run named in a file of the first version is not a file this program wrote.
    object.insert(u"runId"_s, QUuid::createUuid().toString());
    QVERIFY(
        WriteAll(QDir(outbox.folder()).filePath(u"report-000002.json"_s), QJsonDocument(object).toJson()));

    const ReportOutbox::Scan scan = outbox.scan();
    QCOMPARE(scan.waiting.size(), 1);
    QCOMPARE(scan.waiting.first().report, Report(25, true));
    QVERIFY(scan.waiting.first().report.runId.isNull());
    // The second file differs from the first only by its run, so that field alone sends it aside.
    QCOMPARE(scan.setAside, QStringList{u"report-000002.json"_s});
}

void TestReportOutbox::eachRunsReportIsFoundByItsRun() {
    QTemporaryDir data;
    ReportOutbox outbox(data.filePath(u"Outbox"_s));
    // Report() sets no run, so each report made here gets a fresh one by which it can be looked
    // up.
    auto ofRun = [](qint64 first) {
        CalibrationReport r = Report(first);
        r.runId = QUuid::createUuid();
        return r;
    };
    const CalibrationReport waiting = ofRun(1), delivered = ofRun(2), aside = ofRun(3), onTheWire = ofRun(4),
                            refused = ofRun(5), unanswered = ofRun(6);
    QVERIFY(!outbox.add(Report(9)).isEmpty()); // an earlier version's: no run to name
    QVERIFY(!outbox.add(waiting).isEmpty());
    const QString d = outbox.add(delivered);
    // The two steps must come in this order: finishSending() works on the file that beginSending()
    // has renamed.
    QVERIFY(outbox.beginSending(d) && outbox.finishSending(d));
    const QString a = outbox.add(aside);
    // Without the second argument the report counts as unanswered, which stateOfRun() gives as
    // Uncertain below.
    QVERIFY(outbox.beginSending(a) && !outbox.setAsideSending(a).isEmpty());
    const QString r = outbox.add(refused);
    // Here true means that the service refused, so the run ends as SetAside. In keepAside() below,
    // true means the reverse, that the answer is open, and the run ends as Uncertain.
    QVERIFY(outbox.beginSending(r) && !outbox.setAsideSending(r, true).isEmpty());
    QVERIFY(!outbox.keepAside(unanswered, true).isEmpty());
    const QString w = outbox.add(onTheWire);
    QVERIFY(outbox.beginSending(w));

    QCOMPARE(outbox.stateOfRun(waiting.runId), ReportOutbox::RunState::Waiting);
    QCOMPARE(outbox.stateOfRun(delivered.runId), ReportOutbox::RunState::Delivered);
    // Set aside with its calibration unanswered: the service may have it. Refused: it has not.
    QCOMPARE(outbox.stateOfRun(aside.runId), ReportOutbox::RunState::Uncertain);
    QCOMPARE(outbox.stateOfRun(unanswered.runId), ReportOutbox::RunState::Uncertain);
    QCOMPARE(outbox.stateOfRun(refused.runId), ReportOutbox::RunState::SetAside);
    QCOMPARE(outbox.stateOfRun(onTheWire.runId), ReportOutbox::RunState::OnTheWire);
    QCOMPARE(outbox.stateOfRun(QUuid::createUuid()), ReportOutbox::RunState::Unknown);
    // Seven reports were made, but the one with volume 9 has no run and is left out.
    QCOMPARE(outbox.runs().size(), 6);
    // A delivered report is kept, but no longer counted as waiting.
    QCOMPARE(outbox.waitingCount(), 2);
    for (const ReportOutbox::RunRecord& record : outbox.runs())
        if (record.runId == delivered.runId) QCOMPARE(record.report.volumes, delivered.volumes);

    // The next start sets aside what was on the wire; the run is found there.
    const ReportOutbox::Scan scan = ReportOutbox(outbox.folder()).scan();
    QCOMPARE(scan.interruptedReports.size(), 1);
    QCOMPARE(scan.interruptedReports.first().report.runId, onTheWire.runId);
    // The first outbox object gives the new state although another one did the scan, because the
    // state is read from the files each time.
    QCOMPARE(outbox.stateOfRun(onTheWire.runId), ReportOutbox::RunState::Uncertain);
}

void TestReportOutbox::ownFolderThatIsAFileIsNamedOncePerStart_data() {
    QTest::addColumn<QString>("folder");
    QTest::addRow("Set aside") << u"Set aside"_s;
    QTest::addRow("Delivered") << u"Delivered"_s;
}

void TestReportOutbox::ownFolderThatIsAFileIsNamedOncePerStart() {
    QFETCH(QString, folder);
    QTemporaryDir data;
    ReportOutbox outbox(data.filePath(u"Outbox"_s));
    QVERIFY(!outbox.add(Report(25)).isEmpty());
    const QString plain = QDir(outbox.folder()).filePath(folder);
    // An ordinary file takes the name that the outbox needs for its own folder, so the folder
    // cannot be made.
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a file where the folder should be");
    file.close();
    // A file that does not belong here gives the scan something to move, which works or fails
    // depending on which folder is blocked.
    QFile foreign(QDir(outbox.folder()).filePath(u"notes.txt"_s));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.close();

    const ReportOutbox::Scan first = outbox.scan();
    // The blocking file is named by its whole path and is not listed among the foreign files to be
    // set aside.
    QCOMPARE(first.notFolders, QStringList{plain});
    QCOMPARE(first.waiting.size(), 1);
    if (folder == u"Set aside"_s) {
        // Named as staying where it is, never as moved; never sent.
        QCOMPARE(first.setAside, QStringList{u"notes.txt"_s});
        // With "Set aside" blocked, the file appears in both lists: setAside says that it is not a
        // report to send, couldNotMove that it is still in the outbox.
        QCOMPARE(first.couldNotMove, QStringList{u"notes.txt"_s});
    }
    // When only "Delivered" is blocked, setting aside still works, and the foreign file has left
    // the outbox.
    QVERIFY(QFile::exists(foreign.fileName()) == (folder == u"Set aside"_s));
    // The same start looks again (Send now, the next report): nothing more to say.
    const ReportOutbox::Scan again = ReportOutbox(outbox.folder()).scan();
    // The object is new but the process is the same, so what has been said already is remembered
    // outside the object. Otherwise the operator would be told again at each look.
    QVERIFY(again.notFolders.isEmpty());
    QVERIFY(again.setAside.isEmpty() && again.couldNotMove.isEmpty());
    QCOMPARE(again.waiting.size(), 1);
    // The blocking file is neither replaced nor emptied, as it may be somebody's data.
    QCOMPARE(ReadAll(plain), QByteArray("a file where the folder should be"));
}

void TestReportOutbox::deliveredReportFoundOutsideItsFolderGoesThereOwingNothing() {
    QTemporaryDir data;
    ReportOutbox outbox(data.filePath(u"Outbox"_s));
    CalibrationReport report = Report(25, true);
    report.runId = QUuid::createUuid();
    const QString name = outbox.add(report);
    QVERIFY(outbox.beginSending(name));
    // calibration answered and recorded, but the move to the delivered ones failed: left on the wire.
    report.answered = {u"setUsedcode"_s, u"calibration"_s};
    // Once setUsedcode is no longer owed the code has to go as well, or the file would break the
    // rule that the two come together.
    report.setUsedcodeOwed = false;
    report.code.clear();
    // update() takes the name the file has now, with the ".sending" ending, while beginSending()
    // took the waiting name.
    QVERIFY(outbox.update(ReportOutbox::sendingName(name), report));
    // The name still says that the report is on the wire, but nothing is owed, and the content
    // decides.
    QCOMPARE(outbox.stateOfRun(report.runId), ReportOutbox::RunState::Delivered);
    const QJsonObject onDisk =
        QJsonDocument::fromJson(ReadAll(QDir(outbox.folder()).filePath(ReportOutbox::sendingName(name))))
            .object();
    QCOMPARE(onDisk.value(u"owed"_s).toArray(), QJsonArray());

    // The next start moves it where it belongs, and never takes it for one whose answer never came.
    const ReportOutbox::Scan scan = ReportOutbox(outbox.folder()).scan();
    // In reportOnTheWireIsNeverSentAgain() a file with the same ending is reported as interrupted.
    // The difference is that this one has its answers recorded.
    QVERIFY(scan.interrupted.isEmpty() && scan.waiting.isEmpty());
    // The report gets its plain name back on the way to the delivered ones.
    QCOMPARE(scan.delivered, QStringList{name});
    QVERIFY(QFile::exists(QDir(outbox.deliveredFolder()).filePath(name)));
    QCOMPARE(outbox.stateOfRun(report.runId), ReportOutbox::RunState::Delivered);
}

// The outbox works on files alone, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestReportOutbox)
#include "tst_report_outbox.moc"
