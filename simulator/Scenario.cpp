/*
 * Turns scenario files in INI format into Scenario values. LoadScenario follows a chain of files
 * and has LoadOneScenario read each of them; that one starts from a default Scenario and
 * overwrites just the fields whose keys are present. Its Reader checks ranges and remembers the
 * first fault while reading goes on, so the verdict falls once, at the end of the file. The
 * finished scenarios are then linked through laterScans, which ScanEngine::scan follows from one
 * scan to the next.
 */
#include "simulator/Scenario.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStringList>

#include <functional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace Sim {

namespace {

// Volumes that sit in the middle of each slice's window.
constexpr std::array<double, 6> DefaultVolumes{25, 50, 100, 250, 490, 975};
// Lateral shifts in millimetres and, below, tilts in degrees, one per slice in the same order as
// the volumes.
constexpr std::array<double, 6> DefaultOffCentre{0.7, -1.0, 1.4, -0.7, 1.0, -1.4};
constexpr std::array<double, 6> DefaultTilt{0.8, -1.2, 1.5, -0.8, 1.2, -0.6};

// Typed access to one file's settings. The settings are held by reference, so they must outlive
// the reader. A key that is absent leaves the caller's value alone, which is how defaults survive.
class Reader {
public:
    Reader(QSettings& settings, QString file)
        : settings_(settings)
        , file_(std::move(file)) {}

    QString text(const QString& key) const {
        const QVariant value = settings_.value(key);
        // Unquoted commas make a list; a text value keeps them.
        if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(u',');
        return value.toString().trimmed();
    }

    bool has(const QString& key) const { return settings_.contains(key); }

    // Calls store only with a value inside low to high, both included. A callback rather than a
    // plain reference lets the same check fill optional and unsigned fields, or add a test of its
    // own.
    void integer(const QString& key, int low, int high, const std::function<void(int)>& store) {
        if (!has(key)) return;
        bool ok = false;
        const int value = text(key).toInt(&ok);
        if (!ok || value < low || value > high)
            fail(u"\"%1\" must be a whole number from %2 to %3, not \"%4\""_s.arg(key).arg(low).arg(high).arg(
                text(key)));
        else
            store(value);
    }

    void real(const QString& key, double low, double high, double& store) {
        if (!has(key)) return;
        bool ok = false;
        const double value = text(key).toDouble(&ok);
        if (!ok || value < low || value > high)
            fail(u"\"%1\" must be a number from %2 to %3, not \"%4\""_s.arg(key).arg(low).arg(high).arg(
                text(key)));
        else
            store = value;
    }

    void boolean(const QString& key, bool& store) {
        if (!has(key)) return;
        const QString value = text(key).toLower();
        if (value == "true"_L1 || value == "yes"_L1 || value == "1"_L1)
            store = true;
        else if (value == "false"_L1 || value == "no"_L1 || value == "0"_L1)
            store = false;
        else
            fail(u"\"%1\" must be true or false, not \"%2\""_s.arg(key, text(key)));
    }

    // Empty items are skipped, so "3,,5" gives 3 and 5; order and duplicates are kept. One bad
    // item discards the whole list. An absent key also gives an empty list, so a caller that must
    // tell the two apart asks has().
    QList<int> numbers(const QString& key, int low, int high) {
        QList<int> result;
        if (!has(key)) return result;
        const QStringList items = text(key).split(u',', Qt::SkipEmptyParts);
        for (const QString& item : items) {
            bool ok = false;
            const int value = item.trimmed().toInt(&ok);
            if (!ok || value < low || value > high) {
                fail(u"\"%1\" must list whole numbers from %2 to %3, not \"%4\""_s.arg(key)
                         .arg(low)
                         .arg(high)
                         .arg(item.trimmed()));
                return {};
            }
            result.append(value);
        }
        return result;
    }

    // Keeps the first message only, so later faults, often consequences of the first, cannot hide
    // it. Callers may carry on after a failure.
    void fail(const QString& message) {
        if (error_.isEmpty()) error_ = u"Scenario \"%1\": %2."_s.arg(file_, message);
    }
    QString error() const { return error_; }

private:
    QSettings& settings_;
    QString file_;
    QString error_;
};

// Must hold each key that LoadOneScenario reads: one that is read but not listed here is refused
// as unknown as soon as a file uses it.
QSet<QString> KnownKeys() {
    QSet<QString> keys{u"probe/attached"_s,
                       u"probe/attachAfterMs"_s,
                       u"probe/detachAfterMs"_s,
                       u"probe/detachAfterPreScanMs"_s,
                       u"probe/detachAtFrame"_s,
                       u"probe/firmware"_s,
                       u"probe/attachedAfterStop"_s,
                       u"frames/width"_s,
                       u"frames/height"_s,
                       u"frames/bitsPerPixel"_s,
                       u"frames/intervalMs"_s,
                       u"frames/seed"_s,
                       u"frames/imageOnPreScan"_s,
                       u"scan/endOfScan"_s,
                       u"callbacks/fromOwnThread"_s,
                       u"scan/endDelayMs"_s,
                       u"faults/airSlices"_s,
                       u"faults/swapSlices"_s,
                       u"faults/missingFrames"_s,
                       u"faults/renumberFrames"_s,
                       u"faults/noPixelFrames"_s,
                       u"faults/oversizeFrames"_s,
                       u"faults/oversizeWidth"_s,
                       u"faults/oversizeHeight"_s,
                       u"scan/then"_s};
    for (int s = 1; s <= 6; ++s)
        for (const auto key : {"volume"_L1, "shiftMm"_L1, "tiltDegrees"_L1})
            keys.insert(u"slice%1/%2"_s.arg(s).arg(key));
    return keys;
}

} // namespace

