#pragma once

#include <QString>

enum class LoginOutcome { Admitted, Refused, Failed };

LoginOutcome RunLoginProcedure(const QString& userName, const QString& calibrationCode,
                               const QString& probeSerialNumber);
