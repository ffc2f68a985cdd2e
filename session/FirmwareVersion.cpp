#include "session/FirmwareVersion.h"

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

std::optional<ProbeFirmware> ParseProbeFirmware(const char* versionText) {
    int build = 0;
    ProbeFirmware firmware;
    if (!versionText || versionText[0] == '\0' || versionText[1] == '\0') return std::nullopt;
    if (std::sscanf(versionText, "%d.%d(%d)/%d", &firmware.major, &firmware.minor, &build, &firmware.fpga) !=
        4)
        return std::nullopt;
    return firmware;
}

QString FirmwareVersionText(const std::optional<ProbeFirmware>& firmware) {
    return firmware ? u"%1.%2"_s.arg(firmware->major).arg(firmware->minor) : u"?"_s;
}

QString FpgaVersionText(const std::optional<ProbeFirmware>& firmware) {
    return firmware ? QString::number(firmware->fpga) : u"?"_s;
}

QString FirmwareLine(const std::optional<ProbeFirmware>& firmware) {
    return u"Firmware version : "_s + FirmwareVersionText(firmware) + u"    FPGA version : "_s +
           FpgaVersionText(firmware);
}

bool ReadRequiredFirmwareValue(const QString& requiredFirmware, int* value) {
    const QByteArray text = requiredFirmware.toLatin1();
    int major = 0, minor = 0;
    if (std::sscanf(text.constData(), "%d.%d", &major, &minor) < 1) return false;
    *value = major;
    return true;
}
