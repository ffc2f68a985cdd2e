#include "common/DeploymentSettings.h"

#include "common/IniText.h"
#include "common/LanguageTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

std::optional<DeploymentSettings>& Current() {
    static std::optional<DeploymentSettings> settings;
    return settings;
}

#if defined(_WIN32)
constexpr QStringView DefaultProbeLibrary = u"TessaronCoreSim.dll";
#else
constexpr QStringView DefaultProbeLibrary = u"libTessaronCoreSim.so";
#endif

// What a key's value must be.
enum class Rule {
    Text,
    HostAndPort,
    FileName,
    Milliseconds,
    TrueOrFalse,
    ServerAddress,
    TlsMode,
    ConnectionValue,
    FolderPath,
    CaFile,
    PinDigest
};

// Every key of deployment.ini with its default and the field it sets: the one list of them.
struct Key {
    QStringView name;
    QStringView fallback;
    Rule rule = Rule::Text;
    QString& (*text)(DeploymentSettings&) = nullptr;
    int& (*number)(DeploymentSettings&) = nullptr;
    bool& (*flag)(DeploymentSettings&) = nullptr;
};
constexpr Key Keys[] = {
    {u"Login/GuestCredential", u"tavu", Rule::Text,
     [](DeploymentSettings& s) -> QString& { return s.guestCredential; }},
    {u"Service/Host", u"127.0.0.1:8080", Rule::HostAndPort,
     [](DeploymentSettings& s) -> QString& { return s.serviceHost; }},
    {u"Service/Endpoint", u"", Rule::Text,
     [](DeploymentSettings& s) -> QString& { return s.serviceEndpoint; }},
    {u"Service/CaCertificates", u"", Rule::CaFile,
     [](DeploymentSettings& s) -> QString& { return s.serviceCaCertificates; }},
    {u"Service/PinnedKey", u"", Rule::PinDigest,
     [](DeploymentSettings& s) -> QString& { return s.servicePinnedKey; }},
    {u"Service/RequireTls", u"false", Rule::TrueOrFalse, nullptr, nullptr,
     [](DeploymentSettings& s) -> bool& { return s.serviceRequireTls; }},
    {u"Service/AcceptSimulatedRuns", u"false", Rule::TrueOrFalse, nullptr, nullptr,
     [](DeploymentSettings& s) -> bool& { return s.acceptSimulatedRuns; }},
    {u"Service/ConnectTimeoutMs", u"10000", Rule::Milliseconds, nullptr,
     [](DeploymentSettings& s) -> int& { return s.connectTimeoutMs; }},
    {u"Service/TransferTimeoutMs", u"30000", Rule::Milliseconds, nullptr,
     [](DeploymentSettings& s) -> int& { return s.transferTimeoutMs; }},
    {u"Calibration/ScanEndTimeoutMs", u"20000", Rule::Milliseconds, nullptr,
     [](DeploymentSettings& s) -> int& { return s.scanEndTimeoutMs; }},
    {u"Firmware/TutorialsAddress", u"https://www.harmeld.example/tutorials", Rule::Text,
     [](DeploymentSettings& s) -> QString& { return s.tutorialsAddress; }},
    {u"Window/Caption", u"Harmeld Medical \u2013 Clear answers, gentle care", Rule::Text,
     [](DeploymentSettings& s) -> QString& { return s.windowCaption; }},
    {u"Probe/Library", DefaultProbeLibrary, Rule::FileName,
     [](DeploymentSettings& s) -> QString& { return s.probeLibrary; }},
    {u"Certificates/Folder", u"", Rule::FolderPath,
     [](DeploymentSettings& s) -> QString& { return s.certificateFolder; }},
    {u"Maker/CompanyName", u"Harmeld Medical Systems", Rule::Text,
     [](DeploymentSettings& s) -> QString& { return s.makerDetails.companyName; }},
    {u"Maker/StreetLine", u"12 Harbour Street", Rule::Text,
     [](DeploymentSettings& s) -> QString& { return s.makerDetails.streetLine; }},
    {u"Maker/PostcodeCityLine", u"75011 Paris", Rule::Text,
     [](DeploymentSettings& s) -> QString& { return s.makerDetails.postcodeCityLine; }},
    {u"Maker/Country", u"France", Rule::Text,
     [](DeploymentSettings& s) -> QString& { return s.makerDetails.country; }},
    {u"Maker/PhoneLine", u"+33 1 23 45 67 89", Rule::Text,
     [](DeploymentSettings& s) -> QString& { return s.makerDetails.phoneLine; }},
    {u"Maker/SalesEmail", u"sales@harmeld.example", Rule::Text,
     [](DeploymentSettings& s) -> QString& { return s.makerDetails.salesEmail; }},
    {u"History/Server", u"", Rule::ServerAddress,
     [](DeploymentSettings& s) -> QString& { return s.historyServer; }},
    {u"History/User", u"", Rule::ConnectionValue,
     [](DeploymentSettings& s) -> QString& { return s.historyUser; }},
    {u"History/PasswordFile", u"", Rule::ConnectionValue,
     [](DeploymentSettings& s) -> QString& { return s.historyPasswordFile; }},
    {u"History/Tls", u"require", Rule::TlsMode,
     [](DeploymentSettings& s) -> QString& { return s.historyTls; }},
    {u"History/CaFile", u"", Rule::ConnectionValue,
     [](DeploymentSettings& s) -> QString& { return s.historyCaFile; }},
    {u"History/ConnectTimeoutMs", u"5000", Rule::Milliseconds, nullptr,
     [](DeploymentSettings& s) -> int& { return s.historyConnectTimeoutMs; }},
};

