// The Windows program as a clinic's workstation sees the file: read from its PE image, not from the build.
#include "common/ProgramVersion.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Section {
    quint32 virtualAddress = 0;
    quint32 virtualSize = 0;
    quint32 rawOffset = 0;
    quint32 rawSize = 0;
};

// The parts of a PE image the checks need; every read is bounds-checked, a broken file gives nullopt.
class PeImage {
public:
    explicit PeImage(QByteArray bytes)
        : bytes_(std::move(bytes)) {}

    bool parse() {
        if (!bytes_.startsWith("MZ")) return false;
        const auto pe = u32(0x3c);
        if (!pe || bytes(*pe, 4) != QByteArray("PE\0\0", 4)) return false;
        const quint32 coff = *pe + 4;
        const auto sections = u16(coff + 2);
        const auto optionalSize = u16(coff + 16);
        if (!sections || !optionalSize) return false;
        optional_ = coff + 20;
        const quint32 table = optional_ + *optionalSize;
        for (quint32 i = 0; i < *sections; ++i) {
            const quint32 at = table + i * 40;
            const auto vsize = u32(at + 8), vaddr = u32(at + 12), rsize = u32(at + 16), roff = u32(at + 20);
            if (!vsize || !vaddr || !rsize || !roff) return false;
            sections_.append({*vaddr, *vsize, *roff, *rsize});
        }
        return true;
    }
    std::optional<quint16> optionalMagic() const { return u16(optional_); }
    // PE32 keeps the subsystem 68 bytes into the optional header.
    std::optional<quint16> subsystem() const { return u16(optional_ + 68); }
    std::optional<quint16> dllCharacteristics() const { return u16(optional_ + 70); }
    // The size of a data directory (PE32: 96 bytes into the optional header, eight bytes each).
    std::optional<quint32> directorySize(int index) const {
        return u32(optional_ + 96 + quint32(index) * 8 + 4);
    }
    // The first data entry of a resource type (any name, any language): its bytes.
    std::optional<QByteArray> resource(quint32 type) const {
        // The resource directory is data directory 2; PE32 has its directories 96 bytes in.
        const auto rva = u32(optional_ + 96 + 2 * 8);
        if (!rva || *rva == 0) return std::nullopt;
        const auto root = offsetOf(*rva);
        if (!root) return std::nullopt;
        auto entry = findEntry(*root, *root, type);
        for (int level = 0; entry && level < 2; ++level)
            entry = firstEntry(*root, *entry);
        if (!entry) return std::nullopt;
        const auto dataRva = u32(*entry), size = u32(*entry + 4);
        if (!dataRva || !size) return std::nullopt;
        const auto data = offsetOf(*dataRva);
        if (!data || *data + *size > quint32(bytes_.size())) return std::nullopt;
        return bytes_.mid(qsizetype(*data), qsizetype(*size));
    }

private:
    std::optional<quint16> u16(quint32 at) const {
        if (qsizetype(at) + 2 > bytes_.size()) return std::nullopt;
        return qFromLittleEndian<quint16>(bytes_.constData() + at);
    }
    std::optional<quint32> u32(quint32 at) const {
        if (qsizetype(at) + 4 > bytes_.size()) return std::nullopt;
        return qFromLittleEndian<quint32>(bytes_.constData() + at);
    }
    QByteArray bytes(quint32 at, int count) const { return bytes_.mid(qsizetype(at), count); }
    std::optional<quint32> offsetOf(quint32 rva) const {
        for (const Section& s : sections_)
            if (rva >= s.virtualAddress && rva < s.virtualAddress + qMax(s.virtualSize, s.rawSize))
                return rva - s.virtualAddress + s.rawOffset;
        return std::nullopt;
    }
    // The offset that the directory's entry with this id points at (a subdirectory or, at the leaves, a
    // data entry).
    std::optional<quint32> findEntry(quint32 root, quint32 directory, std::optional<quint32> id) const {
        const auto named = u16(directory + 12), ids = u16(directory + 14);
        if (!named || !ids) return std::nullopt;
        for (quint32 i = 0; i < quint32(*named + *ids); ++i) {
            const auto name = u32(directory + 16 + i * 8), target = u32(directory + 20 + i * 8);
            if (!name || !target) return std::nullopt;
            if (id && *name != *id) continue;
            return root + (*target & 0x7fffffffU);
        }
        return std::nullopt;
    }
    std::optional<quint32> firstEntry(quint32 root, quint32 directory) const {
        return findEntry(root, directory, std::nullopt);
    }

    QByteArray bytes_;
    quint32 optional_ = 0;
    QList<Section> sections_;
};

constexpr quint32 ResourceGroupIcon = 14;
constexpr quint32 ResourceVersion = 16;
constexpr quint32 ResourceManifest = 24;
constexpr int DirectoryBaseRelocations = 5;
constexpr quint16 DynamicBase = 0x0040;
constexpr quint16 NxCompatible = 0x0100;

std::optional<PeImage> ReadImage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    PeImage image(file.readAll());
    if (!image.parse()) return std::nullopt;
    return image;
}

