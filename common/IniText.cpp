#include "common/IniText.h"

#include <QList>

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
    const QByteArrayView content = Content(text, lines[found.key]);
    QByteArrayView value = content.sliced(content.indexOf('=') + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.sliced(1, value.size() - 2);
    return value.toByteArray();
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