// postgresql://host[:port]/database, with a database name of letters, digits, '_' and '-'.
bool IsServerAddress(const QString& value) {
    static const QRegularExpression form(u"^postgresql://([^/]+)/([A-Za-z0-9_-]{1,63})$"_s);
    const QRegularExpressionMatch match = form.match(value);
    return match.hasMatch() && DeploymentSettings::isHostAndPort(match.captured(1));
}

// A whole number of milliseconds from 1 to the limit, written in decimal digits only.
std::optional<int> Milliseconds(const QString& value) {
    static const QRegularExpression digits(u"^[0-9]{1,9}$"_s);
    if (!digits.match(value).hasMatch()) return std::nullopt;
    const int v = value.toInt();
    if (v < 1 || v > DeploymentSettings::MaxTimeoutMs) return std::nullopt;
    return v;
}

// A file that holds at least one PEM certificate (the TLS layer reads them; this only makes sure there is
// something to read).
bool HoldsPemCertificates(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    constexpr qint64 MaxBytes = qint64{4} * 1024 * 1024;
    return file.read(MaxBytes).contains("-----BEGIN CERTIFICATE-----");
}

// Sets the key's field from the file's value; the kind of problem when the value breaks the key's rule.
// folder: the settings file's, where a file it names without a folder lies.
DeploymentProblem::Kind Apply(const Key& key, const QString& value, const QDir& folder,
                              DeploymentSettings& s) {
    switch (key.rule) {
    case Rule::CaFile: {
        if (value.isEmpty()) break;
        const QString path = QDir::cleanPath(folder.absoluteFilePath(value));
        if (!HoldsPemCertificates(path)) return DeploymentProblem::Kind::NotCertificates;
        key.text(s) = path;
        return DeploymentProblem::Kind::None;
    }
    case Rule::PinDigest:
        if (!value.isEmpty() && DeploymentSettings::pinDigest(value).isEmpty())
            return DeploymentProblem::Kind::NotAPin;
        break;
    case Rule::Text:
        break;
    case Rule::HostAndPort:
        if (!DeploymentSettings::isHostAndPort(value)) return DeploymentProblem::Kind::NotHostAndPort;
        break;
    case Rule::FileName:
        if (!DeploymentSettings::isPlainFileName(value)) return DeploymentProblem::Kind::NotAFileName;
        break;
    case Rule::ServerAddress:
        if (!value.isEmpty() && !IsServerAddress(value)) return DeploymentProblem::Kind::NotAServerAddress;
        break;
    case Rule::TlsMode:
        if (value != u"require"_s && value != u"verify-full"_s && value != u"disable"_s)
            return DeploymentProblem::Kind::NotATlsMode;
        break;
    case Rule::ConnectionValue:
        if (!DeploymentSettings::isConnectionValue(value))
            return DeploymentProblem::Kind::NotAConnectionValue;
        break;
    case Rule::FolderPath:
        // A relative folder would move with the working folder, which is what the setting replaces.
        if (!value.isEmpty() && !QDir::isAbsolutePath(value)) return DeploymentProblem::Kind::NotAFolderPath;
        break;
    case Rule::Milliseconds: {
        const std::optional<int> ms = Milliseconds(value);
        if (!ms) return DeploymentProblem::Kind::NotMilliseconds;
        key.number(s) = *ms;
        return DeploymentProblem::Kind::None;
    }
    case Rule::TrueOrFalse: {
        const bool yes = value.compare(u"true"_s, Qt::CaseInsensitive) == 0;
        if (!yes && value.compare(u"false"_s, Qt::CaseInsensitive) != 0)
            return DeploymentProblem::Kind::NotTrueOrFalse;
        key.flag(s) = yes;
        return DeploymentProblem::Kind::None;
    }
    }
    key.text(s) = value;
    return DeploymentProblem::Kind::None;
}

