#pragma once

#include "calibration/ScanOutcome.h"
#include "core/ProbeCore.h"
#include "simulator/SimTestApi.h"
#include "tests/simulator/SimulatorControl.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QThread>

// One callback as the test saw it.
struct SimEvent {
    int frameNumber = 0;
    int kind = -1;
    QThread* thread = nullptr;
    bool insideApiCall = false; // the callback ran while the test was inside a library function
    bool described = false;
    bool hasPixels = false;
    CoreDibDescription dib{}; // its pixel pointer is cleared: the memory is gone after the callback
    QByteArray pixels;        // rows × bytes per row, in memory order, for frames with pixel memory
    qint64 atMs = 0;          // since the recorder was cleared
};

// Loads the real simulator with the client's loader and records what its callback receives.
namespace SimHarness {

using SimulatorControl::Load;
using SimulatorControl::Sim;
inline QString Scenario(const QString& fileName) {
    return SimulatorControl::ScenarioFile(fileName);
}

// Loads the scenario (empty: built-in) and starts the core with the recording callback on this thread.
bool Start(const QString& scenarioPath);
void Stop();

void TESSARON_CALL Record(int32_t frameNumber, int32_t, int32_t eventKind, CoreBitmapHandle bitmap, int32_t,
                          int32_t, int32_t);
void Clear();
const QList<SimEvent>& Events();
QList<int> FrameNumbers();
bool ScanCompleted();
// Marks the test as being inside a library call, so that a synchronous callback shows up.
struct InsideCall {
    InsideCall();
    ~InsideCall();
    Q_DISABLE_COPY_MOVE(InsideCall)
};
// Stops the core from inside the callback of this frame number (0: never).
void StopInsideFrame(int frameNumber);

// The recorded frames put into the client's frame store as the client stores them, then the client's own
// end-of-scan evaluation of that store.
ScanOutcome EvaluateRecordedScan();

} // namespace SimHarness
