#include "common/DeploymentSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestDeploymentSettings : public QObject {
    Q_OBJECT
private slots:
    void missingFileGivesDefaults();
    void fileOverridesKeys();
    void namespaceStaysHttp();
};

void TestDeploymentSettings::missingFileGivesDefaults() {
    const DeploymentSettings s = DeploymentSettings::fromFile(u"/nonexistent/deployment.ini"_s);
    QCOMPARE(s.guestCredential, u"tavu"_s);
    QCOMPARE(s.connectTimeoutMs, 10000);
    QCOMPARE(s.transferTimeoutMs, 30000);
    QVERIFY(!s.makerDetails.companyName.isEmpty());
    QCOMPARE(s.endpointUrl(), u"http://"_s + s.serviceHost + u"/webservice.php"_s);
}

void TestDeploymentSettings::fileOverridesKeys() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"deployment.ini"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Login]\nGuestCredential=\n[Service]\nHost=calib.example:8443\nConnectTimeoutMs=250\n"
               "TransferTimeoutMs=nonsense\n[Maker]\nCountry=Belgique\n");
    file.close();
    const DeploymentSettings s = DeploymentSettings::fromFile(path);
    QVERIFY(s.guestCredential.isEmpty()); // empty disables the guest account
    QCOMPARE(s.serviceHost, u"calib.example:8443"_s);
    QCOMPARE(s.connectTimeoutMs, 250);
    QCOMPARE(s.transferTimeoutMs, 30000);
    QCOMPARE(s.makerDetails.country, u"Belgique"_s);
    QCOMPARE(s.makerDetails.companyName, DeploymentSettings::defaults().makerDetails.companyName);
}

void TestDeploymentSettings::namespaceStaysHttp() {
    DeploymentSettings s = DeploymentSettings::defaults();
    s.serviceHost = u"calib.example"_s;
    s.serviceEndpoint = u"https://calib.example/webservice.php"_s;
    QCOMPARE(s.endpointUrl(), u"https://calib.example/webservice.php"_s);
    QCOMPARE(s.serviceNamespace(), u"http://calib.example/webservice.php"_s);
}

QTEST_GUILESS_MAIN(TestDeploymentSettings)
#include "tst_deployment_settings.moc"
