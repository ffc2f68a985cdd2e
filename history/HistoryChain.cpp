/*
 * Links the rows of the chained tables by SHA-256 and checks those links against the database and
 * the head file beside it. ChainLink() hashes one row together with the link before it.
 * VerifyChain() merges the tables by chain_seq, compares stored links with recomputed ones and
 * hands the last row to CompareWithHead(), which holds it against the head file. Both gather what
 * they find through AddFinding(), which drops repeats. The head file carries findings as JSON, so
 * a check also brings back those of earlier checks.
 */
#include "history/HistoryChain.h"

#include "common/CheckedSave.h"
#include "common/RegularFile.h"
#include "history/HistorySchema.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Qt SQL binds a null text or byte array as NULL, so its link counts it as one.
bool IsNullValue(const QVariant& value) {
    // In Qt 6 a variant holding a null QString or QByteArray is not itself null, so the held value
    // is asked too. An empty text that is not null counts as a text.
    if (value.isNull()) return true;
    if (value.typeId() == QMetaType::QString) return value.toString().isNull();
    if (value.typeId() == QMetaType::QByteArray) return value.toByteArray().isNull();
    return false;
}

// A value that is not NULL goes in with its length, so that text cannot move between neighbouring
// columns unseen: ab and c give v2:abv1:c, a and bc give v1:av2:bc. The length counts UTF-8 bytes.
// An empty text gives v0: and so differs from a NULL.
void AddValue(QCryptographicHash& hash, const QVariant& value) {
    if (IsNullValue(value)) {
        hash.addData(QByteArrayView("n;"));
        return;
    }
    const bool blob = value.typeId() == QMetaType::QByteArray;
    const QByteArray bytes = blob ? value.toByteArray() : value.toString().toUtf8();
    hash.addData(blob ? QByteArrayView("b") : QByteArrayView("v"));
    hash.addData(QByteArray::number(bytes.size()));
    hash.addData(QByteArrayView(":"));
    hash.addData(bytes);
}

constexpr qint64 MaxHeadBytes = 1 << 20;

QString Key(const char* name) {
    return QString::fromLatin1(name);
}

} // namespace

// The result is 64 lowercase hex digits, and it is those digits, not the 32 raw bytes, that go
// into the next link. Changing the separators or the order of the values here makes links already
// stored mismatch.
QByteArray ChainLink(const QByteArray& previousLink, const QString& table, const QVariantList& values) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(previousLink);
    hash.addData(QByteArrayView("\n"));
    hash.addData(table.toUtf8());
    hash.addData(QByteArrayView("\n"));
    for (const QVariant& value : values)
        AddValue(hash, value);
    return hash.result().toHex();
}

QString ChainHeadPath(const QString& databasePath) {
    return databasePath + u".head"_s;
}

// The early returns leave the head empty and readable false; exists is set before the read, so a
// caller can tell a missing file from a damaged one. Absent keys read as 0 or empty, so a file
// without pendingSeq has no write under way.
ChainHeadFile ReadChainHead(const QString& databasePath) {
    ChainHeadFile file;
    const QString path = ChainHeadPath(databasePath);
    file.exists = KindOfPath(path) != PathKind::Missing;
    if (!file.exists) return file;
    const std::optional<QByteArray> bytes = ReadSmallRegularFile(path, MaxHeadBytes);
    if (!bytes) return file;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return file;
    const QJsonObject object = document.object();
    if (object.value(Key("format")).toString() != u"history head 1"_s) return file;
    file.head.seq = qint64(object.value(Key("seq")).toDouble());
    file.head.link = object.value(Key("link")).toString().toLatin1();
    file.head.pendingSeq = qint64(object.value(Key("pendingSeq")).toDouble());
    file.head.pendingLink = object.value(Key("pendingLink")).toString().toLatin1();
    file.head.findings = object.value(Key("findings")).toArray();
    file.readable = true;
    return file;
}

