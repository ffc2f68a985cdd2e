#pragma once

#include "widgets/KPW_Dialogs.h"

#include <QString>

// A start that cannot go on, told to the operator and kept in the log file of the data folder (opened there
// when it is not yet, so that whoever looks after the workstation finds the reason after the box is closed).
void RefuseStart(const QString& dataFolder, const QString& text, Dialogs::Kind kind = Dialogs::Kind::Error);
