#pragma once

#include <QString>
#include <QStringList>

// The windows are designed in Tahoma and the certificate in Arial. Where the system lacks them (Wine, a bare
// Windows), the metric-compatible Liberation Sans that the Linux edition uses stands in, shipped with the
// Windows edition in a fonts folder beside the program, so that layout and certificate are the same.
namespace BundledFonts {

inline const QString StandIn = QStringLiteral("Liberation Sans");
inline const QStringList DesignFamilies{QStringLiteral("Tahoma"), QStringLiteral("Arial")};

// Whether the bundled fonts are needed: some design family is missing and so is the stand-in.
bool Needed(const QStringList& availableFamilies);
// Registers every .ttf in folder as an application font; the families it added.
QStringList Register(const QString& folder);
// Register(folder) when the system's fonts make them needed.
QStringList RegisterWhereMissing(const QString& folder);

} // namespace BundledFonts
