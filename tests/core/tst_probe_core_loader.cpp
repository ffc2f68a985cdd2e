/*
 * Loads real and made-up library files through ProbeCore and checks what a load leaves behind. The
 * tests call LoadFrom or Load, then read the outcome back from the error text, IsLoaded(),
 * Resolve(), the function table and, in several cases, the system's own list of mapped files. The
 * loaded library and the current language are shared by the whole process, so every test starts
 * with English and ends with an unload. The library paths come from KPW_ macros and the files must
 * exist before the run.
 */
#include "common/LanguageTable.h"
#include "core/ProbeCore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Taken from the loader's own list, so the rows and the neighbour check further down follow that
// list when it changes.
const QStringList twelve = [] {
    QStringList names;
    for (const char* name : ProbeCoreFunctionNames)
        names.append(QString::fromLatin1(name));
    return names;
}();

// "Scan" gives the path of the library built without Scan. A word that is no function's name, such
// as "nothing", gives one that has all twelve.
QString LackingLibrary(const QString& function) {
    return QStringLiteral(KPW_LACKING_PATTERN).arg(function);
}

// Loads a library given by its full path the one way the loader allows: its name in its folder.
bool LoadFile(const QString& path, QString* error) {
    // The loader refuses a name with a folder in it, so a full path has to be split before the
    // call.
    const QFileInfo file(path);
    return ProbeCore::LoadFrom(file.path(), file.fileName(), error);
}

const QString simulator = QStringLiteral(KPW_SIMULATOR_PATH);

// The start of a library file built for another system or word size: an ELF or a PE header.
QByteArray LibraryHeader(bool portableExecutable, int bits) {
    // Bytes not set below stay zero. There is nothing behind the header, so a file of the right
    // word size fails to load as well.
    QByteArray head(512, '\0');
    if (portableExecutable) {
        head[0] = 'M';
        head[1] = 'Z';
        // Offset 0x3c holds the position of the PE signature, lowest byte first. 0x80 fits in one
        // byte and the zeros after it complete the number.
        head[0x3c] = char(0x80);
        // The explicit length keeps the two zero bytes, at which a plain C string would end. Four
        // bytes replace four, so the later offsets stay right.
        head.replace(0x80, 4, QByteArray("PE\0\0", 4));
        // The machine type is stored low byte first: 0x8664 becomes 0x64 at 0x84 and 0x86 at 0x85.
        const quint16 machine = bits == 32 ? 0x014c : 0x8664;
        head[0x84] = char(machine & 0xff);
        head[0x85] = char(machine >> 8);
    } else {
        // The literal is split because E is a hex digit: written in one piece, the escape would
        // take it in as part of the number.
        head.replace(0, 4,
                     "\x7f"
                     "ELF");
        // The ELF class byte is 1 for 32-bit and 2 for 64-bit. The two bytes after it say
        // little-endian and format version 1.
        head[4] = char(bits == 32 ? 1 : 2);
        head[5] = 1;
        head[6] = 1;
    }
    return head;
}

// Expands the function list into an array of the table's pointers and counts those that are set.
// This shows a half-filled table, which IsLoaded() alone would not: 12 after a good load, 0 after
// a refusal or an unload.
int ResolvedCount() {
    const ProbeCoreFunctions& f = ProbeCore::Api();
    const void* pointers[] = {
#define KPW_SLOT(name) reinterpret_cast<void*>(f.name),
        TESSARON_CORE_FUNCTIONS(KPW_SLOT)
#undef KPW_SLOT
    };
    int count = 0;
    for (const void* slot : pointers)
        count += slot != nullptr;
    return count;
}

// Whether the process still maps the file; unknown (true) where the platform does not say.
bool Mapped(const QString& path) {
#if defined(_WIN32)
    // Asking for the module handle does not raise its reference count, so the check itself keeps
    // no library loaded.
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    return GetModuleHandleW(reinterpret_cast<const wchar_t*>(native.utf16())) != nullptr;
#else
    // The list holds resolved paths, hence the canonical one. The file must still exist when asked
    // about: a missing file has an empty canonical path, and an empty text is found in anything.
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly)) return true;
    return maps.readAll().contains(QFileInfo(path).canonicalFilePath().toLocal8Bit());
#endif
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds, with
// init() and cleanup() around every row.
class ProbeCoreLoader : public QObject {
    Q_OBJECT

private slots:
    void init() { CurrentLanguage = u"English"_s; }
    // Runs even when a check has ended the test early, so no library is carried over into the next
    // test.
    void cleanup() { ProbeCore::Unload(); }

    void cleanupTestCase() { CurrentLanguage.clear(); }

