/*
 * Drives the console window against a simulated probe and checks when a calibration certificate is
 * previewed, written to disk, announced or refused. Tests call the window's click handlers
 * directly: the certificate handler previews when it gets its button and saves when it gets null.
 * Each test runs in a fresh temporary folder made the working directory, so a listing of that
 * folder shows what the console wrote there. Wait speed, simulator, language, deployment and
 * working directory are shared by the whole process, so each change has to be undone before the
 * next test or data row.
 */
#include "certificate/CertificatePreview.h"
#include "certificate/CertificateSave.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "main/ConsoleUtilities.h"
#include "run/Waits.h"
#include "tests/main/ConsoleFixture.h"
#include "tests/widgets/WindowChild.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

using namespace Qt::Literals::StringLiterals;

class TestCertificateRoutine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nothingWithoutCompletedCalibration();
    void viewPreviewsWithoutWritingOrFlagging();
    void secondCalibrationWithoutDetachWritesNoSecondFile();
    void automaticSaveSaysWhereTheCertificateWent_data();
    void automaticSaveSaysWhereTheCertificateWent();
    void folderThatCannotBeCreated_data();
    void folderThatCannotBeCreated();
    void fullDiskLeavesNoPartialFile();

private:
    bool openConsole(Console& console);
    QStringList workingDirEntries() const;

    // Replaced in init(), which deletes the previous test's folder with everything in it.
    std::unique_ptr<QTemporaryDir> workingDir_;
    QString previousDir_;
    int previews_ = 0;
};

void TestCertificateRoutine::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(Simulator::Load());
    previousDir_ = QDir::currentPath();
    // The hook is installed once and serves all tests, so the count it keeps is reset in init().
    SetCertificatePreviewHook([this](QPrintPreviewDialog& dialog) {
        ++previews_;
        // The zero timer puts the reject off until events are next processed, so the hook returns
        // first. With the dialog as context, the call is dropped if the dialog is destroyed
        // sooner.
        QTimer::singleShot(0, &dialog, &QDialog::reject);
    });
}

void TestCertificateRoutine::init() {
    // The certificates are the subject, not the run's pace.
    SetWaitDivisor(FastWaits);
    Simulator::FrameInterval(Simulator::FastFramesMs);
    Simulator::Scenario("pass");
    previews_ = 0;
    workingDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(workingDir_->path()));
}

// Qt Test calls this after a failed test too, so a check that returns early does not leave fast
// waits or the temporary folder to the next test.
void TestCertificateRoutine::cleanup() {
    SetWaitDivisor(1);
    Simulator::FrameInterval(0);
    // Has to come before init() replaces workingDir_: some platforms refuse to delete a folder
    // that is still the current one.
    QDir::setCurrent(previousDir_);
}

bool TestCertificateRoutine::openConsole(Console& console) {
    // The wait for the probe starts only once the login has succeeded.
    return console.logInAsGuest() && console.waitAttached();
}

QStringList TestCertificateRoutine::workingDirEntries() const {
    QStringList entries;
    // Hidden entries and subfolders are included, so a stray temporary file would show up as well.
    QDirIterator it(workingDir_->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(workingDir_->path()).relativeFilePath(it.next()));
    // The iterator promises no order. Sorted, a folder comes before its contents ("A" before
    // "A/x"), which lets the tests take last() as the certificate file.
    entries.sort();
    return entries;
}

void TestCertificateRoutine::nothingWithoutCompletedCalibration() {
    Console console;
    QVERIFY(openConsole(console));
    TFormMain& m = *console.main;
    m.ButtonViewCalibrationCertificateClick(Child<QPushButton>(m, "ButtonViewCalibrationCertificate"));
    QCOMPARE(previews_, 0);
    // Exit saves a certificate that is still due; with no calibration completed it must close the
    // window and write nothing.
    m.ButtonExitClick(Child<QPushButton>(m, "ButtonExit"));
    QVERIFY(!m.isVisible());
    QVERIFY(workingDirEntries().isEmpty());
    QVERIFY(!m.session().certificateSaved());
}

