#include "core/ProbeCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QStringList twelve = [] {
    QStringList names;
    for (const char* name : ProbeCoreFunctionNames)
        names.append(QString::fromLatin1(name));
    return names;
}();

QString LackingLibrary(const QString& function) {
    return QStringLiteral(KPW_LACKING_PATTERN).arg(function);
}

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
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    return GetModuleHandleW(reinterpret_cast<const wchar_t*>(native.utf16())) != nullptr;
#else
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly)) return true;
    return maps.readAll().contains(QFileInfo(path).canonicalFilePath().toLocal8Bit());
#endif
}

} // namespace

class ProbeCoreLoader : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ProbeCore::Unload(); }

    void missingLibraryIsNamed() {
        const QString name = u"/nonexistent/folder/NoSuchProbeCore.so"_s;
        QString error;
        QVERIFY(!ProbeCore::Load(name, &error));
        QVERIFY2(error.contains(name), qPrintable(error));
        QVERIFY(!ProbeCore::IsLoaded());
        QCOMPARE(ResolvedCount(), 0);
    }

    void missingFunctionIsNamedAndNothingStaysLoaded_data() {
        QTest::addColumn<QString>("function");
        for (const QString& function : twelve)
            QTest::newRow(qPrintable(function)) << function;
    }

    void missingFunctionIsNamedAndNothingStaysLoaded() {
        QFETCH(QString, function);
        const QString path = LackingLibrary(function);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QString error;
        QVERIFY(!ProbeCore::Load(path, &error));
        QVERIFY2(error.contains(path) && error.contains(function), qPrintable(error));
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
        QVERIFY2(ProbeCore::Load(QStringLiteral(KPW_SIMULATOR_PATH), &error), qPrintable(error));
        QVERIFY(ProbeCore::IsLoaded());
        QCOMPARE(ResolvedCount(), 12);
        QVERIFY(Mapped(QStringLiteral(KPW_SIMULATOR_PATH)));
        QVERIFY(ProbeCore::Resolve("SimCallLog") != nullptr);
        QVERIFY(ProbeCore::Resolve("NoSuchFunction") == nullptr);
        // Nothing started yet: no probe.
        QVERIFY(ProbeCore::Api().IsProbeConnected() != 0);
    }

    void failedLoadAfterAGoodOneLeavesNothingLoaded() {
        QString error;
        QVERIFY2(ProbeCore::Load(QStringLiteral(KPW_SIMULATOR_PATH), &error), qPrintable(error));
        QVERIFY(!ProbeCore::Load(LackingLibrary(u"Scan"_s), &error));
        QVERIFY(!ProbeCore::IsLoaded());
        QCOMPARE(ResolvedCount(), 0);
        QVERIFY(ProbeCore::Resolve("SimCallLog") == nullptr);
    }

    void unloadClearsTheFunctions() {
        QString error;
        QVERIFY2(ProbeCore::Load(QStringLiteral(KPW_SIMULATOR_PATH), &error), qPrintable(error));
        ProbeCore::Unload();
        QVERIFY(!ProbeCore::IsLoaded());
        QCOMPARE(ResolvedCount(), 0);
        QVERIFY(ProbeCore::Resolve("StartCore") == nullptr);
    }
};

QTEST_GUILESS_MAIN(ProbeCoreLoader)
#include "tst_probe_core_loader.moc"