    void missingLibraryNamesTheFolder_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("wording");
        QTest::newRow("English") << u"English"_s << u"The probe library \"%1\" was not found in %2."_s;
        QTest::newRow("French") << u"French"_s
                                << u"La bibliothèque de la sonde \"%1\" est introuvable dans %2."_s;
    }

    void missingLibraryNamesTheFolder() {
        QFETCH(QString, language);
        QFETCH(QString, wording);
        CurrentLanguage = language;
        const QString folder = QFileInfo(simulator).path() + u"/no-such-folder"_s;
        QString error;
        QVERIFY(!ProbeCore::LoadFrom(folder, u"NoSuchProbeCore.dll"_s, &error));
        // Both places are filled in one call, so a percent sign in the folder's path is not taken
        // for a place marker.
        QCOMPARE(error, wording.arg(u"NoSuchProbeCore.dll"_s, QDir::toNativeSeparators(folder)));
        QVERIFY(!ProbeCore::IsLoaded());
        QCOMPARE(ResolvedCount(), 0);
    }

    // A name from the settings that leads out of the folder is refused, even where it names a library that
    // would load.
    void aPathIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("absolute path of a real library") << simulator;
        QTest::newRow("into a subfolder") << u"sub/"_s + QFileInfo(simulator).fileName();
        QTest::newRow("up, with a backslash") << u"..\\"_s + QFileInfo(simulator).fileName();
        // Has no slash or backslash, yet on Windows it means a file in the current folder of drive
        // C.
        QTest::newRow("drive-relative") << u"C:"_s + QFileInfo(simulator).fileName();
        QTest::newRow("the parent folder") << u".."_s;
        QTest::newRow("empty") << QString();
    }

    void aPathIsRefused() {
        QFETCH(QString, name);
        QString error;
        QVERIFY(!ProbeCore::LoadFrom(QFileInfo(simulator).path(), name, &error));
        // The refused name must appear in quotes, so the empty name is expected as two quotes in a
        // row.
        QVERIFY2(error.contains(u"not a path"_s) && error.contains(u'"' + name + u'"'), qPrintable(error));
        QVERIFY(!ProbeCore::IsLoaded());
        QVERIFY(!Mapped(simulator));
    }

    // A library of the right name in the working folder is never picked up: the program's folder is the
    // only place looked in.
    void aLibraryInTheWorkingFolderIsNotLoaded() {
        QTemporaryDir work;
        QTemporaryDir programFolder;
        QVERIFY(work.isValid() && programFolder.isValid());
        // The prefix gives a name that the simulator's own folder does not offer, so only the
        // planted copy could be found.
        const QString name = u"Planted"_s + QFileInfo(simulator).fileName();
        const QString planted = work.filePath(name);
        QVERIFY(QFile::copy(simulator, planted));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        QString error;
        const bool loaded = ProbeCore::LoadFrom(programFolder.path(), name, &error);
        // Overwrites the error of the call before, so the message checked below is that of Load,
        // which names the application's folder.
        const bool loadedByBareName = ProbeCore::Load(name, &error);
        // Restored before any check, because a failing QVERIFY returns at once and would leave the
        // later tests in the temporary folder.
        QDir::setCurrent(previous);
        QVERIFY(!loaded);
        QVERIFY(!loadedByBareName);
        QVERIFY2(error.contains(u"was not found in "_s +
                                QDir::toNativeSeparators(QCoreApplication::applicationDirPath())),
                 qPrintable(error));
        QVERIFY(!ProbeCore::IsLoaded());
        QVERIFY2(!Mapped(planted), "the library in the working folder was loaded");
    }

    void aLibraryOfAnotherWordSizeIsNamedSo_data() {
        QTest::addColumn<bool>("portableExecutable");
        QTest::addColumn<int>("bits");
        QTest::newRow("ELF, 32-bit") << false << 32;
        QTest::newRow("ELF, 64-bit") << false << 64;
        QTest::newRow("PE, i386") << true << 32;
        QTest::newRow("PE, x86-64") << true << 64;
    }

    void aLibraryOfAnotherWordSizeIsNamedSo() {
        QFETCH(bool, portableExecutable);
        QFETCH(int, bits);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(u"Foreign.dll"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(LibraryHeader(portableExecutable, bits));
        // Closing writes out the buffered bytes, so the loader sees the whole header.
        file.close();
        CurrentLanguage = u"English"_s;
        QString error;
        QVERIFY(!ProbeCore::LoadFrom(folder.path(), u"Foreign.dll"_s, &error));
        constexpr int ownBits = QT_POINTER_SIZE * 8;
        // The word size is named only when it is the wrong one; a broken file of the right size gets the
        // system's reason.
        const QString unloadable = u"The probe library \"Foreign.dll\" could not be loaded: "_s;
        // The message names the program's word size, not the file's: a 64-bit program given the
        // 32-bit file says "is not a 64-bit library".
        if (bits != ownBits)
            QCOMPARE(error, u"The probe library \"Foreign.dll\" is not a %1-bit library."_s.arg(ownBits));
        else
            QVERIFY2(error.startsWith(unloadable) && error.size() > unloadable.size(), qPrintable(error));
        QVERIFY(!ProbeCore::IsLoaded());
    }

    void missingFunctionIsNamedAndNothingStaysLoaded_data() {
        QTest::addColumn<QString>("function");
        for (const QString& function : twelve)
            QTest::newRow(qPrintable(function)) << function;
    }

    // The neighbour check looks for a name between a space and a full stop. It skips names
    // contained in the missing one: when PreScan is missing, Scan is not looked for.
    void missingFunctionIsNamedAndNothingStaysLoaded() {
        QFETCH(QString, function);
        const QString path = LackingLibrary(function);
        // Checked first, as a library that was never built would be refused too, but for another
        // reason.
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QString error;
        QVERIFY(!LoadFile(path, &error));
        QVERIFY2(error.contains(QFileInfo(path).fileName()) && error.contains(function), qPrintable(error));
        // Only the one missing name is reported, not a neighbour that happens to follow it.
        for (const QString& other : twelve)
            if (other != function && !function.contains(other))
                QVERIFY2(!error.contains(u" "_s + other + u"."_s), qPrintable(error));
        QVERIFY(!ProbeCore::IsLoaded());
        QCOMPARE(ResolvedCount(), 0);
        QVERIFY(ProbeCore::Resolve("StartCore") == nullptr);
        QVERIFY2(!Mapped(path), "the refused library is still mapped");
    }

    void simulatorLoadsWithAllTwelve() {
        QString error;
        QVERIFY2(LoadFile(simulator, &error), qPrintable(error));
        QVERIFY(ProbeCore::IsLoaded());
        // A written-out number, so a function added to or taken from the list shows up here.
        QCOMPARE(ResolvedCount(), 12);
        QVERIFY(Mapped(simulator));
        // Resolve() also reaches exports outside the twelve, and gives null for a name the library
        // lacks.
        QVERIFY(ProbeCore::Resolve("SimCallLog") != nullptr);
        QVERIFY(ProbeCore::Resolve("NoSuchFunction") == nullptr);
        // Nothing started yet: no probe.
        QVERIFY(ProbeCore::Api().IsProbeConnected() != 0);
    }

    void theLoadedLibraryIsNamedHashedAndToldApartFromTheSimulator_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("isSimulator");
        QTest::addRow("the simulator") << simulator << true;
        QTest::addRow("the simulator's probe without its test functions")
            << QStringLiteral(KPW_INDEPENDENT_PATH) << false;
        QTest::addRow("a library of the twelve functions only") << LackingLibrary(u"nothing"_s) << false;
        // A single test function is enough to count as the simulator, whatever the file is called.
        QTest::addRow("a library with one of the simulator's test functions")
            << LackingLibrary(u"nothing_plus_SimLastError"_s) << true;
    }

    void theLoadedLibraryIsNamedHashedAndToldApartFromTheSimulator() {
        QFETCH(QString, path);
        QFETCH(bool, isSimulator);
        QString error;
        QVERIFY2(LoadFile(path, &error), qPrintable(error));
        const ProbeCore::LibraryIdentity& loaded = ProbeCore::Loaded();
        QCOMPARE(loaded.fileName, QFileInfo(path).fileName());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The hash is worked out again from the file on disk and compared as lower-case hex text.
        QCOMPARE(loaded.sha256,
                 QString::fromLatin1(
                     QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
        QCOMPARE(loaded.simulator, isSimulator);
        // Nothing of it stays once another library was refused.
        QVERIFY(!LoadFile(LackingLibrary(u"Scan"_s), &error));
        QVERIFY(ProbeCore::Loaded().fileName.isEmpty() && ProbeCore::Loaded().sha256.isEmpty());
        QVERIFY(!ProbeCore::Loaded().simulator);
    }

    void failedLoadAfterAGoodOneLeavesNothingLoaded() {
        QString error;
        QVERIFY2(LoadFile(simulator, &error), qPrintable(error));
        // Loaded without an unload in between: a refused library also ends the earlier one, with
        // no falling back to it.
        QVERIFY(!LoadFile(LackingLibrary(u"Scan"_s), &error));
        QVERIFY(!ProbeCore::IsLoaded());
        QCOMPARE(ResolvedCount(), 0);
        QVERIFY(ProbeCore::Resolve("SimCallLog") == nullptr);
    }

    // cleanup() unloads once more afterwards, so a second Unload() with nothing loaded has to be
    // harmless.
    void unloadClearsTheFunctions() {
        QString error;
        QVERIFY2(LoadFile(simulator, &error), qPrintable(error));
        ProbeCore::Unload();
        QVERIFY(!ProbeCore::IsLoaded());
        QCOMPARE(ResolvedCount(), 0);
        QVERIFY(ProbeCore::Resolve("StartCore") == nullptr);
    }
};

// Creates a QCoreApplication without a GUI, which applicationDirPath() above relies on.
QTEST_GUILESS_MAIN(ProbeCoreLoader)
#include "tst_probe_core_loader.moc"
