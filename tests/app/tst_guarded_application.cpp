#include "app/GuardedApplication.h"
#include "webservice/CalibrationService.h"
#include "widgets/KPW_Dialogs.h"

#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// Throws from its event handler whatever the test gives it.
class Thrower : public QObject {
public:
    std::function<void()> raise;

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) raise();
        return QObject::event(e);
    }
};

} // namespace

class TestGuardedApplication : public QObject {
    Q_OBJECT
private slots:
    void escapingExceptionIsShownAndTheLoopGoesOn_data();
    void escapingExceptionIsShownAndTheLoopGoesOn();
};

void TestGuardedApplication::escapingExceptionIsShownAndTheLoopGoesOn_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::addRow("standard exception") << 0 << u"boom"_s;
    QTest::addRow("service error") << 1 << u"the service said no"_s;
    QTest::addRow("anything else") << 2 << QString();
}

void TestGuardedApplication::escapingExceptionIsShownAndTheLoopGoesOn() {
    QFETCH(int, kind);
    QFETCH(QString, shown);
    QList<Dialogs::Message> messages;
    Dialogs::SetMessageHook([&messages](const Dialogs::Message& m) { messages.append(m); });
    Thrower thrower;
    thrower.raise = [kind] {
        if (kind == 0) throw std::runtime_error("boom");
        if (kind == 1)
            throw NS_webservice::ServiceError(NS_webservice::ServiceErrorKind::Fault,
                                              u"the service said no"_s);
        throw 42;
    };
    bool laterEventRan = false;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTimer::singleShot(0, this, [&laterEventRan] { laterEventRan = true; });
    QVERIFY(QTest::qWaitFor([&] { return laterEventRan; }, 2000));
    Dialogs::SetMessageHook({});
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().kind, Dialogs::Kind::Error);
    QCOMPARE(messages.first().text, shown);
}

int main(int argc, char** argv) {
    GuardedApplication application(argc, argv);
    TestGuardedApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_guarded_application.moc"
