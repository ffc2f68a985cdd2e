#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// Reading and editing one key of a Windows INI text in place. Section and key names match without regard
// to case, as Windows matches them; the first matching section and, in it, the first matching key count.
// Lines that start with ';' or '#' are comments.

// The key's value with the white space around it and one pair of enclosing double quotes removed; nullopt
// when the section or the key is missing.
std::optional<QByteArray> IniValue(QByteArrayView text, QByteArrayView section, QByteArrayView key);

// The text with the key set to value and every other byte as it was: the value of the key's line is
// replaced, or the key is added right after the section's header, or the section with the key is added at
// the end. New lines end as the text's first line does ("\n" when it has none, "\r\n" on Windows).
QByteArray WithIniValue(QByteArrayView text, QByteArrayView section, QByteArrayView key,
                        QByteArrayView value);

// One "key=value" line of an INI text, its value as IniValue gives it.
struct IniEntry {
    int line = 0;       // counted from 1
    QByteArray section; // as written in the header above it; empty before the first header
    QByteArray key;     // with the white space around it removed
    QByteArray value;
};

// Every key line of the text in order, or the first line that is none of: blank, a comment, a section
// header, "key=value" with a key that is not empty.
struct IniEntries {
    QList<IniEntry> entries;
    int badLine = 0;    // 0 when every line is one of those
    QByteArray badText; // that line as written
};
IniEntries ReadIniEntries(QByteArrayView text);

// The text of an INI file as UTF-8 without a byte-order mark: UTF-8 with or without one, or UTF-16 (little or
// big endian) with one. An undecodable byte or code unit, or a NUL character (what a UTF-16 file without a
// mark reads as), gives nullopt and the line it is on, counted from 1.
std::optional<QByteArray> DecodeIniFile(QByteArrayView bytes, int* badLine = nullptr);