// The value of a string of the version resource: the UTF-16 key, its terminator, padding to four bytes,
// then the value up to its terminator.
QString VersionString(const QByteArray& resource, const QString& key) {
    const QByteArray needle(reinterpret_cast<const char*>(key.utf16()), key.size() * 2 + 2);
    qsizetype at = resource.indexOf(needle);
    if (at < 0) return {};
    at += needle.size();
    at = (at + 3) & ~qsizetype(3);
    QString value;
    for (; at + 1 < resource.size(); at += 2) {
        const auto unit = qFromLittleEndian<char16_t>(resource.constData() + at);
        if (unit == 0) break;
        value.append(QChar(unit));
    }
    return value;
}

} // namespace

class ProgramImage : public QObject {
    Q_OBJECT

private:
    PeImage image_{QByteArray()};

private slots:
    void initTestCase() {
        QFile file(QStringLiteral(KPW_PROGRAM_PATH));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        image_ = PeImage(file.readAll());
        QVERIFY(image_.parse());
        QCOMPARE(image_.optionalMagic(), std::optional<quint16>(0x10b)); // PE32: the 32-bit program
    }

    // A console program opens a console window beside the login, and closing it ends the program.
    void isAWindowsGuiProgram() { QCOMPARE(image_.subsystem(), std::optional<quint16>(2)); }

    void carriesTheProgramVersion_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("FileVersion") << u"FileVersion"_s << QString::fromLatin1(ProgramVersion);
        QTest::newRow("ProductVersion") << u"ProductVersion"_s << QString::fromLatin1(ProgramVersion);
        QTest::newRow("ProductName") << u"ProductName"_s << u"Tessaron Online Calibration"_s;
        QTest::newRow("OriginalFilename") << u"OriginalFilename"_s << u"TessaronOnlineCalibration.exe"_s;
    }

    void carriesTheProgramVersion() {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const std::optional<QByteArray> version = image_.resource(ResourceVersion);
        QVERIFY2(version.has_value(), "no version resource");
        QCOMPARE(VersionString(*version, key), expected);
    }

    // The fixed part that Explorer's Details tab shows: major, minor in the first word.
    void fixedFileVersionMatches() {
        const std::optional<QByteArray> version = image_.resource(ResourceVersion);
        QVERIFY(version.has_value());
        const QByteArray signature("\xbd\x04\xef\xfe", 4);
        const qsizetype fixed = version->indexOf(signature);
        QVERIFY2(fixed >= 0 && fixed + 16 <= version->size(), "no fixed file information");
        const auto ms = qFromLittleEndian<quint32>(version->constData() + fixed + 8);
        const QStringList parts = QString::fromLatin1(ProgramVersion).split(u'.');
        QCOMPARE(int(ms >> 16), parts.value(0).toInt());
        QCOMPARE(int(ms & 0xffff), parts.value(1).toInt());
    }

    // The shortcut and the Add/Remove Programs entry take their icon from the program.
    void carriesAnIcon() { QVERIFY(image_.resource(ResourceGroupIcon).has_value()); }

    // Without a manifest Windows runs the program as a legacy one: a standard user's writes below Program
    // Files go to the VirtualStore, the version it reports is 8, the windows are scaled blurred.
    void carriesItsManifest_data() {
        QTest::addColumn<QString>("needle");
        QTest::newRow("asInvoker") << u"level=\"asInvoker\""_s;
        QTest::newRow("not uiAccess") << u"uiAccess=\"false\""_s;
        QTest::newRow("Windows 10") << u"<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"_s;
        QTest::newRow("per-monitor DPI") << u">PerMonitorV2, PerMonitor</dpiAwareness>"_s;
        QTest::newRow("per-monitor DPI before Windows 10 1607") << u">true/pm</dpiAware>"_s;
        QTest::newRow("long paths") << u">true</longPathAware>"_s;
        // An assembly version has four parts: the program's, padded with zeros.
        QStringList version = QString::fromLatin1(ProgramVersion).split(u'.');
        while (version.size() < 4)
            version.append(u"0"_s);
        QTest::newRow("version") << u"version=\"%1\""_s.arg(version.join(u'.'));
    }

    void carriesItsManifest() {
        QFETCH(QString, needle);
        const std::optional<QByteArray> manifest = image_.resource(ResourceManifest);
        QVERIFY2(manifest.has_value(), "no RT_MANIFEST resource");
        QVERIFY2(QString::fromUtf8(*manifest).contains(needle), qPrintable(needle));
    }

    // ASLR needs the relocations as well as the flag: an image without them is loaded at its fixed base.
    void isLoadedAtARandomAddressWithoutExecutableData_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << QStringLiteral(KPW_PROGRAM_PATH);
        QTest::newRow("probe simulator") << QStringLiteral(KPW_SIMULATOR_PATH);
    }

    void isLoadedAtARandomAddressWithoutExecutableData() {
        QFETCH(QString, path);
        const std::optional<PeImage> image = ReadImage(path);
        QVERIFY2(image.has_value(), qPrintable(path));
        const std::optional<quint16> flags = image->dllCharacteristics();
        QVERIFY(flags.has_value());
        QVERIFY2(*flags & DynamicBase, "no DYNAMIC_BASE");
        QVERIFY2(*flags & NxCompatible, "no NX_COMPAT");
        QVERIFY2(image->directorySize(DirectoryBaseRelocations).value_or(0) > 0, "no base relocations");
    }
};

QTEST_GUILESS_MAIN(ProgramImage)
#include "tst_program_image.moc"
