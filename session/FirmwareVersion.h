#pragma once

#include <QString>

#include <optional>

// The probe's firmware and FPGA versions as the probe library reports them ("2.1(7)/3": firmware 2.1,
// build 7, FPGA 3).
struct ProbeFirmware {
    int major = 0;
    int minor = 0;
    int fpga = 0;

    // 100 × major + minor, the form the required version is compared in.
    int value() const { return 100 * major + minor; }
};

// None when the text is missing, shorter than two characters or not of the form above.
std::optional<ProbeFirmware> ParseProbeFirmware(const char* versionText);
// "2.1" and "3"; "?" for an unknown version.
QString FirmwareVersionText(const std::optional<ProbeFirmware>& firmware);
QString FpgaVersionText(const std::optional<ProbeFirmware>& firmware);
// The status strip's line, which the certificate prints too.
QString FirmwareLine(const std::optional<ProbeFirmware>& firmware);

// The firmware a guest session requires, as 100 × major + minor (version 2.1); it asks the service nothing.
constexpr int GuestRequiredFirmwareValue = 201;
// The leading number of the required version ("201", "201.5" both give 201); false when there is none.
bool ReadRequiredFirmwareValue(const QString& requiredFirmware, int* value);
