#pragma once

#include <QString>

// The maker's details printed on the certificate.
struct MakerDetailsRecord {
    QString companyName;
    QString streetLine;
    QString postcodeCityLine;
    QString country;
    QString phoneLine;
    QString salesEmail;
};

// Values fixed by whoever deploys the client, read once at start-up from an INI file beside the program
// (separate from the user's KPW.INI). Every value has a built-in default used when the file or key is
// missing.
struct DeploymentSettings {
    QString guestCredential;   // user name and code of the guest account; empty disables it
    QString serviceHost;       // host[:port] of the calibration service
    QString serviceEndpoint;   // full endpoint URL; empty: "http://" + host + "/webservice.php"
    int connectTimeoutMs = 0;  // per web-service call; at most MaxTimeoutMs from the file
    int transferTimeoutMs = 0; // the same, from the request to the end of the reply
    int scanEndTimeoutMs = 0;  // a scan silent this long after Scan or its last frame has failed
    QString tutorialsAddress;  // named in the firmware-upgrade message
    QString windowCaption;     // the maker's name and slogan, in both windows' title bars
    QString probeLibrary;      // file name of the probe core library, in the program's folder
    MakerDetailsRecord makerDetails;

    // The service's namespace is always the "http://" form, whatever the endpoint's scheme.
    QString serviceNamespace() const;
    QString endpointUrl() const;

    // The key of a setting the program cannot start with, empty when there is none: a Service/Host that is
    // not host[:port] would put the rest of its text into the path of every request; a Probe/Library that
    // is a path would load code from a folder other than the program's.
    QString unusableKey() const;
    // Why the program cannot start with these settings, in the current language.
    QString problem() const;
    // "host" or "host:port": a name or IPv4 address, or an IPv6 address in brackets, and a port of 1-65535.
    static bool isHostAndPort(const QString& text);
    // A file's name alone: not empty, not "." or "..", no folder separator or drive.
    static bool isPlainFileName(const QString& name);
    // No call waits longer than this, whatever deployment.ini asks for.
    static constexpr int MaxTimeoutMs = 10 * 60 * 1000;

    static DeploymentSettings defaults();
    // Missing keys keep their defaults; a missing or unreadable file gives the defaults.
    static DeploymentSettings fromFile(const QString& iniPath);
    // "deployment.ini" in the program's folder.
    static QString defaultFilePath();
};

// The settings in effect for this process: loaded from the default file on first use unless set before.
const DeploymentSettings& Deployment();
// Start-up and tests choose the settings explicitly.
void SetDeployment(const DeploymentSettings& settings);
