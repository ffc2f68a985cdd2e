#include "app/StartRefusal.h"

#include "app/MessageLog.h"

#include <QDebug>

void RefuseStart(const QString& dataFolder, const QString& text, Dialogs::Kind kind) {
    MessageLog::OpenIn(dataFolder);
    qCritical().noquote() << "Start refused:" << text;
    Dialogs::ShowMessage(nullptr, text, kind);
}