const Key* FindKey(const QString& name) {
    for (const Key& key : Keys) {
        if (key.name.compare(name, Qt::CaseInsensitive) == 0) return &key;
    }
    return nullptr;
}

// The file's bytes, or why they cannot be had.
std::optional<QByteArray> ReadBytes(const QString& path, DeploymentProblem& problem) {
    const QFileInfo info(path);
    problem.kind = DeploymentProblem::Kind::Unreadable;
    // Followed through a link: the Linux package puts the file itself with the system's settings.
    if (!info.isFile()) {
        problem.text = info.isSymLink() ? u"it is a link to nothing"_s : u"it is not a file"_s;
        return std::nullopt;
    }
    if (info.size() > DeploymentSettings::MaxFileBytes) {
        problem.text = u"it is larger than 64 KiB"_s;
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem.text = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.read(DeploymentSettings::MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        problem.text = file.errorString();
        return std::nullopt;
    }
    if (bytes.size() > DeploymentSettings::MaxFileBytes) {
        problem.text = u"it is larger than 64 KiB"_s;
        return std::nullopt;
    }
    problem.kind = DeploymentProblem::Kind::None;
    return bytes;
}

} // namespace

QString DeploymentSettings::serviceNamespace() const {
    return u"http://"_s + serviceHost + u"/webservice.php"_s;
}

QString DeploymentSettings::endpointUrl() const {
    return serviceEndpoint.isEmpty() ? serviceNamespace() : serviceEndpoint;
}

bool DeploymentSettings::isHostAndPort(const QString& text) {
    static const QRegularExpression form(
        u"^(?:[A-Za-z0-9_-]+(?:\\.[A-Za-z0-9_-]+)*|\\[[0-9A-Fa-f:.]+\\])(?::([0-9]{1,5}))?$"_s);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) return false;
    const QString port = match.captured(1);
    return port.isEmpty() || (port.toInt() >= 1 && port.toInt() <= 65535);
}

QByteArray DeploymentSettings::pinDigest(const QString& text) {
    QString compact = text.trimmed();
    compact.remove(u':');
    static const QRegularExpression hex(u"^[0-9A-Fa-f]{64}$"_s);
    if (hex.match(compact).hasMatch()) return QByteArray::fromHex(compact.toLatin1());
    const auto base64 =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return base64 && base64.decoded.size() == 32 ? base64.decoded : QByteArray();
}

bool DeploymentSettings::isPlainFileName(const QString& name) {
    static const QRegularExpression separatorOrDrive(u"[/\\\\:]"_s);
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(separatorOrDrive);
}

bool DeploymentSettings::isConnectionValue(const QString& value) {
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u';') return false;
    }
    return true;
}

