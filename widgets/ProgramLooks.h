#pragma once

#include <QString>

// What the whole program looks like, set up once by the entry point. Tests that look at windows or take
// pictures of them set up the same.

// The designs name Tahoma (the windows) and Arial (the certificate); both are drawn with Liberation Sans,
// which has Arial's metrics (registered from the program's fonts folder where the system lacks it).
void InstallProgramFonts();

// The fonts, and disabled texts that stay readable: the styles draw them in a light grey (Fusion's is about
// 1.9 : 1 on white), while the console shows a finished step's status in its disabled panels. They are drawn
// in a darker grey, at least 4.5 : 1 on white and on the buttons' and fields' grey, still lighter than the
// black of enabled texts.
void InstallProgramLooks();
// That grey.
inline constexpr unsigned DisabledTextRgb = 0x5c5c5c;

// The caption is the title of both windows and of the message boxes. It is not made the application's
// display name: window systems append that to every title that does not end with it, the certificate
// preview's and the file dialogs' too.
void SetProgramCaption(const QString& caption);
// The caption set; the application's display name until one is set.
QString ProgramCaption();
