// Placeholder until the SOAP binding lands: no proxy can be created, so every call site sees an error.
#include "CalibrationService.h"

NS_webservice::PortTypeReference ServiceProxy;

namespace NS_webservice {
PortTypeReference CreateServiceProxy(bool, const QString&, HttpTransport*) {
    return {};
}
} // namespace NS_webservice

#include "LoginCheck.h"

LoginOutcome RunLoginProcedure(const QString&, const QString&, const QString&) {
    return LoginOutcome::Failed;
}
