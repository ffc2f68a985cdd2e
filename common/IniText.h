#pragma once

#include <QByteArray>
#include <QByteArrayView>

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
