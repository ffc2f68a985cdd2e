#pragma once

class QString;

// What the whole program looks like, set up once by the entry point. Tests that look at windows or take
// pictures of them set up the same.

// The designs name Tahoma (the windows) and Arial (the certificate); both are drawn with Liberation Sans,
// which has Arial's metrics (registered from the program's fonts folder where the system lacks it).
void InstallProgramFonts();

// The caption becomes the application's display name as well: message boxes carry it as their title, and a
// window system that appends the display name to window titles finds it already there, so both windows
// show exactly the caption.
void SetProgramCaption(const QString& caption);
