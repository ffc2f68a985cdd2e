#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace Sim {

// What one slice's four frames show: the phantom seen through the middle of a sphere.
struct SlicePhantom {
    double volumeMl = 0;    // sphere volume that the traced width should stand for
    double shiftMm = 0;     // lateral shift of the object's centre, positive to the right
    double tiltDegrees = 0; // rotation of the object, positive turns its right end down
    bool air = false;       // an air pocket under the probe: bright echo across the air windows
};

struct Scenario {
    // Probe attachment over time; all times count from StartCore unless said otherwise.
    bool attachedAtStart = true;
    std::optional<int> attachAfterMs;
    std::optional<int> detachAfterMs;
    std::optional<int> detachAfterPreScanMs;
    std::optional<int> detachAtFrame; // the probe goes instead of delivering this frame
    std::optional<QByteArray> firmware = QByteArray("2.1(7)/3"); // nullopt: no text at all
    // A library that still answers "probe attached" once StopCore has stopped it.
    bool attachedAfterStop = false;

    int width = 600; // pixels per row; 8 bits per pixel
    int height = 480;
    int bitsPerPixel = 8;
    int intervalMs = 40;
    quint32 seed = 1;
    bool imageOnPreScan = true;

    // Every callback comes from a thread of the library's own, as some probe libraries do, instead of the
    // event loop of the thread that started the core; the probe's timeline does not wait for the client.
    bool callbacksFromOwnThread = false;

    bool endOfScan = true;
    std::optional<int> endDelayMs; // default: one frame interval after frame 24

    std::array<SlicePhantom, 6> slices;

    // Fault injections on single frames.
    QList<int> missingFrames;
    QMap<int, int> renumberedFrames; // frame -> number it is delivered with
    QList<int> noPixelFrames;
    QList<int> oversizeFrames;
    int oversizeWidth = 700;
    int oversizeHeight = 480;

    // What every scan after the first shows, from another scenario file (its frames, slices and faults; the
    // probe's attachment goes on as it is); none: this one throughout.
    std::shared_ptr<const Scenario> laterScans;

    Scenario();
};

// Reads a scenario file; on failure returns nullopt and a message naming the file and the fault.
std::optional<Scenario> LoadScenario(const QString& path, QString* error);

} // namespace Sim
