#pragma once

#include <QString>

enum class LoginOutcome { Admitted, Refused, Failed };

// The login procedure without its messages: a fresh ServiceProxy every call; the guest credential in both
// fields admits without a request (exact comparison; an empty guest credential disables it); otherwise the
// serial number, read as a signed 32-bit decimal and widened, goes to "login" with the two texts. Only the
// exact reply "passed" admits; any other reply is Refused; any error, an unusable serial number included, is
// Failed.
LoginOutcome RunLoginProcedure(const QString& userName, const QString& calibrationCode,
                               const QString& probeSerialNumber);
