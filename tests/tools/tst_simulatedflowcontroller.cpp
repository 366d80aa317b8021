/*
 * Drives a simulated flow controller directly through handleCommand and advance, with no network
 * involved. The command helper splits a line into a word and its argument text. Replies take the
 * forms "@WORD value", "@WORD Ok:" or "@WORD Er: reason". The tests cover reply parsing and number
 * formatting, the present value's exponential lag toward the setting, _ChangedValue events sent
 * only while auto update is on, the integrated flow, and a stuck present value that ignores new
 * settings until it is released.
 */
#include <QtTest>

#include "simulatedflowcontroller.h"

#include <cmath>

class tst_SimulatedFlowController : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void presentValueLagsBehind();
    void zeroTimeConstantJumps();
    void eventsOnlyOnChangeWhileAutoUpdateIsOn();
    void integratedValue();
    void stuckPresentValueStays_data();
    void stuckPresentValueStays();
};

namespace {

// Sends "WORD ARGS" the way the server hands it over: word and argument text apart.
QString command(SimulatedFlowController &controller, const QString &line)
{
    // Only the first blank splits the line: "SetSettingValue 1 2" passes "1 2" as the argument,
    // and that whole argument is refused as one bad value.
    const int blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? controller.handleCommand(line, QString())
                     : controller.handleCommand(line.left(blank), line.mid(blank + 1));
}

// Reads the text after the first space: "@GetPresentValue 8.64665" gives 8.64665. Anything that is
// not a number gives NaN, and a NaN makes every tolerance check that uses it fail.
double replyValue(const QString &reply)
{
    bool ok = false;
    const double value = reply.section(QLatin1Char(' '), 1).toDouble(&ok);
    return ok ? value : std::nan("");
}

} // namespace

// The `before` lines are sent first and their replies are ignored; only the reply to `line` is
// compared.
void tst_SimulatedFlowController::commands_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reply");

    const QStringList none;
    QTest::newRow("present value at start") << none << "GetPresentValue" << "@GetPresentValue 0";
    QTest::newRow("GetValue is the present value") << none << "GetValue" << "@GetValue 0";
    QTest::newRow("set value at start") << none << "GetSettingValue" << "@GetSettingValue 0";
    QTest::newRow("set acknowledged") << none << "SetSettingValue 12.5" << "@SetSettingValue Ok:";
    QTest::newRow("set value kept") << QStringList{"SetSettingValue 12.5"} << "GetSettingValue"
                                    << "@GetSettingValue 12.5";
    // Values are written with six significant digits and no trailing zeros: 20.000 becomes "20"
    // and 1234.5678 becomes "1234.57".
    QTest::newRow("plain number format") << QStringList{"SetSettingValue 20.000"} << "GetSettingValue"
                                         << "@GetSettingValue 20";
    QTest::newRow("six digits") << QStringList{"SetSettingValue 1234.5678"} << "GetSettingValue"
                                << "@GetSettingValue 1234.57";
    QTest::newRow("not a number") << none << "SetSettingValue abc" << "@SetSettingValue Er: Bad value abc";
    QTest::newRow("negative") << none << "SetSettingValue -1" << "@SetSettingValue Er: Bad value -1";
    QTest::newRow("not finite") << none << "SetSettingValue inf" << "@SetSettingValue Er: Bad value inf";
    QTest::newRow("two values") << none << "SetSettingValue 1 2" << "@SetSettingValue Er: Bad value 1 2";
    QTest::newRow("missing value") << none << "SetSettingValue" << "@SetSettingValue Er: Missing value";
    QTest::newRow("refused value changes nothing") << QStringList{"SetSettingValue 5", "SetSettingValue x"}
                                                   << "GetSettingValue" << "@GetSettingValue 5";
    // Auto update uses 1 for on and 2 for off, starts at 2, and refuses 0.
    QTest::newRow("auto update off at start") << none << "GetAutoUpdate" << "@GetAutoUpdate 2";
    QTest::newRow("auto update on") << QStringList{"SetAutoUpdate 1"} << "GetAutoUpdate" << "@GetAutoUpdate 1";
    QTest::newRow("auto update off again") << QStringList{"SetAutoUpdate 1", "SetAutoUpdate 2"} << "GetAutoUpdate"
                                           << "@GetAutoUpdate 2";
    QTest::newRow("auto update 0 is no word") << none << "SetAutoUpdate 0" << "@SetAutoUpdate Er: Bad value 0";
    QTest::newRow("idle is not busy") << none << "IsBusy" << "@IsBusy 0";
    // The present value has not yet reached the new setting of 3, so the controller reports itself
    // busy.
    QTest::newRow("moving is busy") << QStringList{"SetSettingValue 3"} << "IsBusy" << "@IsBusy 1";
    QTest::newRow("version") << none << "GetVersion" << "@GetVersion 1.0";
    QTest::newRow("pattern") << none << "GetPattern" << "@GetPattern 0";
    QTest::newRow("mode follows SetControl") << QStringList{"SetControl 1"} << "GetMode" << "@GetMode 1";
    QTest::newRow("SetControl wants a state") << none << "SetControl on" << "@SetControl Er: Bad value on";
    QTest::newRow("valve control") << none << "SetValveControl 2" << "@SetValveControl Ok:";
    QTest::newRow("valve control without state") << none << "SetValveControl" << "@SetValveControl Er: Missing value";
    QTest::newRow("upper limit") << none << "SetUpperLimit 100" << "@SetUpperLimit Ok:";
    QTest::newRow("lower limit negative") << none << "SetLowerLimit -5" << "@SetLowerLimit Er: Bad value -5";
    QTest::newRow("rate display") << none << "SetMaximumRateDisplay 50" << "@SetMaximumRateDisplay Ok:";
    QTest::newRow("integrated display") << none << "SetMaximumIntegratedDisplay x"
                                        << "@SetMaximumIntegratedDisplay Er: Bad value x";
    QTest::newRow("reset integrated value") << none << "ResetIntegratedValue" << "@ResetIntegratedValue Ok:";
    QTest::newRow("unknown word") << none << "Frobnicate 1" << "@Frobnicate Er: Unknown command";
    QTest::newRow("words are case-sensitive") << none << "getpresentvalue" << "@getpresentvalue Er: Unknown command";
    // Lines that start with "@" (a reply) or "_" (an event) get an empty string back instead of an
    // answer.
    QTest::newRow("a reply gets no answer") << none << "@GetValue 1" << "";
    QTest::newRow("an event gets no answer") << none << "_ChangedValue 1" << "";
}

