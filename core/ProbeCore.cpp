#include "core/ProbeCore.h"

#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#if defined(_WIN32)
#include <windows.h>
#else
#include <QLibrary>
#endif

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// One library file opened by its full path. On Windows its own dependencies are looked for beside it and
// in System32 only, never in the working folder or along PATH. Only close() unloads it: a library still
// loaded when the process ends is left to the system, not unloaded under the threads it may still run.
class LibraryFile {
public:
    LibraryFile() = default;
    LibraryFile(const LibraryFile&) = delete;
    LibraryFile& operator=(const LibraryFile&) = delete;
    ~LibraryFile() = default;

#if defined(_WIN32)
    // False with the system's reason.
    bool open(const QString& path, QString* reason) {
        const QString native = QDir::toNativeSeparators(path);
        module_ = LoadLibraryExW(reinterpret_cast<const wchar_t*>(native.utf16()), nullptr,
                                 LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module_) return true;
        *reason = qt_error_string(int(GetLastError()));
        return false;
    }
    void* resolve(const char* symbol) const {
        return module_ ? reinterpret_cast<void*>(GetProcAddress(module_, symbol)) : nullptr;
    }
    void close() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }

private:
    HMODULE module_ = nullptr;
#else
    bool open(const QString& path, QString* reason) {
        library_.setFileName(path);
        if (library_.load()) return true;
        *reason = library_.errorString();
        return false;
    }
    void* resolve(const char* symbol) {
        return reinterpret_cast<void*>(library_.resolve(symbol));
    }
    void close() {
        if (library_.isLoaded()) library_.unload();
    }

private:
    QLibrary library_;
#endif
};

ProbeCoreFunctions functions;
std::unique_ptr<LibraryFile> library;
ProbeCore::LibraryIdentity identity;

// The SHA-256 of the file, read after it was loaded: the bytes the loader mapped (Windows keeps a loaded DLL
// from being rewritten). Empty when the file cannot be read.
QString Sha256OfFile(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return {};
    return QString::fromLatin1(hash.result().toHex());
}

// Any one of the simulator's test functions makes a library the simulator: a library that has them and
// measures a real probe is not one this program can tell from the simulator, so it is never reported as one.
bool ExportsSimulatorFunctions(LibraryFile& lib) {
    for (const char* name : ProbeCore::SimulatorTestFunctionNames) {
        if (lib.resolve(name)) return true;
    }
    return false;
}

// The word size a library file was built for, read from its header: 32, 64, or 0 when it is neither an
// ELF nor a PE file.
int BitsOfLibraryFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray head = file.read(4096);
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() >= 5 && head.startsWith("\x7f"
                                            "ELF")) {
        if (head[4] == 1) return 32;
        if (head[4] == 2) return 64;
        return 0;
    }
    if (head.size() < 0x40 || !head.startsWith("MZ")) return 0;
    const quint32 pe = qFromLittleEndian<quint32>(bytes + 0x3c);
    if (pe > quint32(head.size()) - 6 || head.mid(qsizetype(pe), 4) != QByteArray("PE\0\0", 4)) return 0;
    const auto machine = qFromLittleEndian<quint16>(bytes + pe + 4);
    if (machine == 0x014c) return 32;                      // i386
    if (machine == 0x8664 || machine == 0xaa64) return 64; // x86-64, ARM64
    return 0;
}

QString Text(const QString& english) {
    return MainLanguageTable().translate(english);
}

QString Quoted(const QString& name) {
    return u'"' + name + u'"';
}

} // namespace

namespace ProbeCore {

void LimitLibrarySearch() {
#if defined(_WIN32)
    // Whatever loads a DLL by its bare name from now on (Qt's plugins, the system's own) finds it in the
    // program's folder or System32, never in the working folder, which every user may write to.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
#endif
}

bool Load(const QString& fileName, QString* errorMessage) {
    QString problem;
    if (LoadFrom(QCoreApplication::applicationDirPath(), fileName, &problem)) return true;
    // Also in the log, for whoever looks after the workstation after the operator has closed the message.
    qWarning().noquote() << problem;
    if (errorMessage) *errorMessage = problem;
    return false;
}

bool LoadFrom(const QString& folder, const QString& fileName, QString* errorMessage) {
    Unload();
    QString problem;
    const QString shownFolder = QDir::toNativeSeparators(folder);
    const QString path = QDir(folder).filePath(fileName);
    auto lib = std::make_unique<LibraryFile>();
    QString reason;
    if (!DeploymentSettings::isPlainFileName(fileName)) {
        problem = Text(u"The probe library %1 must be the name of a file in %2, not a path."_s)
                      .arg(Quoted(fileName), shownFolder);
    } else if (!QFileInfo(path).isFile()) {
        problem = Text(u"The probe library %1 was not found in %2."_s).arg(Quoted(fileName), shownFolder);
    } else if (!lib->open(path, &reason)) {
        constexpr int ownBits = QT_POINTER_SIZE * 8;
        const int bits = BitsOfLibraryFile(path);
        if (bits != 0 && bits != ownBits)
            problem =
                Text(u"The probe library %1 is not a %2-bit library."_s).arg(Quoted(fileName)).arg(ownBits);
        else
            problem = Text(u"The probe library %1 could not be loaded: %2"_s).arg(Quoted(fileName), reason);
    }
    if (problem.isEmpty()) {
        ProbeCoreFunctions f;
        QString missing;
        auto resolve = [&](auto& slot, const char* symbol) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(lib->resolve(symbol));
            if (!slot && missing.isEmpty()) missing = QString::fromLatin1(symbol);
        };
#define KPW_RESOLVE(name) resolve(f.name, #name);
        TESSARON_CORE_FUNCTIONS(KPW_RESOLVE)
#undef KPW_RESOLVE
        if (missing.isEmpty()) {
            functions = f;
            identity = {fileName, Sha256OfFile(path), ExportsSimulatorFunctions(*lib)};
            library = std::move(lib);
            return true;
        }
        problem =
            Text(u"The probe library %1 does not provide the function %2."_s).arg(Quoted(fileName), missing);
        lib->close();
    }
    if (errorMessage) *errorMessage = problem;
    return false;
}

bool IsLoaded() {
    return library != nullptr;
}

const LibraryIdentity& Loaded() {
    return identity;
}

const ProbeCoreFunctions& Api() {
    return functions;
}

void* Resolve(const char* symbol) {
    return library ? library->resolve(symbol) : nullptr;
}

void Unload() {
    functions = {};
    identity = {};
    if (library) library->close();
    library.reset();
}

} // namespace ProbeCore
