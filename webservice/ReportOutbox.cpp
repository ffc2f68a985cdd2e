#include "webservice/ReportOutbox.h"

#include "common/CheckedSave.h"
#include "common/LanguageTable.h"
#include "webservice/ReportFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using CheckedSave::SyncFolder;

namespace {

const QString OutboxName = u"Outbox"_s;
const QString SetAsideName = u"Set aside"_s;
const QString DeliveredName = u"Delivered"_s;
const QString SendingSuffix = u".sending"_s;
constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions OwnerFolder = OwnerOnly | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OthersMay = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther | QFileDevice::ExeOther;

// Six to nine digits fit a qint64; the end anchor keeps report-000012.json.sending from counting
// as waiting.
const QRegularExpression& WaitingName() {
    static const QRegularExpression re(u"^report-([0-9]{6,9})\\.json$"_s);
    return re;
}

const QRegularExpression& SendingName() {
    static const QRegularExpression re(u"^report-([0-9]{6,9})\\.json\\.sending$"_s);
    return re;
}

// exists() follows a link and is false for a dangling one, yet the name is taken, so the link is
// asked for too.
bool Occupied(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// System brings in pipes, devices and broken links and Hidden the dot files, so that scan sees
// them and can move them aside. A folder that does not exist gives an empty list.
QFileInfoList FolderEntries(const QString& folder) {
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

bool IsOwnFolderName(const QString& name) {
    return name == SetAsideName || name == DeliveredName;
}

bool IsFolder(const QFileInfo& info) {
    return info.isDir() && !info.isSymLink();
}

// Said once per process for each path: a file in the place of a folder stays until someone moves it, and
// every scan would find it again.
bool FirstNotice(const QString& path) {
    static QSet<QString> told;
    if (told.contains(path)) return false;
    told.insert(path);
    return true;
}

// What a delivered report's file says once every call it owed was answered: setUsedcode (when it was
// owed) and calibration, nothing owed, no code.
CalibrationReport Completed(CalibrationReport report) {
    if (report.setUsedcodeOwed) report.answered.append(u"setUsedcode"_s);
    if (!ReportFile::IsDelivered(report)) report.answered.append(u"calibration"_s);
    report.setUsedcodeOwed = false;
    report.code.clear();
    return report;
}

// A plain file of at most the size of a report, read; nothing when it is anything else.
std::optional<CalibrationReport> ReadReport(const QFileInfo& info) {
    if (info.isSymLink() || !info.isFile() || info.size() > ReportFile::MaxBytes) return std::nullopt;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // One byte more than allowed is read, so that a file that grew after the size check is still
    // refused by Read, not cut to fit.
    return ReportFile::Read(file.read(ReportFile::MaxBytes + 1));
}

// A report file may hold a one-time code: one that others may read (copied in by hand, written by another
// program) becomes the user's only, as the program writes them. Windows keeps no such bits.
void MakePrivate(const QString& path, QFileDevice::Permissions keep) {
#if defined(Q_OS_UNIX)
    // Nothing changes when no group or other bit is set; otherwise keep replaces the whole set.
    // For a folder keep needs the execute bit, or its owner could not enter it.
    if (QFile::permissions(path) & OthersMay) QFile::setPermissions(path, keep);
#else
    Q_UNUSED(path);
    Q_UNUSED(keep);
#endif
}

} // namespace

ReportOutbox::ReportOutbox(QString folder)
    : folder_(std::move(folder)) {}

ReportOutbox ReportOutbox::inDataFolder(const QString& dataFolder) {
    if (dataFolder.isEmpty()) return ReportOutbox(QString());
    return ReportOutbox(QDir(QDir::fromNativeSeparators(dataFolder)).filePath(OutboxName));
}

QString ReportOutbox::setAsideFolder() const {
    return folder_.isEmpty() ? QString() : QDir(folder_).filePath(SetAsideName);
}

QString ReportOutbox::deliveredFolder() const {
    return folder_.isEmpty() ? QString() : QDir(folder_).filePath(DeliveredName);
}

int ReportOutbox::waitingCount() const {
    if (folder_.isEmpty()) return 0;
    int count = 0;
    for (const QFileInfo& info : FolderEntries(folder_)) {
        if (WaitingName().match(info.fileName()).hasMatch()) ++count;
    }
    return count;
}

ReportOutbox::Scan ReportOutbox::scan() {
    Scan result;
    if (folder_.isEmpty() || !QFileInfo(folder_).isDir()) return result;
    MakePrivate(folder_, OwnerFolder);
    completeDelivered();
    for (const QString& own : {setAsideFolder(), deliveredFolder()}) {
        if (Occupied(own) && !IsFolder(QFileInfo(own)) && FirstNotice(own)) result.notFolders.append(own);
    }
    // Nothing can go aside: what is not to be sent stays where it is, unsent, and is named only once.
    const bool asideBlocked = Occupied(setAsideFolder()) && !IsFolder(QFileInfo(setAsideFolder()));
    const bool tellBlocked = result.notFolders.contains(setAsideFolder());
    QList<std::pair<qint64, Entry>> waiting;
    for (const QFileInfo& info : FolderEntries(folder_)) {
        const QString name = info.fileName();
        if (IsOwnFolderName(name)) continue;
        QStringList* list = &result.setAside;
        std::optional<CalibrationReport> interrupted;
        if (const QRegularExpressionMatch match = WaitingName().match(name); match.hasMatch()) {
            // Only a plain file is opened: a link, a pipe or a device in its place is set aside unread.
            if (auto report = ReadReport(info)) {
                MakePrivate(info.filePath(), OwnerOnly);
                if (ReportFile::IsDelivered(*report)) {
                    if (!moveInto(name, deliveredFolder()).isEmpty()) result.delivered.append(name);
                    continue;
                }
                waiting.append({match.captured(1).toLongLong(), Entry{name, *report}});
                continue;
            }
        } else if (SendingName().match(name).hasMatch()) {
            list = &result.interrupted;
            interrupted = ReadReport(info);
            // Its answer came and was recorded; only the move to the delivered ones had failed.
            if (interrupted && ReportFile::IsDelivered(*interrupted)) {
                const QString waitingName = name.chopped(SendingSuffix.size());
                if (!moveInto(name, deliveredFolder(), waitingName).isEmpty())
                    result.delivered.append(waitingName);
                continue;
            }
        }
        if (asideBlocked && !tellBlocked) continue;
        list->append(name);
        const QString aside = asideBlocked ? QString() : moveInto(name, setAsideFolder());
        if (aside.isEmpty()) {
            result.couldNotMove.append(name);
            if (result.moveError.isEmpty() && !asideBlocked) result.moveError = error_;
        }
        if (interrupted) result.interruptedReports.append({aside.isEmpty() ? name : aside, *interrupted});
    }
    std::sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [sequence, entry] : waiting)
        result.waiting.append(std::move(entry));
    return result;
}

// A delivered report whose last rewrite failed (a full disk) still lists what it owed then: rewritten as
// delivered, without the code, as soon as there is room. One that cannot be rewritten waits for the next
// scan; it is never sent again either way.
void ReportOutbox::completeDelivered() {
    const QString delivered = deliveredFolder();
    if (!IsFolder(QFileInfo(delivered))) return;
    for (const QFileInfo& info : FolderEntries(delivered)) {
        const std::optional<CalibrationReport> report = ReadReport(info);
        if (!report || ReportFile::IsDelivered(*report)) continue;
        const QString kept = error_;
        writeFile(info.filePath(), Completed(*report));
        error_ = kept;
    }
}

QString ReportOutbox::add(const CalibrationReport& report) {
    if (!ensureFolder(folder_)) return {};
    const QString name = nextFileName();
    return writeFile(QDir(folder_).filePath(name), report) ? name : QString();
}

bool ReportOutbox::update(const QString& fileName, const CalibrationReport& report) {
    return writeFile(QDir(folder_).filePath(fileName), report);
}

QString ReportOutbox::keepAside(const CalibrationReport& report, bool unanswered) {
    if (!ensureFolder(folder_) || !ensureFolder(setAsideFolder())) return {};
    const QDir aside(setAsideFolder());
    const QString suffix = unanswered ? SendingSuffix : QString();
    QString name = nextFileName() + suffix;
    for (int n = 2; Occupied(aside.filePath(name)); ++n)
        name = QFileInfo(nextFileName()).completeBaseName() + u"-%1.json"_s.arg(n) + suffix;
    return writeFile(aside.filePath(name), report) ? aside.filePath(name) : QString();
}

QString ReportOutbox::sendingName(const QString& fileName) {
    return fileName + SendingSuffix;
}

QString ReportOutbox::waitingPath(const QString& fileName) const {
    return QDir(folder_).filePath(fileName);
}

QString ReportOutbox::sendingPath(const QString& fileName) const {
    return QDir(folder_).filePath(sendingName(fileName));
}

bool ReportOutbox::holdsWaiting(const QString& fileName) const {
    return QFileInfo(waitingPath(fileName)).isFile();
}

bool ReportOutbox::holdsSending(const QString& fileName) const {
    return QFileInfo(sendingPath(fileName)).isFile();
}

bool ReportOutbox::beginSending(const QString& fileName) {
    const QDir dir(folder_);
    return moveEntry(dir.filePath(fileName), dir.filePath(sendingName(fileName)));
}

bool ReportOutbox::finishSending(const QString& fileName) {
    return !moveInto(sendingName(fileName), deliveredFolder(), fileName).isEmpty();
}

bool ReportOutbox::returnToWaiting(const QString& fileName, const CalibrationReport& stillOwed) {
    const QDir dir(folder_);
    // Written first: until the sending file goes, a crash leaves a report that is never sent twice.
    if (!writeFile(dir.filePath(fileName), stillOwed)) {
        // No room for the new record: the sending file goes back as it is, with the last record written,
        // which owes more than is owed (a setUsedcode marked twice changes nothing), never less.
        const QString why = error_;
        moveEntry(dir.filePath(sendingName(fileName)), dir.filePath(fileName));
        error_ = why;
        return false;
    }
    if (!QFile::remove(dir.filePath(sendingName(fileName)))) {
        error_ = TranslateText(u"cannot remove %1 from %2"_s)
                     .arg(sendingName(fileName), QDir::toNativeSeparators(folder_));
        return false;
    }
    SyncFolder(folder_);
    return true;
}

QString ReportOutbox::setAsideSending(const QString& fileName, bool refused) {
    return moveInto(sendingName(fileName), setAsideFolder(), refused ? fileName : QString());
}

QList<ReportOutbox::RunRecord> ReportOutbox::runs() const {
    QList<RunRecord> records;
    if (folder_.isEmpty()) return records;
    auto collect = [&records](const QString& folder, auto stateOf) {
        for (const QFileInfo& info : FolderEntries(folder)) {
            const std::optional<RunState> state = stateOf(info.fileName());
            if (!state) continue;
            const std::optional<CalibrationReport> report = ReadReport(info);
            if (report && !report->runId.isNull())
                records.append({report->runId, *state, info.filePath(), *report});
        }
    };
    collect(folder_, [](const QString& name) -> std::optional<RunState> {
        if (WaitingName().match(name).hasMatch()) return RunState::Waiting;
        if (SendingName().match(name).hasMatch()) return RunState::OnTheWire;
        return std::nullopt;
    });
    // A file that says its calibration was answered is delivered wherever a failed move left it.
    for (RunRecord& record : records) {
        if (ReportFile::IsDelivered(record.report)) record.state = RunState::Delivered;
    }
    // A report set aside while its calibration was on the wire keeps ".sending" in its name (with ".2" and on
    // when a name was taken): the service may have it.
    collect(setAsideFolder(), [](const QString& name) -> std::optional<RunState> {
        static const QRegularExpression unanswered(u"\\.sending(\\.[0-9]+)?$"_s);
        return unanswered.match(name).hasMatch() ? RunState::Uncertain : RunState::SetAside;
    });
    collect(deliveredFolder(), [](const QString&) -> std::optional<RunState> { return RunState::Delivered; });
    return records;
}

// The first record wins, and runs lists the outbox first, by name: if a crash in returnToWaiting
// left both report-000003.json and its .sending twin, the run is Waiting. A null identifier is
// never recorded, so it gives Unknown.
ReportOutbox::RunState ReportOutbox::stateOfRun(const QUuid& runId) const {
    for (const RunRecord& record : runs()) {
        if (record.runId == runId) return record.state;
    }
    return RunState::Unknown;
}

bool ReportOutbox::ensureFolder(const QString& path) {
    if (path.isEmpty()) {
        error_ = TranslateText(u"there is no data folder"_s);
        return false;
    }
    const QFileInfo info(path);
    if (IsFolder(info)) return true;
    if (Occupied(path)) {
        error_ = TranslateText(u"%1 is not a folder"_s).arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (!QDir().mkdir(path, OwnerFolder)) {
        error_ = TranslateText(u"cannot create the folder %1"_s).arg(QDir::toNativeSeparators(path));
        return false;
    }
    SyncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool ReportOutbox::writeFile(const QString& path, const CalibrationReport& report) {
    // Only the user may read it: it can hold the calibration code while setUsedcode is owed.
    const CheckedSave::Outcome saved =
        CheckedSave::SaveFile(path, ReportFile::Write(report), CheckedSave::Options{.ownerOnly = true});
    // A success does not clear error_, so the text means something only right after a failure.
    if (!saved.saved) error_ = saved.reason;
    return saved.saved;
}

QString ReportOutbox::moveInto(const QString& fileName, const QString& folder, const QString& newName) {
    if (!ensureFolder(folder)) return {};
    const QDir into(folder);
    const QString name = newName.isEmpty() ? fileName : newName;
    QString target = name;
    for (int n = 2; Occupied(into.filePath(target)); ++n)
        target = name + u".%1"_s.arg(n);
    if (!moveEntry(QDir(folder_).filePath(fileName), into.filePath(target))) return {};
    return into.filePath(target);
}

bool ReportOutbox::moveEntry(const QString& from, const QString& to) {
    const CheckedSave::Outcome moved = CheckedSave::RenameEntry(from, to);
    if (!moved.saved) error_ = moved.reason;
    return moved.saved;
}

// One more than the highest number waiting, on the wire or delivered: with 4 still sending and 7
// delivered, the next is report-000008.json. Delivered reports count so that an emptied outbox
// does not start again at 1. The padding is a minimum, so 1000000 keeps its seven digits.
QString ReportOutbox::nextFileName() const {
    qint64 last = 0;
    for (const QString& folder : {folder_, deliveredFolder()}) {
        for (const QFileInfo& info : FolderEntries(folder)) {
            QRegularExpressionMatch match = WaitingName().match(info.fileName());
            if (!match.hasMatch()) match = SendingName().match(info.fileName());
            if (match.hasMatch()) last = std::max(last, match.captured(1).toLongLong());
        }
    }
    return u"report-%1.json"_s.arg(last + 1, 6, 10, QChar(u'0'));
}