void TestCertificateRoutine::viewPreviewsWithoutWritingOrFlagging() {
    Console console;
    QVERIFY(openConsole(console));
    TFormMain& m = *console.main;
    // Gives the session a completed calibration without a run. A failed one is enough for a
    // certificate.
    RecordFailedCalibration(m.session());
    m.ButtonViewCalibrationCertificateClick(Child<QPushButton>(m, "ButtonViewCalibrationCertificate"));
    QCOMPARE(previews_, 1);
    QVERIFY(workingDirEntries().isEmpty());
    QVERIFY(!m.session().certificateSaved());

    m.ButtonViewCalibrationCertificateClick(nullptr); // the save of Exit
    QVERIFY(m.session().certificateSaved());
    const QStringList saved = workingDirEntries();
    QCOMPARE(saved.size(), 2); // the folder and one file
    QVERIFY(saved.last().startsWith(u"TessaronCalibrationCertificates/Certificate_SN=_TIME="_s));
    QVERIFY(saved.last().endsWith(u".PDF"_s));

    // Once saved, a certificate can still be viewed, so the preview count goes from 1 to 2, while
    // a further save request leaves the folder's listing as it was.
    m.ButtonViewCalibrationCertificateClick(Child<QPushButton>(m, "ButtonViewCalibrationCertificate"));
    m.ButtonViewCalibrationCertificateClick(nullptr);
    QCOMPARE(previews_, 2);
    QCOMPARE(workingDirEntries(), saved);
}

void TestCertificateRoutine::secondCalibrationWithoutDetachWritesNoSecondFile() {
    Console console;
    QVERIFY(openConsole(console));
    TFormMain& m = *console.main;
    m.EnterStep(ConsoleStep::CalibrateOpen);
    // The handler returns only when the run is over, so its result can be checked on the next
    // line.
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    QVERIFY(m.session().calibrationPassed());
    const QStringList first = workingDirEntries();
    QCOMPARE(first.size(), 2);
    QTest::qWait(1100); // a second later the file name would differ
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    QVERIFY(m.session().calibrationPassed());
    // The flag set by the first run still holds, because the probe was not detached in between; it
    // is what keeps the second run and Exit from writing again.
    QVERIFY(m.session().certificateSaved());
    QCOMPARE(workingDirEntries(), first);
    m.ButtonExitClick(Child<QPushButton>(m, "ButtonExit"));
    QCOMPARE(workingDirEntries(), first);
}

void TestCertificateRoutine::automaticSaveSaysWhereTheCertificateWent_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("folder"); // %1: the folder
    QTest::addRow("English") << u"English"_s << u"Certificate saved:"_s << u"In the folder %1"_s;
    QTest::addRow("French") << u"French"_s << u"Certificat enregistré :"_s << u"Dans le dossier %1"_s;
}

// The console names the file after the save at the end of a passed run, its folder on hover, in the free
// space of the right column; the probe's going clears it.
void TestCertificateRoutine::automaticSaveSaysWhereTheCertificateWent() {
    QFETCH(QString, language);
    QFETCH(QString, saved);
    QFETCH(QString, folder);
    Console console;
    QVERIFY(openConsole(console));
    TFormMain& m = *console.main;
    QCOMPARE(Child<QLabel>(m, "LabelCertificateSaved")->text(), QString());
    CurrentLanguage = language;
    SetPanelControlsEnabled(&m, Child<QFrame>(m, "PanelCalibrate"), true);
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    // Put back before the first check: a failed check returns from the function and would leave
    // the language to the next row.
    CurrentLanguage = u"English"_s;
    QVERIFY(m.session().calibrationPassed());
    const QStringList files = workingDirEntries();
    QCOMPARE(files.size(), 2); // the folder and the certificate
    const QFileInfo file(QDir(workingDir_->path()).filePath(files.last()));
    // The second line says where: the whole path, or its start and end around an ellipsis.
    const QStringList lines = Child<QLabel>(m, "LabelCertificateSaved")->text().split(u'\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), saved);
    const QString path = QDir::toNativeSeparators(file.absoluteFilePath());
    const qsizetype cut = lines.last().indexOf(u'\u2026');
    if (cut < 0) {
        QCOMPARE(lines.last(), path);
    } else {
        // For a path "/tmp/ab/x.PDF" shown as "/tmp/a…x.PDF", cut is 6: the first 6 characters
        // must begin the path and the text from position 7 must end it. An ellipsis at 0 is
        // refused, since an empty start would match any path.
        QVERIFY2(cut > 0 && path.startsWith(lines.last().left(cut)), qPrintable(lines.last()));
        QVERIFY2(path.endsWith(lines.last().mid(cut + 1)), qPrintable(lines.last()));
        QVERIFY(
            path.startsWith(QDir::toNativeSeparators(QDir(workingDir_->path()).absolutePath()).left(cut)));
    }
    QVERIFY(Child<QLabel>(m, "LabelCertificateSaved")->isVisible());
    QCOMPARE(Child<QLabel>(m, "LabelCertificateSaved")->toolTip(),
             folder.arg(QDir::toNativeSeparators(file.absolutePath())));
    // Its own place: inside the right column, clear of the panels and buttons there.
    const QRect place = Child<QLabel>(m, "LabelCertificateSaved")->geometry();
    // geometry() counts from the parent's corner, so the containment check below means something
    // only if Panel4 is the parent.
    QCOMPARE(Child<QLabel>(m, "LabelCertificateSaved")->parentWidget(), Child<QFrame>(m, "Panel4"));
    QVERIFY(Child<QFrame>(m, "Panel4")->rect().contains(place));
    for (const QWidget* other :
         {static_cast<QWidget*>(Child<QFrame>(m, "PanelOverview")),
          static_cast<QWidget*>(Child<QFrame>(m, "PanelOutbox")),
          static_cast<QWidget*>(Child<QPushButton>(m, "ButtonViewCalibrationCertificate")),
          static_cast<QWidget*>(Child<QPushButton>(m, "ButtonExit"))})
        QVERIFY2(!other->geometry().intersects(place), qPrintable(other->objectName()));
    QVERIFY(Child<QLabel>(m, "LabelCertificateSaved")->fontMetrics().horizontalAdvance(lines.last()) <=
            place.width());

    Simulator::Attach(false);
    // The detach is noticed while events run, and the label may clear later than the session's
    // flag, so each is waited for separately.
    QVERIFY(QTest::qWaitFor([&] { return !m.session().probeAttached(); }, 3000));
    QVERIFY(
        QTest::qWaitFor([&] { return Child<QLabel>(m, "LabelCertificateSaved")->text().isEmpty(); }, 3000));
    QCOMPARE(Child<QLabel>(m, "LabelCertificateSaved")->toolTip(), QString());
    // The simulator outlives this console, and the next one waits for an attached probe.
    Simulator::Attach(true);
}

void TestCertificateRoutine::folderThatCannotBeCreated_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("start");
    QTest::addRow("English") << u"English"_s << u"Impossible to save 'TessaronCalibrationCertificates' at "_s;
    QTest::addRow("French") << u"French"_s
                            << u"Impossible de sauvegarder le 'certificate de calibration'  "_s;
    // A language that is neither English nor French gets a text that begins like the French one.
    QTest::addRow("any other language") << u"german"_s << u"Impossible de sauvegarder"_s;
}