QString DeploymentProblem::message() const {
    const LanguageTable& table = MainLanguageTable();
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::Unreadable:
        return table
            .translate(u"The settings file %1 cannot be read: %2. Make it a text file of at most 64 KiB "
                       u"that the program may read."_s)
            .arg(filePath, table.translate(text));
    case Kind::NotText:
        return table
            .translate(u"The settings file %1 is neither UTF-8 nor UTF-16 text: line %2 holds bytes that "
                       u"are not. Save it again as UTF-8 or as Unicode (UTF-16)."_s)
            .arg(filePath)
            .arg(line);
    case Kind::NotASetting:
        return table
            .translate(u"Line %2 of %1 is not a setting: \u201C%3\u201D. A line is a [section], a "
                       u"key=value setting, a comment starting with ; or blank; correct or remove this "
                       u"one."_s)
            .arg(filePath)
            .arg(line)
            .arg(text);
    case Kind::UnknownKey:
        return table
            .translate(u"Line %2 of %1 sets %3, which is not a setting of this program. Correct its "
                       u"name or section, or remove the line."_s)
            .arg(filePath)
            .arg(line)
            .arg(key);
    case Kind::SetTwice:
        return table
            .translate(u"Line %2 of %1 sets %3 again; line %4 already set it. Keep only one of the "
                       u"two lines."_s)
            .arg(filePath)
            .arg(line)
            .arg(key)
            .arg(firstLine);
    case Kind::NotHostAndPort:
        return table
            .translate(u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not a host name with an "
                       u"optional port (host or host:port). Correct the value."_s)
            .arg(filePath)
            .arg(line)
            .arg(key, text);
    case Kind::NotAFileName:
        return table
            .translate(u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not the name of a file "
                       u"alone: the probe library is loaded from the program's folder only. Put it "
                       u"there and give its name without a folder."_s)
            .arg(filePath)
            .arg(line)
            .arg(key, text);
    case Kind::NotMilliseconds:
        return table
            .translate(u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not a whole number of "
                       u"milliseconds from 1 to %5. Correct the value, or remove the line to keep "
                       u"the default."_s)
            .arg(filePath)
            .arg(line)
            .arg(key, text)
            .arg(DeploymentSettings::MaxTimeoutMs);
    case Kind::NotCertificates:
        return table
            .translate(
                u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not a readable file of PEM "
                u"certificates. Name the file of the certificate authority to trust, beside the settings "
                u"file or with its folder."_s)
            .arg(filePath)
            .arg(line)
            .arg(key, text);
    case Kind::NotAPin:
        return table
            .translate(u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not the SHA-256 of a public key "
                       u"in hex or base64. Correct the value, or remove the line to pin no key."_s)
            .arg(filePath)
            .arg(line)
            .arg(key, text);
    case Kind::PlainHttpRefused:
        return table
            .translate(u"Line %2 of %1 sets %3 to true, but the calibration service is at %4, without TLS. "
                       u"Give Service/Endpoint as an https address."_s)
            .arg(filePath)
            .arg(line)
            .arg(key, text);
    case Kind::NotTrueOrFalse:
        return table
            .translate(u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is neither true nor false. "
                       u"Write true or false."_s)
            .arg(filePath)
            .arg(line)
            .arg(key, text);
    case Kind::NotAServerAddress:
        return table
            .translate(u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not a PostgreSQL server's "
                       u"address (postgresql://host:port/database). Correct the value, or remove the line "
                       u"to keep the history on this computer."_s)
            .arg(filePath)
            .arg(line)
            .arg(key, text);
    case Kind::NotATlsMode:
        return table
            .translate(u"Line %2 of %1 sets %3 to \u201C%4\u201D; it is one of require, verify-full "
                       u"or disable. Correct the value."_s)
            .arg(filePath)
            .arg(line)
            .arg(key, text);
    case Kind::NotAConnectionValue:
        return table
            .translate(u"Line %2 of %1 sets %3 to \u201C%4\u201D, which holds a letter outside plain "
                       u"ASCII or a ';'; the connection to the server cannot carry it. Rename the file or "
                       u"the account so that it does not."_s)
            .arg(filePath)
            .arg(line)
            .arg(key, text);
    case Kind::MissingForServer:
        return table
            .translate(u"%1 names a history server but does not set %2, which it needs. Add the key to "
                       u"the [History] section."_s)
            .arg(filePath, key);
    case Kind::NotAFolderPath:
        return table
            .translate(u"Line %2 of %1 sets %3 to \u201C%4\u201D, which is not the full path of a folder "
                       u"(for example C:\\Certificates or \\\\server\\share\\Certificates). Correct the "
                       u"value, or remove the line to save the certificates where the program is started."_s)
            .arg(filePath)
            .arg(line)
            .arg(key, text);
    }
    return {};
}

