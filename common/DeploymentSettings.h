#pragma once

#include <QByteArray>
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

// Why deployment.ini cannot be used: which file, which line and what is wrong there.
struct DeploymentProblem {
    enum class Kind {
        None,
        Unreadable,          // cannot be opened or read, not a file, or too large to be one of settings
        NotText,             // neither UTF-8 nor UTF-16 with a byte-order mark
        NotASetting,         // a line that is no section, key=value, comment or blank
        UnknownKey,          // a key (or a key outside any section) the program does not know
        SetTwice,            // a key set on two lines
        NotHostAndPort,      // Service/Host
        NotAFileName,        // Probe/Library
        NotMilliseconds,     // a time-out
        NotTrueOrFalse,      // a switch
        NotAServerAddress,   // History/Server
        NotATlsMode,         // History/Tls
        NotAConnectionValue, // History/User, History/PasswordFile, History/CaFile
        MissingForServer,    // History/Server is set, and key names what it needs beside it
        NotAFolderPath,      // Certificates/Folder
        NotCertificates,     // Service/CaCertificates: no readable file of PEM certificates
        NotAPin,             // Service/PinnedKey: no SHA-256 in hex or base64
        PlainHttpRefused     // Service/RequireTls=true with a plain http endpoint
    };
    Kind kind = Kind::None;
    QString filePath;  // in the platform's own form
    int line = 0;      // counted from 1; 0 for the file as a whole
    QString key;       // "Section/Name"
    QString text;      // the value or the line as written; Unreadable: why
    int firstLine = 0; // SetTwice: where the key was set first

    explicit operator bool() const { return kind != Kind::None; }
    // What is wrong and what to do, in the current language.
    QString message() const;
};

// Values fixed by whoever deploys the client, read once at start-up from an INI file beside the program
// (separate from the user's KPW.INI). Every value has a built-in default used when the file or key is
// missing.
struct DeploymentSettings {
    QString guestCredential; // user name and code of the guest account; empty disables it
    QString serviceHost;     // host[:port] of the calibration service
    QString serviceEndpoint; // full endpoint URL; empty: "http://" + host + "/webservice.php"
    // A PEM file of certificate authorities trusted for the service besides the system's, as an absolute
    // path (a relative one in the file is taken from deployment.ini's folder); empty: the system's only.
    QString serviceCaCertificates;
    // SHA-256 of the service's public key (its DER SubjectPublicKeyInfo), in hex or base64; empty: no pin.
    QString servicePinnedKey;
    bool serviceRequireTls = false; // a plain http endpoint is refused at start
    // The service takes runs made with the probe simulator (a test service); otherwise they are not reported.
    bool acceptSimulatedRuns = false;
    int connectTimeoutMs = 0;  // per web-service call, 1 to MaxTimeoutMs
    int transferTimeoutMs = 0; // the same, from the request to the end of the reply
    int scanEndTimeoutMs = 0;  // a scan silent this long after Scan or its last frame has failed
    QString tutorialsAddress;  // named in the firmware-upgrade message
    QString windowCaption;     // the maker's name and slogan, in both windows' title bars
    QString probeLibrary;      // file name of the probe core library, in the program's folder
    QString certificateFolder; // where certificates are saved, a full path; empty: where the program starts
    MakerDetailsRecord makerDetails;
    // The calibration history on a PostgreSQL server; empty: history.sqlite in the data folder alone.
    QString historyServer;       // postgresql://host[:port]/database
    QString historyUser;         // the role the console logs in as
    QString historyPasswordFile; // a password file in PostgreSQL's format; empty: the system's
    QString historyTls;          // require, verify-full, or disable (a server on this computer)
    QString historyCaFile;       // the CA that signed the server's certificate, for verify-full
    int historyConnectTimeoutMs = 0;

    // The service's namespace is always the "http://" form, whatever the endpoint's scheme.
    QString serviceNamespace() const;
    QString endpointUrl() const;

    // "host" or "host:port": a name or IPv4 address, or an IPv6 address in brackets, and a port of 1-65535.
    // Anything else would put the rest of its text into the path of every request.
    static bool isHostAndPort(const QString& text);
    // A file's name alone: not empty, not "." or "..", no folder separator or drive. A path would load code
    // from a folder other than the program's.
    static bool isPlainFileName(const QString& name);
    // The 32 bytes of a pin written as 64 hex digits (colons allowed) or as base64; empty when it is neither.
    static QByteArray pinDigest(const QString& text);
    // No call waits longer than this; a longer time-out in deployment.ini is refused.
    static constexpr int MaxTimeoutMs = 10 * 60 * 1000;
    // A value that goes into the server's connection options: printable ASCII (the driver passes them in
    // the Windows code page), no ';' (the driver splits the options there).
    static bool isConnectionValue(const QString& value);
    // A settings file holds a few dozen lines; anything larger is not one.
    static constexpr qint64 MaxFileBytes = qint64{64} * 1024;

    static DeploymentSettings defaults();

    struct FromFile;
    // The file's keys over the defaults, read exactly as written (commas, backslashes, ';' and inner spaces
    // are part of a value; a value in double quotes keeps its outer spaces). A missing file gives the
    // defaults; anything in it that the program cannot be sure of gives a problem instead of settings.
    static FromFile read(const QString& iniPath);
    // "deployment.ini" in the program's folder.
    static QString defaultFilePath();
};

struct DeploymentSettings::FromFile {
    DeploymentSettings settings; // the defaults when there is a problem
    DeploymentProblem problem;
};

// The settings in effect for this process: loaded from the default file on first use unless set before.
const DeploymentSettings& Deployment();
// Start-up and tests choose the settings explicitly.
void SetDeployment(const DeploymentSettings& settings);