bool WriteChainHead(const QString& databasePath, const ChainHead& head, QString& error) {
    QJsonObject object{{Key("format"), u"history head 1"_s},
                       {Key("seq"), double(head.seq)},
                       {Key("link"), QString::fromLatin1(head.link)}};
    if (head.pendingSeq > 0) {
        object.insert(Key("pendingSeq"), double(head.pendingSeq));
        object.insert(Key("pendingLink"), QString::fromLatin1(head.pendingLink));
    }
    if (!head.findings.isEmpty()) object.insert(Key("findings"), head.findings);
    CheckedSave::Options options;
    options.ownerOnly = true;
    const QByteArray bytes = QJsonDocument(object).toJson();
    CheckedSave::Outcome outcome;
    // On Windows a file another thread or console is reading at that moment cannot be replaced; that reader
    // lets go within milliseconds. A full disk is not waited on.
    for (int attempt = 0; attempt < 10; ++attempt) {
        outcome = CheckedSave::SaveFile(ChainHeadPath(databasePath), bytes, options);
        if (outcome.saved || outcome.diskFull) break;
        // Ten failed attempts sleep 10 times 20 ms, 200 ms in all, before the last reason goes to
        // the caller.
        QThread::msleep(20);
    }
    if (!outcome.saved) error = outcome.reason;
    return outcome.saved;
}

QJsonArray FindingsToJson(const std::vector<ChainFinding>& findings) {
    QJsonArray array;
    for (const ChainFinding& finding : findings)
        array.append(QJsonObject{{Key("table"), finding.table},
                                 {Key("seq"), double(finding.seq)},
                                 {Key("run"), finding.runId},
                                 {Key("what"), finding.what}});
    return array;
}

std::vector<ChainFinding> FindingsFromJson(const QJsonArray& json) {
    std::vector<ChainFinding> findings;
    for (const auto& value : json) {
        const QJsonObject object = value.toObject();
        findings.push_back({object.value(Key("table")).toString(),
                            qint64(object.value(Key("seq")).toDouble()), object.value(Key("run")).toString(),
                            object.value(Key("what")).toString()});
    }
    return findings;
}

namespace {

// One table read in chain order, a row ahead.
struct Cursor {
    const ChainedTable* table = nullptr;
    std::unique_ptr<QSqlQuery> query;
    int runIndex = -1;
    bool has = false;
    // Taken from column 0, the row's place in the chain; stale once has is false.
    qint64 seq = 0;

    bool advance() {
        has = query->next();
        if (has) seq = query->value(0).toLongLong();
        return has;
    }
};

} // namespace

// The run is left out of the comparison, so a finding first noted without its run meets the same
// one found with it.
bool SameFinding(const ChainFinding& a, const ChainFinding& b) {
    return a.table == b.table && a.seq == b.seq && a.what == b.what;
}

void AddFinding(ChainReport& report, ChainFinding finding) {
    // Done before the search for a repeat, so the run is marked even when the finding is already
    // known.
    if (!finding.runId.isEmpty()) report.alteredRuns.insert(finding.runId);
    for (ChainFinding& known : report.findings) {
        if (!SameFinding(known, finding)) continue;
        if (known.runId.isEmpty()) known.runId = finding.runId;
        return;
    }
    report.findings.push_back(std::move(finding));
}

// Needs lastSeq and lastLink already set in the report.
void CompareWithHead(ChainReport& report, const ChainHeadFile& headFile, const QString& lastRun,
                     const std::vector<std::pair<qint64, QString>>& beyondHead) {
    const qint64 lastSeq = report.lastSeq;
    const QByteArray& lastLink = report.lastLink;
    const ChainHead& head = headFile.head;
    if (!headFile.exists) {
        // An empty history without a head file is a new one and gives no finding.
        if (lastSeq > 0) AddFinding(report, {QString(), lastSeq, QString(), u"head missing"_s});
        return;
    }
    if (!headFile.readable) {
        AddFinding(report, {QString(), lastSeq, QString(), u"head unreadable"_s});
        return;
    }
    const bool atHead = lastSeq == head.seq && lastLink == head.link;
    // A write cut short may leave either end. With rows up to 12 and three being added, the file
    // says seq 12 and pendingSeq 15: stopped before the commit the database ends at 12, after it
    // at 15, and both match.
    const bool atPending = head.pendingSeq > 0 && lastSeq == head.pendingSeq && lastLink == head.pendingLink;
    if (!atHead && !atPending) {
        // With the head at 10, a database ending at 8 gives "cut off" at 9, one ending at 10 with
        // another link gives "head mismatch", and one ending at 12 gives "beyond head" at 11.
        if (lastSeq < head.seq) {
            AddFinding(report, {QString(), lastSeq + 1, QString(), u"cut off"_s});
        } else if (lastSeq == head.seq) {
            AddFinding(report, {QString(), lastSeq, lastRun, u"head mismatch"_s});
        } else {
            AddFinding(report, {QString(), head.seq + 1, QString(), u"beyond head"_s});
            for (const auto& [seq, run] : beyondHead)
                if (!run.isEmpty()) report.alteredRuns.insert(run);
        }
    }
    for (const ChainFinding& known : FindingsFromJson(head.findings))
        AddFinding(report, known);
}