// Only the slices need code here, as the other fields have their defaults in the header. The
// braces follow the field order of SlicePhantom: volume, shift, tilt, air.
Scenario::Scenario() {
    for (size_t i = 0; i < slices.size(); ++i)
        slices[i] = {DefaultVolumes[i], DefaultOffCentre[i], DefaultTilt[i], false};
}

namespace {

// A chain of scenarios ends within this many files, so that one naming itself is refused.
constexpr int MaxChainedFiles = 8;

// One file of a chain; then gets the name of the next file (scan/then), or stays empty.
std::optional<Scenario> LoadOneScenario(const QString& path, QString* error, QString& then) {
    // QSettings takes a missing file for an empty one without reporting an error, so without this
    // test a mistyped path would load as the default scenario.
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        if (error) *error = u"Scenario \"%1\": the file does not exist or cannot be read."_s.arg(path);
        return std::nullopt;
    }
    QSettings settings(path, QSettings::IniFormat);
    Reader read(settings, path);
    if (settings.status() != QSettings::NoError) read.fail(u"the file is not in INI format"_s);

    const QSet<QString> known = KnownKeys();
    const QStringList keys = settings.allKeys();
    // A misspelt key would otherwise go unnoticed and leave its default in force.
    for (const QString& key : keys)
        if (!known.contains(key)) read.fail(u"unknown key \"%1\""_s.arg(key));

    Scenario s;
    // 86,400,000 ms, which still fits an int.
    constexpr int day = 24 * 3600 * 1000;
    read.boolean(u"probe/attached"_s, s.attachedAtStart);
    read.integer(u"probe/attachAfterMs"_s, 0, day, [&](int v) { s.attachAfterMs = v; });
    read.integer(u"probe/detachAfterMs"_s, 0, day, [&](int v) { s.detachAfterMs = v; });
    read.integer(u"probe/detachAfterPreScanMs"_s, 0, day, [&](int v) { s.detachAfterPreScanMs = v; });
    read.integer(u"probe/detachAtFrame"_s, 1, 24, [&](int v) { s.detachAtFrame = v; });
    read.boolean(u"probe/attachedAfterStop"_s, s.attachedAfterStop);
    if (read.has(u"probe/firmware"_s)) {
        const QString firmware = read.text(u"probe/firmware"_s);
        // The word none clears the text altogether, an empty value stores an empty text, and
        // leaving the key out keeps the default.
        if (firmware == "none"_L1)
            s.firmware.reset();
        else
            s.firmware = firmware.toLatin1();
    }

    // The analysis needs its air windows (row 104, column 324) inside the picture.
    read.integer(u"frames/width"_s, 325, 4096, [&](int v) { s.width = v; });
    // Rows count from 0, so reaching row 104 takes at least 105 of them.
    read.integer(u"frames/height"_s, 105, 4096, [&](int v) { s.height = v; });
    // The range alone would let 16 through, hence the second test. The value is stored even then,
    // but the recorded failure keeps the scenario from being returned.
    read.integer(u"frames/bitsPerPixel"_s, 8, 32, [&](int v) {
        if (v != 8 && v != 32) read.fail(u"\"frames/bitsPerPixel\" must be 8 or 32"_s);
        s.bitsPerPixel = v;
    });
    read.integer(u"frames/intervalMs"_s, 1, 60000, [&](int v) { s.intervalMs = v; });
    read.integer(u"frames/seed"_s, 0, std::numeric_limits<int>::max(), [&](int v) { s.seed = quint32(v); });
    read.boolean(u"frames/imageOnPreScan"_s, s.imageOnPreScan);

    read.boolean(u"scan/endOfScan"_s, s.endOfScan);
    read.boolean(u"callbacks/fromOwnThread"_s, s.callbacksFromOwnThread);
    // An explicit 0 differs from leaving the key out, which makes ScanEngine wait one frame
    // interval.
    read.integer(u"scan/endDelayMs"_s, 0, day, [&](int v) { s.endDelayMs = v; });

