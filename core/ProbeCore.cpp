#include "core/ProbeCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

ProbeCoreFunctions functions;
std::unique_ptr<QLibrary> library;

QString Locate(const QString& name) {
    if (QFileInfo(name).isAbsolute()) return name;
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    return QFileInfo::exists(beside) ? beside : name;
}

} // namespace

namespace ProbeCore {

bool Load(const QString& name, QString* errorMessage) {
    Unload();
    auto lib = std::make_unique<QLibrary>(Locate(name));
    if (!lib->load()) {
        if (errorMessage)
            *errorMessage =
                u"The probe library \"%1\" could not be loaded: %2"_s.arg(name, lib->errorString());
        return false;
    }
    ProbeCoreFunctions f;
    QString missing;
    auto resolve = [&](auto& slot, const char* symbol) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(lib->resolve(symbol));
        if (!slot && missing.isEmpty()) missing = QString::fromLatin1(symbol);
    };
#define KPW_RESOLVE(name) resolve(f.name, #name);
    TESSARON_CORE_FUNCTIONS(KPW_RESOLVE)
#undef KPW_RESOLVE
    if (!missing.isEmpty()) {
        if (errorMessage)
            *errorMessage =
                u"The probe library \"%1\" does not provide the function %2."_s.arg(name, missing);
        lib->unload();
        return false;
    }
    functions = f;
    library = std::move(lib);
    return true;
}

bool IsLoaded() {
    return library != nullptr;
}

const ProbeCoreFunctions& Api() {
    return functions;
}

void* Resolve(const char* symbol) {
    return library ? reinterpret_cast<void*>(library->resolve(symbol)) : nullptr;
}

void Unload() {
    functions = {};
    if (library) {
        library->unload();
        library.reset();
    }
}

} // namespace ProbeCore
