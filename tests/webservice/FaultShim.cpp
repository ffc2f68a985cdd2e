// Preloaded into a child process by the tests (Linux only), it stands for a system that fails one call: the
// N-th call of one kind on a path that contains a given text fails with a given error, every other call goes
// through. KPW_FAULT="<kind>:<n>:<path text>:<errno>", the kind one of open, write, fsync, link, rename,
// unlink (each covers the C library's variants of it). The failed call is written as "<kind> <path>" to the
// file KPW_FAULT_LOG names, so that the test knows the fault was met.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Fault {
    std::string kind;
    int nth = 0;
    std::string text;
    int error = 0;
    int seen = 0;
};

Fault& TheFault() {
    static Fault fault = [] {
        Fault f;
        const char* spec = std::getenv("KPW_FAULT");
        char kind[16] = "";
        char text[256] = "";
        // NOLINTNEXTLINE(cert-err34-c): a malformed fault setting only means no fault
        if (spec && std::sscanf(spec, "%15[^:]:%d:%255[^:]:%d", kind, &f.nth, text, &f.error) == 4) {
            f.kind = kind;
            f.text = text;
        }
        return f;
    }();
    return fault;
}

void Log(const char* kind, const char* path) {
    const char* name = std::getenv("KPW_FAULT_LOG");
    if (!name) return;
    if (FILE* log = std::fopen(name, "a")) {
        std::fprintf(log, "%s %s\n", kind, path);
        std::fclose(log);
    }
}

// Whether this call is the one to fail; errno is set when it is.
bool Fail(const char* kind, const char* path) {
    Fault& f = TheFault();
    if (!path || f.kind.empty() || f.kind != kind || !std::strstr(path, f.text.c_str())) return false;
    if (++f.seen != f.nth) return false;
    Log(kind, path);
    errno = f.error;
    return true;
}

const char* FdPath(int fd) {
    thread_local char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return nullptr;
    buffer[n] = '\0';
    return buffer;
}

template <typename Function> Function Real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

} // namespace

extern "C" {

// NOLINTBEGIN(cert-dcl50-cpp,readability-inconsistent-declaration-parameter-name): the C library's own
// signatures, variadic as they are

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Fail("open", path)) return -1;
    return Real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Fail("open", path)) return -1;
    return Real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Fail("open", path)) return -1;
    return Real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Fail("open", path)) return -1;
    return Real<int (*)(int, const char*, int, ...)>("openat64")(dir, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
    if (fd > 2 && Fail("write", FdPath(fd))) return -1;
    return Real<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
    if (Fail("write", FdPath(fd))) return -1;
    return Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, size, at);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t at) {
    if (Fail("write", FdPath(fd))) return -1;
    return Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, data, size, at);
}

int fsync(int fd) {
    if (Fail("fsync", FdPath(fd))) return -1;
    return Real<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    if (Fail("fsync", FdPath(fd))) return -1;
    return Real<int (*)(int)>("fdatasync")(fd);
}

int link(const char* from, const char* to) {
    if (Fail("link", to)) return -1;
    return Real<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (Fail("link", to)) return -1;
    return Real<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDir, from, toDir, to, flags);
}

int rename(const char* from, const char* to) {
    if (Fail("rename", from)) return -1;
    return Real<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (Fail("rename", from)) return -1;
    return Real<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    if (Fail("rename", from)) return -1;
    return Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(fromDir, from, toDir,
                                                                                        to, flags);
}

int unlink(const char* path) {
    if (Fail("unlink", path)) return -1;
    return Real<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dir, const char* path, int flags) {
    if (Fail("unlink", path)) return -1;
    return Real<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
}

// NOLINTEND(cert-dcl50-cpp,readability-inconsistent-declaration-parameter-name)

} // extern "C"
