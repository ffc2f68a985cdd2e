#include "common/IniText.h"

#include <QList>
#include <QString>
#include <QStringDecoder>

namespace {

struct Line {
    qsizetype begin = 0; // first byte
    qsizetype end = 0;   // one past the last byte before the line ending
    qsizetype next = 0;  // start of the next line
};

QList<Line> SplitLines(QByteArrayView text) {
    QList<Line> lines;
    qsizetype begin = text.startsWith("\xEF\xBB\xBF") ? 3 : 0; // a byte-order mark is no part of the line
    while (begin < text.size()) {
        const qsizetype newline = text.indexOf('\n', begin);
        const qsizetype next = newline < 0 ? text.size() : newline + 1;
        qsizetype end = newline < 0 ? text.size() : newline;
        if (end > begin && text[end - 1] == '\r') --end;
        lines.append({begin, end, next});
        begin = next;
    }
    return lines;
}

QByteArrayView Content(QByteArrayView text, const Line& line) {
    return text.sliced(line.begin, line.end - line.begin);
}

// The section name of a header line "[name]", or nullopt for any other line.
std::optional<QByteArrayView> SectionName(QByteArrayView content) {
    const QByteArrayView trimmed = content.trimmed();
    if (!trimmed.startsWith('[')) return std::nullopt;
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0) return std::nullopt;
    return trimmed.sliced(1, close - 1).trimmed();
}

bool IsComment(QByteArrayView content) {
    const QByteArrayView trimmed = content.trimmed();
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

bool SameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The value of a key line: after the first '=', trimmed, one pair of enclosing double quotes removed.
QByteArrayView ValueOf(QByteArrayView content) {
    QByteArrayView value = content.sliced(content.indexOf('=') + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.sliced(1, value.size() - 2);
    return value;
}

struct Found {
    qsizetype header = -1; // index of the section's header line
    qsizetype key = -1;    // index of the key's line
};

Found Find(QByteArrayView text, const QList<Line>& lines, QByteArrayView section, QByteArrayView key) {
    Found found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArrayView content = Content(text, lines[i]);
        if (const auto name = SectionName(content)) {
            if (found.header >= 0) break; // the first matching section ends here
            if (SameName(*name, section)) found.header = i;
            continue;
        }
        if (found.header < 0 || IsComment(content)) continue;
        const qsizetype equals = content.indexOf('=');
        if (equals >= 0 && SameName(content.first(equals).trimmed(), key)) {
            found.key = i;
            break;
        }
    }
    return found;
}

QByteArray LineEnding(QByteArrayView text, const QList<Line>& lines) {
    for (const Line& line : lines) {
        if (line.next > line.end) return text.sliced(line.end, line.next - line.end).toByteArray();
    }
#ifdef Q_OS_WIN
    return "\r\n";
#else
    return "\n";
#endif
}

} // namespace

std::optional<QByteArray> IniValue(QByteArrayView text, QByteArrayView section, QByteArrayView key) {
    const QList<Line> lines = SplitLines(text);
    const Found found = Find(text, lines, section, key);
    if (found.key < 0) return std::nullopt;
    return ValueOf(Content(text, lines[found.key])).toByteArray();
}

QByteArray WithIniValue(QByteArrayView text, QByteArrayView section, QByteArrayView key,
                        QByteArrayView value) {
    const QList<Line> lines = SplitLines(text);
    const Found found = Find(text, lines, section, key);
    const QByteArray eol = LineEnding(text, lines);
    QByteArray out;
    out.reserve(text.size() + section.size() + key.size() + value.size() + 8);

    if (found.key >= 0) {
        // Keep the key as written, with the spaces after '='; only the value changes.
        const Line& line = lines[found.key];
        const QByteArrayView content = Content(text, line);
        qsizetype valueStart = content.indexOf('=') + 1;
        while (valueStart < content.size() && (content[valueStart] == ' ' || content[valueStart] == '\t'))
            ++valueStart;
        out += text.first(line.begin + valueStart);
        out += value;
        out += text.sliced(line.end);
        return out;
    }
    if (found.header >= 0) {
        const Line& header = lines[found.header];
        out += text.first(header.next);
        if (header.next == header.end) out += eol; // a header on the last line without a line ending
        out += key;
        out += '=';
        out += value;
        out += eol;
        out += text.sliced(header.next);
        return out;
    }
    out += text;
    if (!lines.isEmpty() && lines.last().next == lines.last().end) out += eol;
    out += '[';
    out += section;
    out += ']';
    out += eol;
    out += key;
    out += '=';
    out += value;
    out += eol;
    return out;
}

IniEntries ReadIniEntries(QByteArrayView text) {
    IniEntries read;
    const QList<Line> lines = SplitLines(text);
    QByteArrayView section;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArrayView content = Content(text, lines[i]);
        if (content.trimmed().isEmpty() || IsComment(content)) continue;
        if (const auto name = SectionName(content)) {
            section = *name;
            continue;
        }
        const qsizetype equals = content.indexOf('=');
        const QByteArrayView key = equals < 0 ? QByteArrayView() : content.first(equals).trimmed();
        if (key.isEmpty()) {
            read.entries.clear();
            read.badLine = int(i + 1);
            read.badText = content.toByteArray();
            return read;
        }
        read.entries.append(
            {int(i + 1), section.toByteArray(), key.toByteArray(), ValueOf(content).toByteArray()});
    }
    return read;
}

namespace {

// UTF-16 code units from bytes in the given order; nullopt at an odd byte, an unpaired surrogate or a NUL.
std::optional<QByteArray> DecodeUtf16(QByteArrayView bytes, bool bigEndian, int* badLine) {
    QString text;
    text.reserve(bytes.size() / 2);
    int line = 1;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        if (i + 1 >= bytes.size()) break;
        const auto first = uchar(bytes[i]);
        const auto second = uchar(bytes[i + 1]);
        text.append(QChar(char16_t(bigEndian ? (first << 8) | second : (second << 8) | first)));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool paired = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (c.isNull() || (c.isSurrogate() && !paired)) {
            if (badLine) *badLine = line;
            return std::nullopt;
        }
        if (paired) ++i;
        if (c == u'\n') ++line;
    }
    if (bytes.size() % 2 != 0) {
        if (badLine) *badLine = line;
        return std::nullopt;
    }
    return text.toUtf8();
}

std::optional<QByteArray> CheckUtf8(QByteArrayView bytes, int* badLine) {
    int line = 1;
    qsizetype begin = 0;
    while (begin <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', begin);
        if (end < 0) end = bytes.size();
        // No sequence of UTF-8 holds the byte of '\n', so each line decodes on its own.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(bytes.sliced(begin, end - begin));
        if (decoder.hasError() || decoded.contains(QChar(u'\0'))) {
            if (badLine) *badLine = line;
            return std::nullopt;
        }
        ++line;
        begin = end + 1;
    }
    return bytes.toByteArray();
}

} // namespace

std::optional<QByteArray> DecodeIniFile(QByteArrayView bytes, int* badLine) {
    if (bytes.startsWith("\xFF\xFE")) return DecodeUtf16(bytes.sliced(2), false, badLine);
    if (bytes.startsWith("\xFE\xFF")) return DecodeUtf16(bytes.sliced(2), true, badLine);
    if (bytes.startsWith("\xEF\xBB\xBF")) return CheckUtf8(bytes.sliced(3), badLine);
    return CheckUtf8(bytes, badLine);
}