void tst_SimulatedFlowController::commands()
{
    QFETCH(QStringList, before);
    QFETCH(QString, line);
    QFETCH(QString, reply);

    SimulatedFlowController controller(QStringLiteral("H2_8500"));
    for (const QString &b : qAsConst(before))
        command(controller, b);
    QCOMPARE(command(controller, line), reply);
}

// With time constant 2, a step from 0 to 10 gives 10 * (1 - e^-1), about 6.32, after 2 s, and 10 *
// (1 - e^-2), about 8.65, after 4 s. Over a large advance the value lands exactly on the target
// and movement stops. Going down, 2 s leaves 10 * e^-1, about 3.68.
void tst_SimulatedFlowController::presentValueLagsBehind()
{
    SimulatedFlowController controller(QStringLiteral("H2_8500"));
    controller.setTimeConstant(2.0);
    QVERIFY(!controller.isMoving());

    command(controller, QStringLiteral("SetSettingValue 10"));
    QVERIFY(controller.isMoving());
    QCOMPARE(controller.presentValue(), 0.0);

    controller.advance(2.0); // one time constant: 63 % of the step
    QVERIFY(qAbs(controller.presentValue() - 10.0 * (1.0 - std::exp(-1.0))) < 1e-9);
    controller.advance(2.0);
    QVERIFY(qAbs(controller.presentValue() - 10.0 * (1.0 - std::exp(-2.0))) < 1e-9);
    // The reply is formatted to six significant digits, so it is compared within 1e-4 and not
    // exactly.
    QVERIFY(qAbs(replyValue(command(controller, QStringLiteral("GetPresentValue"))) - controller.presentValue()) < 1e-4);
    QVERIFY(controller.isMoving());

    // Arrives exactly, and the timer stops: nothing more to move.
    controller.advance(60.0);
    QCOMPARE(controller.presentValue(), 10.0);
    QVERIFY(!controller.isMoving());
    QCOMPARE(command(controller, QStringLiteral("GetPresentValue")), QStringLiteral("@GetPresentValue 10"));

    // Down again.
    command(controller, QStringLiteral("SetSettingValue 0"));
    QVERIFY(controller.isMoving());
    controller.advance(2.0);
    QVERIFY(qAbs(controller.presentValue() - 10.0 * std::exp(-1.0)) < 1e-9);
    controller.advance(60.0);
    QCOMPARE(controller.presentValue(), 0.0);
    QVERIFY(!controller.isMoving());
}

// With a zero time constant the present value jumps to 4 inside the command. The event is not
// emitted during the call, so events.wait runs the event loop for up to 5 s until it arrives.
void tst_SimulatedFlowController::zeroTimeConstantJumps()
{
    SimulatedFlowController controller(QStringLiteral("O2_8500"));
    controller.setTimeConstant(0.0);
    QSignalSpy events(&controller, &SimulatedFlowController::eventRaised);
    command(controller, QStringLiteral("SetAutoUpdate 1"));

    QCOMPARE(command(controller, QStringLiteral("SetSettingValue 4")), QStringLiteral("@SetSettingValue Ok:"));
    QCOMPARE(controller.presentValue(), 4.0);
    QVERIFY(!controller.isMoving());
    // The event comes after the acknowledgement, not inside the command.
    QCOMPARE(events.count(), 0);
    QVERIFY(events.wait(5000));
    QCOMPARE(events.takeFirst().at(0).toString(), QStringLiteral("_ChangedValue 4"));
}

