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

std::optional<DeploymentSettings>& current() {
    static std::optional<DeploymentSettings> settings;
    return settings;
}

} // namespace

QString DeploymentSettings::serviceNamespace() const {
    return u"http://"_s + serviceHost + u"/webservice.php"_s;
}

QString DeploymentSettings::endpointUrl() const {
    return serviceEndpoint.isEmpty() ? serviceNamespace() : serviceEndpoint;
}

bool DeploymentSettings::IsHostAndPort(const QString& text) {
    static const QRegularExpression form(
        u"^(?:[A-Za-z0-9_-]+(?:\\.[A-Za-z0-9_-]+)*|\\[[0-9A-Fa-f:.]+\\])(?::([0-9]{1,5}))?$"_s);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) return false;
    const QString port = match.captured(1);
    return port.isEmpty() || (port.toInt() >= 1 && port.toInt() <= 65535);
}

QString DeploymentSettings::unusableKey() const {
    return IsHostAndPort(serviceHost) ? QString() : u"Service/Host"_s;
}

QString DeploymentSettings::problem() const {
    if (unusableKey().isEmpty()) return {};
    return MainLanguageTable()
        .translate(u"The setting %1 in deployment.ini is not a host name with an optional port (host or "
                   u"host:port): %2"_s)
        .arg(unusableKey(), serviceHost);
}

DeploymentSettings DeploymentSettings::defaults() {
    DeploymentSettings s;
    s.guestCredential = u"tavu"_s;
    s.serviceHost = u"127.0.0.1:8080"_s;
    s.connectTimeoutMs = 10000;
    s.transferTimeoutMs = 30000;
    s.scanEndTimeoutMs = 20000;
    s.tutorialsAddress = u"https://www.harmeld.example/tutorials"_s;
    s.windowCaption = u"Harmeld Medical \u2013 Clear answers, gentle care"_s;
#if defined(_WIN32)
    s.probeLibrary = u"TessaronCoreSim.dll"_s;
#else
    s.probeLibrary = u"libTessaronCoreSim.so"_s;
#endif
    s.makerDetails = {u"Harmeld Medical Systems"_s, u"12 Harbour Street"_s,    u"75011 Paris"_s, u"France"_s,
                      u"+33 1 23 45 67 89"_s,       u"sales@harmeld.example"_s};
    return s;
}

DeploymentSettings DeploymentSettings::fromFile(const QString& iniPath) {
    DeploymentSettings s = defaults();
    const QFileInfo info(iniPath);
    if (!info.isFile() || !info.isReadable()) return s;
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) return s;
    auto text = [&ini](const QString& key, QString& field) { field = ini.value(key, field).toString(); };
    // A time-out in milliseconds; one beyond the limit (even beyond 64 bits) waits only the limit.
    auto timeout = [&ini](const QString& key, int& field) {
        static const QRegularExpression digits(u"^\\+?[0-9]+$"_s);
        const QString value = ini.value(key).toString().trimmed();
        if (!digits.match(value).hasMatch()) return;
        bool fits = false;
        const qint64 v = value.toLongLong(&fits);
        if (!fits || v > MaxTimeoutMs)
            field = MaxTimeoutMs;
        else if (v > 0)
            field = int(v);
    };
    text(u"Login/GuestCredential"_s, s.guestCredential);
    text(u"Service/Host"_s, s.serviceHost);
    text(u"Service/Endpoint"_s, s.serviceEndpoint);
    timeout(u"Service/ConnectTimeoutMs"_s, s.connectTimeoutMs);
    timeout(u"Service/TransferTimeoutMs"_s, s.transferTimeoutMs);
    timeout(u"Calibration/ScanEndTimeoutMs"_s, s.scanEndTimeoutMs);
    text(u"Firmware/TutorialsAddress"_s, s.tutorialsAddress);
    text(u"Window/Caption"_s, s.windowCaption);
    text(u"Probe/Library"_s, s.probeLibrary);
    text(u"Maker/CompanyName"_s, s.makerDetails.companyName);
    text(u"Maker/StreetLine"_s, s.makerDetails.streetLine);
    text(u"Maker/PostcodeCityLine"_s, s.makerDetails.postcodeCityLine);
    text(u"Maker/Country"_s, s.makerDetails.country);
    text(u"Maker/PhoneLine"_s, s.makerDetails.phoneLine);
    text(u"Maker/SalesEmail"_s, s.makerDetails.salesEmail);
    return s;
}

QString DeploymentSettings::defaultFilePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"deployment.ini"_s);
}

const DeploymentSettings& Deployment() {
    auto& s = current();
    if (!s) s = DeploymentSettings::fromFile(DeploymentSettings::defaultFilePath());
    return *s;
}

void SetDeployment(const DeploymentSettings& settings) {
    current() = settings;
}