ChainReport VerifyChain(const QSqlDatabase& db, const QString& databasePath,
                        const std::atomic<bool>* cancel) {
    ChainReport report;
    std::vector<Cursor> cursors;
    for (const ChainedTable& table : ChainedTables()) {
        Cursor cursor;
        cursor.table = &table;
        cursor.query = std::make_unique<QSqlQuery>(db);
        cursor.query->setForwardOnly(true);
        cursor.runIndex = int(table.columns.indexOf(table.runColumn));
        // The link is selected after the chained columns, which puts it at index count when the
        // row is read below.
        if (!cursor.query->prepare(u"SELECT %1, link FROM %2 ORDER BY chain_seq"_s.arg(
                table.columns.join(u", "_s), table.name)) ||
            !cursor.query->exec()) {
            report.error = cursor.query->lastError().text();
            return report;
        }
        cursor.advance();
        cursors.push_back(std::move(cursor));
    }
    // Read only now that every table's read has begun: the read lock keeps a write from committing until the
    // walk ends, so the head seen is the one of the rows seen (a writer waiting for the lock has named its
    // rows as pending). Read before, a run recorded in between would show as slipped in after the head.
    const ChainHeadFile headFile = ReadChainHead(databasePath);
    const ChainHead& head = headFile.head;
    // Rows after the head's last, whose runs the head cannot vouch for.
    std::vector<std::pair<qint64, QString>> beyondHead;
    QVariantList values;
    qint64 lastSeq = 0;
    QByteArray lastLink;
    QString lastRun;
    for (;;) {
        Cursor* next = nullptr;
        // Taking the lowest place among the tables' next rows merges them back into the order in
        // which they were added.
        for (Cursor& cursor : cursors)
            if (cursor.has && (!next || cursor.seq < next->seq)) next = &cursor;
        if (!next) break;
        // Cancel is looked at before rows 0, 4096, 8192 and so on.
        if (cancel && (report.rows & 0xfff) == 0 && cancel->load()) {
            report.error = u"stopped"_s;
            return report;
        }
        QSqlQuery& query = *next->query;
        const int count = int(next->table->columns.size());
        values.clear();
        for (int c = 0; c < count; ++c)
            values << query.value(c);
        const QByteArray stored = query.value(count).toString().toLatin1();
        const QString runId = next->runIndex >= 0 ? values[next->runIndex].toString() : QString();
        const qint64 seq = next->seq;
        if (seq <= lastSeq) {
            // Two rows cannot hold one place: one of them was put there by hand.
            AddFinding(report, {next->table->name, seq, runId, u"inserted"_s});
        } else if (seq != lastSeq + 1) {
            // Places 4 then 7 give one finding at 5, with the run of row 7. The link of row 7
            // builds on row 6, which is gone, so it is not recomputed.
            AddFinding(report, {next->table->name, lastSeq + 1, runId, u"missing"_s});
        } else if (ChainLink(lastLink, next->table->name, values) != stored) {
            AddFinding(report, {next->table->name, seq, runId, u"changed"_s});
        }
        if (headFile.readable && seq > head.seq) beyondHead.emplace_back(seq, runId);
        if (seq > lastSeq) {
            lastSeq = seq;
            // The stored link is carried on, not the recomputed one, so one changed row gives one
            // finding instead of one for each row after it.
            lastLink = stored;
            lastRun = runId;
        }
        ++report.rows;
        next->advance();
    }
    for (const Cursor& cursor : cursors) {
        // next() gives false at the end of the rows and on an error alike, so a read that broke
        // off is told apart here, before checked is set.
        if (cursor.query->lastError().isValid()) {
            report.error = cursor.query->lastError().text();
            return report;
        }
    }
    report.lastSeq = lastSeq;
    report.lastLink = lastLink;
    CompareWithHead(report, headFile, lastRun, beyondHead);
    report.checked = true;
    return report;
}