void TestCertificateRoutine::folderThatCannotBeCreated() {
    QFETCH(QString, language);
    QFETCH(QString, start);
    Console console;
    QVERIFY(openConsole(console));
    TFormMain& m = *console.main;
    // A file where the clinic's certificate folder should be: the folder cannot be created, even by root. (A
    // working folder that cannot be written to sends the certificates to the shared Documents folder
    // instead.)
    QFile blocker(u"TessaronCalibrationCertificates"_s);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The guard copies the settings before they are changed and restores them on every way out, a
    // failed check included.
    const auto restore = qScopeGuard([previous = Deployment()] { SetDeployment(previous); });
    DeploymentSettings clinic = Deployment();
    clinic.certificateFolder = QFileInfo(blocker).absoluteFilePath();
    SetDeployment(clinic);
    CurrentLanguage = language;
    console.messages.clear();
    RecordFailedCalibration(m.session());
    m.ButtonViewCalibrationCertificateClick(nullptr);
    CurrentLanguage = u"English"_s;
    QCOMPARE(console.messages.size(), 1);
    QVERIFY2(console.messages.first().text.startsWith(start), qPrintable(console.messages.first().text));
    QCOMPARE(workingDirEntries(), QStringList{u"TessaronCalibrationCertificates"_s});
    // The flag is set although nothing was written: it marks the attempt as made, which is why
    // Exit below adds no second message.
    QVERIFY(m.session().certificateSaved());
    QCOMPARE(Child<QLabel>(m, "LabelCertificateSaved")->text(), QString()); // nothing went anywhere
    // Not tried again for this calibration.
    m.ButtonExitClick(Child<QPushButton>(m, "ButtonExit"));
    QCOMPARE(console.messages.size(), 1);
}

void TestCertificateRoutine::fullDiskLeavesNoPartialFile() {
#if defined(_WIN32)
    QSKIP("Linux only: a full disk is stood for by a file-size limit, which Windows does not have");
#else
    Console console;
    QVERIFY(openConsole(console));
    TFormMain& m = *console.main;
    RecordFailedCalibration(m.session()); // two pages with pictures, a large file
    console.messages.clear();
    // A file-size limit makes every write beyond 4 KB fail, as a full disk does.
    rlimit previous{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write return an error that the save can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered. With the hard limit untouched, an unprivileged process may
    // raise it again.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    m.ButtonViewCalibrationCertificateClick(nullptr);
    // The limit covers every file the process writes, so it is lifted before the checks, and
    // before the signal gets its old handler back.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(console.messages.size(), 1);
    QCOMPARE(console.messages.first().text, CertificateSaveFailureMessage());
    // The folder created for the save stays; only the file must be gone.
    QCOMPARE(workingDirEntries(), QStringList{u"TessaronCalibrationCertificates"_s}); // no partial PDF
#endif
}

QTEST_MAIN(TestCertificateRoutine)
#include "tst_certificate_routine.moc"