// Auto update starts off, so movement raises no event. Once it is on, an advance that changes the
// present value raises one _ChangedValue event, and advance(0.0) changes nothing and raises none.
// Reaching 10 raises the second event, and after auto update is switched off again nothing more is
// raised.
void tst_SimulatedFlowController::eventsOnlyOnChangeWhileAutoUpdateIsOn()
{
    SimulatedFlowController controller(QStringLiteral("H2_8500"));
    QSignalSpy events(&controller, &SimulatedFlowController::eventRaised);

    command(controller, QStringLiteral("SetSettingValue 10"));
    controller.advance(1.0);
    QCOMPARE(events.count(), 0); // auto update is off at start

    command(controller, QStringLiteral("SetAutoUpdate 1"));
    controller.advance(0.0);
    QCOMPARE(events.count(), 0); // switching on repeats nothing, and no change means no event
    controller.advance(1.0);
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).toString(),
             QStringLiteral("_ChangedValue ") + SimulatedFlowController::formatValue(controller.presentValue()));
    controller.advance(0.0);
    QCOMPARE(events.count(), 1);

    controller.advance(60.0);
    QCOMPARE(events.count(), 2);
    QCOMPARE(events.at(1).at(0).toString(), QStringLiteral("_ChangedValue 10"));

    command(controller, QStringLiteral("SetAutoUpdate 2"));
    command(controller, QStringLiteral("SetSettingValue 3"));
    controller.advance(60.0);
    QCOMPARE(events.count(), 2);
}

// The same stuck behaviour is checked with a lagging controller and with one that jumps straight
// to its setting.
void tst_SimulatedFlowController::stuckPresentValueStays_data()
{
    QTest::addColumn<double>("tau");
    QTest::newRow("lagging") << 2.0;
    QTest::newRow("jumping") << 0.0;
}

// The controller reaches 4 and is then stuck. A new setting of 10 is accepted and reported, but
// the controller does not move, its present value stays at 4, and no event is raised even after
// queued events are processed. Once released, it moves on to 10.
void tst_SimulatedFlowController::stuckPresentValueStays()
{
    QFETCH(double, tau);
    SimulatedFlowController controller(QStringLiteral("O2_8500"));
    controller.setTimeConstant(tau);
    QSignalSpy events(&controller, &SimulatedFlowController::eventRaised);
    command(controller, QStringLiteral("SetAutoUpdate 1"));
    command(controller, QStringLiteral("SetSettingValue 4"));
    controller.advance(60.0);
    QCOMPARE(controller.presentValue(), 4.0);

    controller.setStuck(true);
    QVERIFY(controller.isStuck());
    QCOMPARE(command(controller, QStringLiteral("SetSettingValue 10")), QStringLiteral("@SetSettingValue Ok:"));
    QCOMPARE(command(controller, QStringLiteral("GetSettingValue")), QStringLiteral("@GetSettingValue 10"));
    QVERIFY(!controller.isMoving());
    controller.advance(600.0);
    QCOMPARE(controller.presentValue(), 4.0);
    QCOMPARE(command(controller, QStringLiteral("GetPresentValue")), QStringLiteral("@GetPresentValue 4"));
    const int eventsWhileStuck = events.count();
    QCoreApplication::processEvents();
    QCOMPARE(events.count(), eventsWhileStuck);

    // Freed, it goes on to the value it was given while stuck.
    controller.setStuck(false);
    QVERIFY(controller.isMoving());
    controller.advance(600.0);
    QCOMPARE(controller.presentValue(), 10.0);
}

// With a zero time constant the flow is 60 sccm from the moment it is set. Advancing 30 s, half a
// minute, adds 60 * 0.5 = 30 scc. A reset brings the sum back below 1.
void tst_SimulatedFlowController::integratedValue()
{
    SimulatedFlowController controller(QStringLiteral("He_8500"));
    controller.setTimeConstant(0.0);
    QCOMPARE(command(controller, QStringLiteral("GetIntegratedValue")), QStringLiteral("@GetIntegratedValue 0"));

    command(controller, QStringLiteral("SetSettingValue 60"));
    controller.advance(30.0); // 60 sccm for half a minute
    // The steady flow since then adds a little wall-clock time; far less than 1 scc in a test.
    const double sum = replyValue(command(controller, QStringLiteral("GetIntegratedValue")));
    QVERIFY2(sum >= 30.0 && sum < 31.0, qPrintable(QString::number(sum)));

    command(controller, QStringLiteral("ResetIntegratedValue"));
    const double reset = replyValue(command(controller, QStringLiteral("GetIntegratedValue")));
    QVERIFY2(reset >= 0.0 && reset < 1.0, qPrintable(QString::number(reset)));
}

QTEST_GUILESS_MAIN(tst_SimulatedFlowController)
#include "tst_simulatedflowcontroller.moc"
