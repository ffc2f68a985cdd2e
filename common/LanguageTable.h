#pragma once

#include <QString>

#include <array>
#include <vector>

// A fixed table of UI texts: row 0 holds the language names, every other used row one text,
// column 0 its English wording (the key). Unused cells are empty.
class LanguageTable {
public:
    static constexpr int Columns = 10;
    using Row = std::array<QString, Columns>;

    LanguageTable(int rowCount, std::initializer_list<std::pair<const char16_t*, const char16_t*>> texts);

    int rowCount() const { return int(rows_.size()); }
    const QString& cell(int row, int column) const { return rows_[size_t(row)][size_t(column)]; }

    // The wording of englishText in CurrentLanguage, or in the named language; the input itself when the
    // language or the text is unknown.
    QString translate(const QString& englishText) const;
    QString translate(const QString& englishText, const QString& language) const;

private:
    std::vector<Row> rows_;
};

// The process-wide language name, shared by both tables; written by the console session only (empty until it
// has read the setting).
extern QString CurrentLanguage;

const LanguageTable& LoginLanguageTable();
const LanguageTable& MainLanguageTable();

// The one lookup: the wording of englishText in the current language, from the console's table unless
// another is named; the English one where the table has none (no language read yet, an unknown one).
QString TranslateText(const QString& englishText, const LanguageTable& table = MainLanguageTable());
// The same in the named language, whatever the current one is (a document made again in its own language).
QString TranslateTextIn(const QString& language, const QString& englishText,
                        const LanguageTable& table = MainLanguageTable());