    for (int i = 0; i < 6; ++i) {
        SlicePhantom& slice = s.slices[size_t(i)];
        read.real(u"slice%1/volume"_s.arg(i + 1), 0.5, 5000, slice.volumeMl);
        read.real(u"slice%1/shiftMm"_s.arg(i + 1), -20, 20, slice.shiftMm);
        read.real(u"slice%1/tiltDegrees"_s.arg(i + 1), -10, 10, slice.tiltDegrees);
    }

    // Air is set before the swap, so it travels with its slice: with airSlices=2 and
    // swapSlices=2,5 the pocket shows in slice 5, that is in frames 17 to 20.
    for (int slice : read.numbers(u"faults/airSlices"_s, 1, 6))
        s.slices[size_t(slice - 1)].air = true;
    const QList<int> swap = read.numbers(u"faults/swapSlices"_s, 1, 6);
    // An absent key also gives an empty list, so only a key that is present with the wrong count
    // is a fault. If numbers() has already failed, its more exact message stands.
    if (swap.size() == 2)
        std::swap(s.slices[size_t(swap[0] - 1)], s.slices[size_t(swap[1] - 1)]);
    else if (read.has(u"faults/swapSlices"_s))
        read.fail(u"\"faults/swapSlices\" must name two slices"_s);
    s.missingFrames = read.numbers(u"faults/missingFrames"_s, 1, 24);
    s.noPixelFrames = read.numbers(u"faults/noPixelFrames"_s, 1, 24);
    s.oversizeFrames = read.numbers(u"faults/oversizeFrames"_s, 1, 24);
    read.integer(u"faults/oversizeWidth"_s, 1, 4096, [&](int v) { s.oversizeWidth = v; });
    read.integer(u"faults/oversizeHeight"_s, 1, 4096, [&](int v) { s.oversizeHeight = v; });
    // The delivered number has no range check, so a scenario can send 0, 25 or a number twice. If
    // a frame is listed twice, the last pair counts.
    if (read.has(u"faults/renumberFrames"_s)) {
        const QStringList pairs = read.text(u"faults/renumberFrames"_s).split(u',', Qt::SkipEmptyParts);
        for (const QString& pair : pairs) {
            const QStringList parts = pair.split(u':');
            bool okFrame = false, okNumber = false;
            // value() gives an empty string for a missing part, so "12" without a colon fails the
            // conversion instead of reading past the list.
            const int frame = parts.value(0).trimmed().toInt(&okFrame);
            const int number = parts.value(1).trimmed().toInt(&okNumber);
            if (parts.size() != 2 || !okFrame || !okNumber || frame < 1 || frame > 24)
                read.fail(
                    u"\"faults/renumberFrames\" must list frame:number pairs such as 12:25, not \"%1\""_s.arg(
                        pair.trimmed()));
            else
                s.renumberedFrames.insert(frame, number);
        }
    }

    // Without separators the name stays in this file's own directory, where LoadScenario looks for
    // it.
    if (read.has(u"scan/then"_s)) {
        then = read.text(u"scan/then"_s);
        if (then.isEmpty() || then.contains(u'/') || then.contains(u'\\'))
            read.fail(u"\"scan/then\" must name a scenario file beside this one, not \"%1\""_s.arg(then));
    }

    if (!read.error().isEmpty()) {
        if (error) *error = read.error();
        return std::nullopt;
    }
    return s;
}

} // namespace

// Any file that fails makes the whole chain fail. The error pointer may be null.
std::optional<Scenario> LoadScenario(const QString& path, QString* error) {
    // The chain's files, first to last, each named by the one before.
    std::vector<Scenario> chain;
    QString file = path;
    for (;;) {
        QString then;
        std::optional<Scenario> loaded = LoadOneScenario(file, error, then);
        if (!loaded) return std::nullopt;
        chain.push_back(std::move(*loaded));
        if (then.isEmpty()) break;
        // Tested only when the file just read names another: eight files load, while an eighth
        // that names a ninth is refused. A file naming itself is read eight times and then stops
        // here.
        if (chain.size() >= size_t(MaxChainedFiles)) {
            if (error)
                *error = u"Scenario \"%1\": \"scan/then\" chains more than %2 files."_s.arg(path).arg(
                    MaxChainedFiles);
            return std::nullopt;
        }
        file = QFileInfo(file).dir().filePath(then);
    }
    // Runs from the back because each link copies its scenario, which must already carry its own
    // successor. With files A, B and C, C goes into B first, then B, now holding C, into A; the
    // other way round A's copy of B would lack C.
    for (size_t i = chain.size() - 1; i > 0; --i)
        chain[i - 1].laterScans = std::make_shared<const Scenario>(chain[i]);
    return chain.front();
}

} // namespace Sim
