/*
 * Decides a login in order of cost: the guest credential, then the serial number's form, and only
 * then a call to the service, whose reply or error becomes a LoginOutcome.
 */
#include "webservice/LoginCheck.h"

#include "common/DeploymentSettings.h"
#include "webservice/CalibrationService.h"

using namespace Qt::Literals::StringLiterals;

namespace {

LoginOutcome OutcomeOf(const NS_webservice::ServiceError& error) {
    using NS_webservice::ServiceErrorKind;
    switch (error.kind()) {
    case ServiceErrorKind::Transport:
        return LoginOutcome::Unreachable;
    case ServiceErrorKind::Tls:
        return LoginOutcome::IdentityUnverified;
    case ServiceErrorKind::Timeout:
        return LoginOutcome::TimedOut;
    case ServiceErrorKind::Http:
    case ServiceErrorKind::Fault:
        return LoginOutcome::ServiceFailed;
    case ServiceErrorKind::Malformed:
        return LoginOutcome::UnreadableReply;
    }
    return LoginOutcome::ServiceFailed;
}

} // namespace

LoginResult RunLoginProcedure(const QString& userName, const QString& calibrationCode,
                              const QString& probeSerialNumber) {
    LoginResult result;
    result.proxy = NS_webservice::CreateServiceProxy(false, QString(), nullptr);
    // Each return in the lambda sets only the outcome; the proxy stays in the result even when the
    // login fails.
    result.outcome = [&] {
        const QString& guest = Deployment().guestCredential;
        if (!guest.isEmpty() && userName == guest && calibrationCode == guest) return LoginOutcome::Admitted;

        bool numeric = false;
        // Overflow counts as unreadable too: 2147483647 is sent, 2147483648 gives
        // CredentialsMissing.
        const qint32 serial = probeSerialNumber.toInt(&numeric, 10);
        if (!numeric) return LoginOutcome::CredentialsMissing;
        if (!result.proxy) return LoginOutcome::Unreachable;
        try {
            const QString reply = result.proxy->login(userName, calibrationCode, qint64(serial));
            return reply == u"passed"_s ? LoginOutcome::Admitted : LoginOutcome::Refused;
        } catch (const NS_webservice::ServiceError& error) {
            result.tlsProblem = error.tlsProblem();
            // Qt's reason is filled for TLS failures and says more than the general message, so it
            // goes first.
            result.details = error.qtReason().isEmpty() ? error.message() : error.qtReason();
            return OutcomeOf(error);
        } catch (...) {
            // Nothing thrown by the call leaves this function; an exception of another type leaves
            // details empty.
            return LoginOutcome::ServiceFailed;
        }
    }();
    return result;
}