DeploymentSettings DeploymentSettings::defaults() {
    DeploymentSettings s;
    for (const Key& key : Keys) {
        if (key.number)
            key.number(s) = key.fallback.toInt();
        else if (key.flag)
            key.flag(s) = key.fallback == u"true";
        else
            key.text(s) = key.fallback.isEmpty() ? QString() : key.fallback.toString();
    }
    return s;
}

DeploymentSettings::FromFile DeploymentSettings::read(const QString& iniPath) {
    FromFile read{defaults(), {}};
    DeploymentProblem& problem = read.problem;
    problem.filePath = QDir::toNativeSeparators(iniPath);
    const QFileInfo info(iniPath);
    if (!info.exists() && !info.isSymLink()) return read;

    const std::optional<QByteArray> bytes = ReadBytes(iniPath, problem);
    if (!bytes) return read;
    const std::optional<QByteArray> text = DecodeIniFile(*bytes, &problem.line);
    if (!text) {
        problem.kind = DeploymentProblem::Kind::NotText;
        return read;
    }
    const IniEntries entries = ReadIniEntries(*text);
    if (entries.badLine > 0) {
        problem.kind = DeploymentProblem::Kind::NotASetting;
        problem.line = entries.badLine;
        problem.text = QString::fromUtf8(entries.badText).trimmed();
        return read;
    }

    DeploymentSettings s = defaults();
    QHash<const Key*, int> lineOfKey;
    for (const IniEntry& entry : entries.entries) {
        problem.line = entry.line;
        const QString name = QString::fromUtf8(entry.section + '/' + entry.key);
        const Key* key = entry.section.isEmpty() ? nullptr : FindKey(name);
        if (!key) {
            problem.kind = DeploymentProblem::Kind::UnknownKey;
            problem.key = entry.section.isEmpty() ? QString::fromUtf8(entry.key) : name;
            return read;
        }
        problem.key = key->name.toString();
        if (const int first = lineOfKey.value(key); first > 0) {
            problem.kind = DeploymentProblem::Kind::SetTwice;
            problem.firstLine = first;
            return read;
        }
        lineOfKey.insert(key, entry.line);
        problem.text = QString::fromUtf8(entry.value);
        problem.kind = Apply(*key, problem.text, info.absoluteDir(), s);
        if (problem) return read;
    }
    // A server needs an account, and a certificate check needs the CA to check against.
    if (!s.historyServer.isEmpty()) {
        problem.line = 0;
        problem.text.clear();
        problem.kind = DeploymentProblem::Kind::MissingForServer;
        if (s.historyUser.isEmpty()) {
            problem.key = u"History/User"_s;
            return read;
        }
        if (s.historyTls == u"verify-full"_s && s.historyCaFile.isEmpty()) {
            problem.key = u"History/CaFile"_s;
            return read;
        }
    }
    // Plain http where the deployment requires TLS: the user, the code and the results would go unprotected.
    if (s.serviceRequireTls && !s.endpointUrl().startsWith(u"https://"_s, Qt::CaseInsensitive)) {
        problem.kind = DeploymentProblem::Kind::PlainHttpRefused;
        problem.key = u"Service/RequireTls"_s;
        problem.line = 0;
        for (auto it = lineOfKey.cbegin(); it != lineOfKey.cend(); ++it)
            if (it.key()->name == u"Service/RequireTls") problem.line = it.value();
        problem.text = s.endpointUrl();
        return read;
    }
    read.problem = {};
    read.settings = s;
    return read;
}

QString DeploymentSettings::defaultFilePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"deployment.ini"_s);
}

const DeploymentSettings& Deployment() {
    auto& s = Current();
    if (!s) {
        // Start-up reads the file itself and refuses to go on with a problem; this is for code run without
        // it.
        DeploymentSettings::FromFile read = DeploymentSettings::read(DeploymentSettings::defaultFilePath());
        if (read.problem) qWarning().noquote() << read.problem.message();
        s = read.settings;
    }
    return *s;
}

void SetDeployment(const DeploymentSettings& settings) {
    Current() = settings;
}
