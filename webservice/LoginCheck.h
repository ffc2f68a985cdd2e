#pragma once

#include "webservice/CalibrationService.h"

#include <QString>

enum class LoginOutcome {
    Admitted,
    Refused,            // the service answered, with anything but "passed"
    CredentialsMissing, // the serial number is empty or not a number: nothing was sent
    Unreachable,        // no connection to the service
    TimedOut,           // no complete answer within the time-out
    ServiceFailed,      // an HTTP error status or a SOAP fault
    UnreadableReply,    // an answer that is not the expected SOAP envelope
    IdentityUnverified  // the service's TLS identity was refused: nothing was sent
};

// What a login attempt gives its caller: the outcome, and the proxy the session goes on with.
struct LoginResult {
    LoginOutcome outcome = LoginOutcome::ServiceFailed;
    NS_webservice::PortTypeReference proxy;
    NS_webservice::TlsProblem tlsProblem = NS_webservice::TlsProblem::None; // when IdentityUnverified
    QString details; // the failure as the transport tells it (TLS: Qt's reason), for the message's details
};

// The login procedure without its messages: a fresh proxy every call; the guest credential in both fields
// admits without a request (exact comparison; an empty guest credential disables it); otherwise the serial
// number, read as a signed 32-bit decimal and widened, goes to "login" with the two texts. Only the exact
// reply "passed" admits; any other reply is Refused. A serial number that cannot be read sends nothing; a
// call that fails says why.
LoginResult RunLoginProcedure(const QString& userName, const QString& calibrationCode,
                              const QString& probeSerialNumber);
