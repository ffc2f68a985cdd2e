#include "common/DeploymentSettings.h"

#include "common/LanguageTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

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

// Every key of deployment.ini with its default and the field it sets: the one list of them.
struct TextKey {
    QStringView name;
    QStringView fallback;
    QString& (*field)(DeploymentSettings&) = nullptr;
};
constexpr TextKey TextKeys[] = {
    {u"Login/GuestCredential", u"tavu", [](DeploymentSettings& s) -> QString& { return s.guestCredential; }},
    {u"Service/Host", u"127.0.0.1:8080", [](DeploymentSettings& s) -> QString& { return s.serviceHost; }},
    {u"Service/Endpoint", u"", [](DeploymentSettings& s) -> QString& { return s.serviceEndpoint; }},
    {u"Firmware/TutorialsAddress", u"https://www.harmeld.example/tutorials",
     [](DeploymentSettings& s) -> QString& { return s.tutorialsAddress; }},
    {u"Window/Caption", u"Harmeld Medical \u2013 Clear answers, gentle care",
     [](DeploymentSettings& s) -> QString& { return s.windowCaption; }},
    {u"Probe/Library", DefaultProbeLibrary, [](DeploymentSettings& s) -> QString& { return s.probeLibrary; }},
    {u"Maker/CompanyName", u"Harmeld Medical Systems",
     [](DeploymentSettings& s) -> QString& { return s.makerDetails.companyName; }},
    {u"Maker/StreetLine", u"12 Harbour Street",
     [](DeploymentSettings& s) -> QString& { return s.makerDetails.streetLine; }},
    {u"Maker/PostcodeCityLine", u"75011 Paris",
     [](DeploymentSettings& s) -> QString& { return s.makerDetails.postcodeCityLine; }},
    {u"Maker/Country", u"France", [](DeploymentSettings& s) -> QString& { return s.makerDetails.country; }},
    {u"Maker/PhoneLine", u"+33 1 23 45 67 89",
     [](DeploymentSettings& s) -> QString& { return s.makerDetails.phoneLine; }},
    {u"Maker/SalesEmail", u"sales@harmeld.example",
     [](DeploymentSettings& s) -> QString& { return s.makerDetails.salesEmail; }},
};

struct TimeoutKey {
    QStringView name;
    int fallback = 0;
    int& (*field)(DeploymentSettings&) = nullptr;
};
constexpr TimeoutKey TimeoutKeys[] = {
    {u"Service/ConnectTimeoutMs", 10000, [](DeploymentSettings& s) -> int& { return s.connectTimeoutMs; }},
    {u"Service/TransferTimeoutMs", 30000, [](DeploymentSettings& s) -> int& { return s.transferTimeoutMs; }},
    {u"Calibration/ScanEndTimeoutMs", 20000,
     [](DeploymentSettings& s) -> int& { return s.scanEndTimeoutMs; }},
};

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

bool DeploymentSettings::isPlainFileName(const QString& name) {
    static const QRegularExpression separatorOrDrive(u"[/\\\\:]"_s);
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(separatorOrDrive);
}

QString DeploymentSettings::unusableKey() const {
    if (!isHostAndPort(serviceHost)) return u"Service/Host"_s;
    if (!isPlainFileName(probeLibrary)) return u"Probe/Library"_s;
    return {};
}

QString DeploymentSettings::problem() const {
    const QString key = unusableKey();
    if (key == u"Service/Host"_s)
        return MainLanguageTable()
            .translate(u"The setting %1 in deployment.ini is not a host name with an optional port (host or "
                       u"host:port): %2"_s)
            .arg(key, serviceHost);
    if (key == u"Probe/Library"_s)
        return MainLanguageTable()
            .translate(
                u"The setting %1 in deployment.ini must be the name of a file in the program's folder, "
                u"not a path: %2"_s)
            .arg(key, probeLibrary);
    return {};
}

DeploymentSettings DeploymentSettings::defaults() {
    DeploymentSettings s;
    for (const TextKey& key : TextKeys)
        key.field(s) = key.fallback.isEmpty() ? QString() : key.fallback.toString();
    for (const TimeoutKey& key : TimeoutKeys)
        key.field(s) = key.fallback;
    return s;
}

DeploymentSettings DeploymentSettings::fromFile(const QString& iniPath) {
    DeploymentSettings s = defaults();
    const QFileInfo info(iniPath);
    if (!info.isFile() || !info.isReadable()) return s;
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) return s;
    for (const TextKey& key : TextKeys) {
        QString& field = key.field(s);
        field = ini.value(key.name.toString(), field).toString();
    }
    // A time-out in milliseconds; one beyond the limit (even beyond 64 bits) waits only the limit.
    static const QRegularExpression digits(u"^\\+?[0-9]+$"_s);
    for (const TimeoutKey& key : TimeoutKeys) {
        const QString value = ini.value(key.name.toString()).toString().trimmed();
        if (!digits.match(value).hasMatch()) continue;
        bool fits = false;
        const qint64 v = value.toLongLong(&fits);
        if (!fits || v > MaxTimeoutMs)
            key.field(s) = MaxTimeoutMs;
        else if (v > 0)
            key.field(s) = int(v);
    }
    return s;
}

QString DeploymentSettings::defaultFilePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"deployment.ini"_s);
}

const DeploymentSettings& Deployment() {
    auto& s = Current();
    if (!s) s = DeploymentSettings::fromFile(DeploymentSettings::defaultFilePath());
    return *s;
}

void SetDeployment(const DeploymentSettings& settings) {
    Current() = settings;
}
