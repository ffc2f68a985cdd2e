#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <optional>
#include <set>
#include <vector>

// Every row the history holds is one link of a chain in the order it was added: its link is the SHA-256 of
// the previous row's link and of the row's own content, so a row changed, removed or slipped in between
// shows as a link that no longer matches. The last link (the head) is also kept in a file beside the
// database, so that rows cut off the end or added after it show too. Someone who can write both the
// database and the head file can rebuild both; the chain shows changes, it does not prevent them.

// The link of a row: the previous link (hex, empty for the first row) and the row's values in the table's
// chained column order. Integers and texts count by their text, so the column's type affinity cannot
// change a link; a NULL and a blob are told apart from texts.
QByteArray ChainLink(const QByteArray& previousLink, const QString& table, const QVariantList& values);

// The head as the file beside the database keeps it. While a write is under way the file names the row it
// adds as pending, so that a write cut short either way leaves a head that matches.
struct ChainHead {
    qint64 seq = 0; // of the last row; 0 for an empty history
    QByteArray link;
    qint64 pendingSeq = 0;
    QByteArray pendingLink;
    // Findings of earlier checks, kept so that a change once found is never taken for genuine later.
    QJsonArray findings;
};

QString ChainHeadPath(const QString& databasePath);
// nullopt when there is no file; a file that cannot be read as a head gives an empty head with readable
// false.
struct ChainHeadFile {
    bool exists = false;
    bool readable = false;
    ChainHead head;
};
ChainHeadFile ReadChainHead(const QString& databasePath);
// Through the program's checked save, readable by the user only; false with the reason.
bool WriteChainHead(const QString& databasePath, const ChainHead& head, QString& error);

// One row that no longer matches, or a gap where rows went.
struct ChainFinding {
    QString table;  // runs, pictures, events, history_events; empty for the chain as a whole
    qint64 seq = 0; // its place in the chain
    QString runId;  // the run it belongs to, when it belongs to one
    QString what;   // changed, missing, inserted, head
};

struct ChainReport {
    bool checked = false; // the check ran to its end
    QString error;        // why it did not
    qint64 rows = 0;      // rows verified
    qint64 lastSeq = 0;   // the database's last row
    QByteArray lastLink;
    std::vector<ChainFinding> findings;
    std::set<QString> alteredRuns;
    bool altered() const { return !findings.empty(); }
};

// Reads every chained row of db (the database at databasePath) in chain order and compares each link and
// the head file beside it with what they should be; findings of earlier checks that the head carries are
// added. The head is read once the rows' read has begun. A cancel set from elsewhere stops it (checked
// false).
ChainReport VerifyChain(const QSqlDatabase& db, const QString& databasePath,
                        const std::atomic<bool>* cancel = nullptr);
// The quick part of the check: the database's last row (its place, link and run) against the head file.
void CompareWithHead(ChainReport& report, const ChainHeadFile& head, const QString& lastRun,
                     const std::vector<std::pair<qint64, QString>>& beyondHead = {});
// Adds a finding unless it is known (same table, place and kind); a known one without its run gets it.
void AddFinding(ChainReport& report, ChainFinding finding);
bool SameFinding(const ChainFinding& a, const ChainFinding& b);

// The findings as the head file keeps them, and back.
QJsonArray FindingsToJson(const std::vector<ChainFinding>& findings);
std::vector<ChainFinding> FindingsFromJson(const QJsonArray& json);
