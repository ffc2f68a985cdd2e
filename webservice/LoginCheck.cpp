#include "webservice/LoginCheck.h"

#include "common/DeploymentSettings.h"
#include "webservice/CalibrationService.h"

#include <exception>

using namespace Qt::Literals::StringLiterals;

LoginOutcome RunLoginProcedure(const QString& userName, const QString& calibrationCode,
                               const QString& probeSerialNumber) {
    ServiceProxy = NS_webservice::CreateServiceProxy(false, QString(), nullptr);

    const QString& guest = Deployment().guestCredential;
    if (!guest.isEmpty() && userName == guest && calibrationCode == guest) return LoginOutcome::Admitted;

    try {
        bool numeric = false;
        const qint32 serial = probeSerialNumber.toInt(&numeric, 10);
        if (!numeric || !ServiceProxy) return LoginOutcome::Failed;
        const QString reply = ServiceProxy->login(userName, calibrationCode, qint64(serial));
        return reply == u"passed"_s ? LoginOutcome::Admitted : LoginOutcome::Refused;
    } catch (const std::exception&) {
        return LoginOutcome::Failed;
    } catch (...) {
        return LoginOutcome::Failed;
    }
}
