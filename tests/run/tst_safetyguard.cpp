// The guard without a window: tables of rows, live states and typed values against the rules.

#include <QtTest>

#include "plans.h"
#include "fakeclock.h"
#include "safetyguard.h"

// QFETCH and QTest::addColumn need a registered metatype for each custom column type, so the enum
// and Gas must be declared here before any data table uses them.
Q_DECLARE_METATYPE(GuardResult::Rule)
Q_DECLARE_METATYPE(Gas)

namespace {

// Builds a guard that passes the link check and has every line reported closed through
// reportClosed, so tests can change one rule at a time; the checkStart tests expect such a guard
// to accept a plain H2 run.
SafetyGuard linkedGuard()
{
    SafetyGuard guard;
    guard.setLinkUp(true);
    reportClosed(guard);
    return guard;
}

} // namespace

// Each slot with a _data twin runs once per table row; the others drive one guard through a
// sequence of states, so their steps depend on the order of calls.
class tst_SafetyGuard : public QObject
{
    Q_OBJECT

private slots:
    void parseDuration_data();
    void parseDuration();
    void parseFlow_data();
    void parseFlow();

    void checkStart_data();
    void checkStart();
    void stepsAreWhatWasChecked();
    void firstRowAgainstLiveState_data();
    void firstRowAgainstLiveState();
    void linkAndControllers();
    void fullScale_data();
    void fullScale();
    void manual_data();
    void manual();
    void rowStart();
    void unknownIsNotClosed();
    void purgeOnEveryPath();
};

// Durations are hours:minutes with exactly two minute digits and no spaces, signs or extra fields;
// hours run from 0 to 23, so 24:00 is refused.
void tst_SafetyGuard::parseDuration_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds"); // -1: refused
    QTest::newRow("0:00") << "0:00" << 0;
    QTest::newRow("00:00") << "00:00" << 0;
    // 1:30 is one hour and thirty minutes: 1*3600 + 30*60 = 5400 seconds; likewise 09:05 gives
    // 32400 + 300 = 32700 and 23:59 gives 86340.
    QTest::newRow("1:30") << "1:30" << 5400;
    QTest::newRow("23:59") << "23:59" << 86340;
    QTest::newRow("09:05") << "09:05" << 32700;
    QTest::newRow("24:00") << "24:00" << -1;
    QTest::newRow("1:60") << "1:60" << -1;
    QTest::newRow("1:5x") << "1:5x" << -1;
    QTest::newRow("1:5") << "1:5" << -1;
    QTest::newRow("empty") << "" << -1;
    // A leading blank is refused rather than trimmed, so what was typed is what gets checked.
    QTest::newRow("blank before") << " 1:30" << -1;
    QTest::newRow("minus") << "-1:30" << -1;
    QTest::newRow("no colon") << "130" << -1;
    QTest::newRow("seconds") << "1:30:00" << -1;
    // Only ASCII digits count, even though these non-ASCII characters are digits to Unicode.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661:\u0663\u0660") << -1;
}

void tst_SafetyGuard::parseDuration()
{
    QFETCH(QString, text);
    QFETCH(int, seconds);
    const std::optional<int> parsed = SafetyGuard::parseDuration(text);
    // value_or(-1) folds a refusal into the table's -1, so one compare covers both accepted and
    // refused text.
    QCOMPARE(parsed.value_or(-1), seconds);
}

// Flows are non-negative finite numbers in C locale notation, with or without an exponent; a comma
// decimal, nan, inf and a value that overflows a double are all refused.
void tst_SafetyGuard::parseFlow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    QTest::newRow("whole") << "20" << true << 20.0;
    QTest::newRow("fraction") << "0.25" << true << 0.25;
    QTest::newRow("exponent") << "1e2" << true << 100.0;
    QTest::newRow("zero") << "0" << true << 0.0;
    // QCOMPARE treats -0.0 and 0.0 as equal, which is why parseFlow below also checks the sign
    // bit.
    QTest::newRow("minus zero") << "-0" << true << 0.0;
    QTest::newRow("negative") << "-3" << false << 0.0;
    QTest::newRow("comma") << "1,5" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("overflow") << "1e999" << false << 0.0;
}

void tst_SafetyGuard::parseFlow()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    const std::optional<double> parsed = SafetyGuard::parseFlow(text);
    // A refused flow only checks has_value(); the value column is ignored for those rows.
    QCOMPARE(parsed.has_value(), valid);
    if (valid) {
        QCOMPARE(*parsed, value);
        QVERIFY(!std::signbit(*parsed)); // "-0" must never be sent
    }
}

// Each case gives the table rows as comma-separated text (use tick, time, then six flows in the
// order H2, NO, CO/He, C3H6/He, O2/He, He), a loop count, and the expected rule, 1-based row and
// column. Row 0 and NoColumn mean the result is not tied to a cell.
void tst_SafetyGuard::checkStart_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("loops");
    QTest::addColumn<GuardResult::Rule>("rule");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("says"); // part of the message

    // Column numbers come from GuardResult itself, so these cases keep working if the column
    // layout moves.
    const int time = GuardResult::TimeColumn;
    const int h2 = GuardResult::flowColumn(Gas::H2);
    const int o2 = GuardResult::flowColumn(Gas::O2);
    const int c3h6 = GuardResult::flowColumn(Gas::C3H6);
    const int use = GuardResult::UseColumn;
    const int none = GuardResult::NoColumn;

    // An empty table passes; the message check still succeeds because every string contains "".
    QTest::newRow("fresh table") << QStringList{} << 1 << GuardResult::Allowed << 0 << none << "";
    QTest::newRow("plain run") << QStringList{"1,0:30,10,0,0,0,0,90", "1,1:00,0,5,5,5,0,85"} << 1
                               << GuardResult::Allowed << 0 << none << "";

    // Within a row, over every row, used or not.
    QTest::newRow("both in a row") << QStringList{"1,0:30,10,0,0,0,0.1,90"} << 1 << GuardResult::Interlock << 1
                                   << o2 << "Row 1 sets both H2 and O2/He";
    // The H2 and O2/He interlock is checked on every row, ticked or not, unlike the entry checks
    // further down.
    QTest::newRow("both in an unused row") << QStringList{"1,0:30,0,0,0,0,0,90", "0,0:30,1,0,0,0,1,0"} << 1
                                           << GuardResult::Interlock << 2 << o2 << "Row 2";

    // Where the run ends.
    QTest::newRow("ticked after unticked") << QStringList{"1,0:30,0,0,0,0,0,90", "0,0:30,0,0,0,0,0,90",
                                                          "1,0:30,5,0,0,0,0,95"}
                                           << 1 << GuardResult::Sequence << 3 << use
                                           << "Row 3 is ticked, but the run ends at row 2, which is not ticked";
    // A ticked row with an empty time ends the run just as an unticked row does, so a later ticked
    // row is refused.
    QTest::newRow("ticked after empty time") << QStringList{"1,,0,0,0,0,0,90", "1,0:30,5,0,0,0,0,95"} << 1
                                             << GuardResult::Sequence << 2 << use
                                             << "the run ends at row 1, which has no time";
    // Fourteen unticked rows then a ticked row 15: the run ends at row 1, so row 15 is refused
    // with a message naming row 1.
    QStringList lastTicked;
    for (int i = 0; i < 14; ++i)
        lastTicked << QStringLiteral("0,0:30,0,0,0,0,0,0");
    lastTicked << QStringLiteral("1,0:30,1,0,0,0,0,0");
    QTest::newRow("unticked first, ticked last") << lastTicked << 1 << GuardResult::Sequence << 15 << use << "row 1";

    // Entries of runnable rows.
    QTest::newRow("time 1:5x") << QStringList{"1,1:5x,0,0,0,0,0,90"} << 1 << GuardResult::Entry << 1 << time
                               << "Row 1: the time \"1:5x\"";
    // The first row is valid, so this case shows that later rows are checked too and that the
    // message gives the allowed range.
    QTest::newRow("time 24:00") << QStringList{"1,0:10,0,0,0,0,0,90", "1,24:00,0,0,0,0,0,90"} << 1
                                << GuardResult::Entry << 2 << time << "from 0:00 to 23:59";
    QTest::newRow("flow -3") << QStringList{"1,0:10,-3,0,0,0,0,90"} << 1 << GuardResult::Entry << 1 << h2
                             << "Row 1: the H2 flow \"-3\"";
    QTest::newRow("flow in letters") << QStringList{"1,0:10,0,0,0,abc,0,90"} << 1 << GuardResult::Entry << 1
                                     << c3h6 << "C3H6/He flow \"abc\"";
    // Empty and nan flows are refused in the O2/He column; the empty expected text makes only the
    // rule, row and column count.
    QTest::newRow("empty flow") << QStringList{"1,0:10,0,0,0,0,,90"} << 1 << GuardResult::Entry << 1 << o2 << "";
    QTest::newRow("nan flow") << QStringList{"1,0:10,0,0,0,0,nan,90"} << 1 << GuardResult::Entry << 1 << o2 << "";
    // Row 2 is unticked, so its bad time and negative flow are never checked; contrast the
    // interlock case above, which refuses a bad unticked row.
    QTest::newRow("bad entry behind the end is not run") << QStringList{"1,0:10,0,0,0,0,0,90", "0,1:5x,-3,0,0,0,0,0"}
                                                          << 1 << GuardResult::Allowed << 0 << none << "";

    // Between rows.
    QTest::newRow("H2 right after O2") << QStringList{"1,0:30,0,0,0,0,5,95", "1,0:30,10,0,0,0,0,90"} << 1
                                       << GuardResult::BetweenRows << 2 << h2
                                       << "Row 2 opens H2 directly after row 1, which has O2/He.";
    QTest::newRow("O2 right after H2") << QStringList{"1,0:30,10,0,0,0,0,90", "1,0:30,0,0,0,0,5,95"} << 1
                                       << GuardResult::BetweenRows << 2 << o2 << "Row 2 opens O2/He directly after row 1";
    // A purge row of 0:00 between O2/He and H2 counts as no purge, so row 3 is refused for opening
    // H2 too soon.
    QTest::newRow("purge of no time") << QStringList{"1,0:30,0,0,0,0,5,95", "1,0:00,0,0,0,0,0,100",
                                                     "1,0:30,10,0,0,0,0,90"}
                                      << 1 << GuardResult::BetweenRows << 3 << h2 << "less than a minute of purge";
    // 0:01 is one minute of purge, the least that lets H2 follow O2/He.
    QTest::newRow("purge of a minute") << QStringList{"1,0:30,0,0,0,0,5,95", "1,0:01,0,0,0,0,0,100",
                                                      "1,0:30,10,0,0,0,0,90"}
                                       << 1 << GuardResult::Allowed << 0 << none << "";
    // A row opening only NO, CO/He and C3H6/He still counts as purge, because it opens neither H2
    // nor O2/He.
    QTest::newRow("purge with other gases") << QStringList{"1,0:30,0,0,0,0,5,95", "1,0:01,0,5,5,5,0,85",
                                                           "1,0:30,10,0,0,0,0,90"}
                                            << 1 << GuardResult::Allowed << 0 << none << "";
    // Purge rows add up: 0:00 + 0:01 + 0:00 is one minute, so O2/He may follow H2.
    QTest::newRow("short purges add up") << QStringList{"1,0:30,10,0,0,0,0,90", "1,0:00,0,0,0,0,0,100",
                                                        "1,0:01,0,0,0,0,0,100", "1,0:00,0,0,0,0,0,100",
                                                        "1,0:30,0,0,0,0,5,95"}
                                         << 1 << GuardResult::Allowed << 0 << none << "";
    // Changing the flow of the same gas between rows needs no purge.
    QTest::newRow("same gas again") << QStringList{"1,0:30,0,0,0,0,5,95", "1,0:30,0,0,0,0,8,92"} << 1
                                    << GuardResult::Allowed << 0 << none << "";

    // With loops the last row leads to the first.
    const QStringList wraps{"1,0:30,10,0,0,0,0,90", "1,0:05,0,0,0,0,0,100", "1,0:30,0,0,0,0,5,95"};
    // With one loop the last row (O2/He) is never followed by the first (H2), so no wrap check
    // applies.
    QTest::newRow("wrap, one loop") << wraps << 1 << GuardResult::Allowed << 0 << none << "";
    // With two loops, row 3's O2/He leads straight back to row 1's H2, so row 1 is refused.
    QTest::newRow("wrap, two loops") << wraps << 2 << GuardResult::BetweenRows << 1 << h2
                                     << "when one loop ends and the next begins";
    // A fourth row of one minute of purge sits between O2/He and the wrap, so even 99 loops pass.
    QTest::newRow("wrap with purge") << wraps + QStringList{"1,0:01,0,0,0,0,0,100"} << 99 << GuardResult::Allowed << 0
                                     << none << "";
    QTest::newRow("one row, many loops") << QStringList{"1,0:30,10,0,0,0,0,90"} << 5 << GuardResult::Allowed << 0
                                         << none << "";
    // Loop counts outside 1 to 99 are refused as Entry with no row or column; 0 and 100 are the
    // two edges.
    QTest::newRow("no loops") << QStringList{"1,0:30,0,0,0,0,0,90"} << 0 << GuardResult::Entry << 0 << none
                              << "loop count 0";
    QTest::newRow("100 loops") << QStringList{"1,0:30,0,0,0,0,0,90"} << 100 << GuardResult::Entry << 0 << none
                               << "from 1 to 99";
}

// Runs each checkStart_data case on a linked guard and checks the rule, row, column and part of
// the message; an allowed result must carry no message.
void tst_SafetyGuard::checkStart()
{
    QFETCH(QStringList, rows);
    QFETCH(int, loops);
    QFETCH(GuardResult::Rule, rule);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, says);

    const SafetyGuard guard = linkedGuard();
    QVector<RunStep> steps;
    steps << RunStep {}; // must stay as it was on a refusal
    // steps starts with one default entry, so a refusal that touched the output would show up as a
    // size other than 1.
    const GuardResult result = guard.checkStart(plan(rows), loops, &steps);
    QVERIFY2(result.rule == rule, qPrintable(result.message));
    QCOMPARE(result.row, row);
    QCOMPARE(result.column, column);
    QVERIFY2(result.message.contains(says), qPrintable(result.message));
    if (rule == GuardResult::Allowed)
        QVERIFY(result.message.isEmpty());
    else
        QCOMPARE(steps.size(), 1);
}

// Checks that an allowed start yields exactly the steps that were validated, with the parsed
// numbers as they will be sent.
void tst_SafetyGuard::stepsAreWhatWasChecked()
{
    const SafetyGuard guard = linkedGuard();
    QVector<RunStep> steps;
    // Row 1 mixes formats (1:30, 12.5, 0.25, 1e2, -0), row 2 is a 00:00 purge, and row 3 is
    // unticked, which ends the run.
    const GuardResult result = guard.checkStart(
        plan({"1,1:30,12.5,0.25,1e2,-0,0,90", "1,00:00,0,0,0,0,0,100", "0,0:10,7,0,0,0,0,0"}), 1, &steps);
    QVERIFY2(result.ok(), qPrintable(result.message));
    // Only the two ticked rows before the unticked row 3 become steps.
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps.at(0).row, 1);
    // 1:30 is 5400 seconds, so 5400000 ms.
    QCOMPARE(steps.at(0).durationMs, 5400000);
    QCOMPARE(steps.at(0).flows, (Flows {12.5, 0.25, 100, 0, 0, 90}));
    // QCOMPARE on Flows cannot tell -0 from 0, so the C3H6/He entry's sign is checked on its own.
    QVERIFY(!std::signbit(steps.at(0).flows[gasIndex(Gas::C3H6)]));
    QCOMPARE(steps.at(1).row, 2);
    // A zero-length row is still kept as a step, with its 1-based row number.
    QCOMPARE(steps.at(1).durationMs, 0);
}

// Each case gives one line a live setting value and present value, then checks whether a one-row
// run may start against it.
void tst_SafetyGuard::firstRowAgainstLiveState_data()
{
    QTest::addColumn<Gas>("live");       // the line that has a state
    QTest::addColumn<double>("sv");
    QTest::addColumn<double>("pv");
    QTest::addColumn<QString>("firstRow");
    QTest::addColumn<bool>("allowed");

    const QString h2Row = "1,0:30,10,0,0,0,0,90";
    const QString o2Row = "1,0:30,0,0,0,0,5,95";
    const double nan = qQNaN();
    // A nonzero setting value on O2/He blocks H2 even when nothing reads as flowing yet.
    QTest::newRow("O2 set, H2 row") << Gas::O2 << 5.0 << 0.0 << h2Row << false;
    // A present value of 0.1 still counts as flowing, and 0.09 counts as closed, so the closed
    // threshold lies between these two readings.
    QTest::newRow("O2 still reads 0.1") << Gas::O2 << 0.0 << 0.1 << h2Row << false;
    QTest::newRow("O2 reads 0.09") << Gas::O2 << 0.0 << 0.09 << h2Row << true;
    QTest::newRow("O2 unknown") << Gas::O2 << nan << nan << h2Row << false;
    // A setting value that has not been reported makes the line unknown, even when the reading is
    // 0.
    QTest::newRow("O2 set value unknown, reads 0") << Gas::O2 << nan << 0.0 << h2Row << false;
    QTest::newRow("O2 set, O2 row") << Gas::O2 << 5.0 << 5.0 << o2Row << true;
    QTest::newRow("H2 set, O2 row") << Gas::H2 << 10.0 << 10.0 << o2Row << false;
    QTest::newRow("H2 reads 0.5, O2 row") << Gas::H2 << 0.0 << 0.5 << o2Row << false;
    // A run that opens neither H2 nor O2/He is allowed while H2 still flows.
    QTest::newRow("H2 set, purge row") << Gas::H2 << 10.0 << 10.0 << "1,0:30,0,0,0,0,0,100" << true;
    // He flowing never blocks O2/He; the LiveState rule here only pairs H2 with O2/He.
    QTest::newRow("He flows") << Gas::He << 100.0 << 100.0 << o2Row << true;
}

// The refusal must name the row's gas, then the live gas, and use the "may still flow" wording
// when either live value is NaN.
void tst_SafetyGuard::firstRowAgainstLiveState()
{
    QFETCH(Gas, live);
    QFETCH(double, sv);
    QFETCH(double, pv);
    QFETCH(QString, firstRow);
    QFETCH(bool, allowed);

    SafetyGuard guard = linkedGuard();
    // Only the live line gets new values; the other lines keep the closed state from linkedGuard.
    guard.setSettingValue(live, sv);
    guard.setPresentValue(live, pv);
    const GuardResult result = guard.checkStart(plan({firstRow}), 1);
    QVERIFY2(result.ok() == allowed, qPrintable(result.message));
    if (!allowed) {
        QCOMPARE(result.rule, GuardResult::LiveState);
        QCOMPARE(result.row, 1);
        // 4 - gasIndex maps H2 (index 0) to O2/He (index 4) and back, giving the gas the row tries
        // to open; this only runs for refused cases, which always pair these two.
        QVERIFY2(result.message.contains(QStringLiteral("cannot open %1: %2 ").arg(gasLabel(gasAt(4 - gasIndex(live))), gasLabel(live))),
                 qPrintable(result.message));
        const bool unknown = std::isnan(sv) || std::isnan(pv);
        QVERIFY2(result.message.contains(unknown ? QStringLiteral("may still flow: %1 has not reported a value since")
                                                       .arg(gasLabel(live))
                                                 : QStringLiteral("%1 still flows").arg(gasLabel(live))),
                 qPrintable(result.message));
    }
}

// With no link, the start, manual and safe-state checks all return NoLink before any other rule is
// looked at.
void tst_SafetyGuard::linkAndControllers()
{
    const QVector<PlanRow> table = plan({"1,0:30,0,0,0,0,0,100"});
    SafetyGuard guard;
    GuardResult result = guard.checkStart(table, 1);
    QCOMPARE(result.rule, GuardResult::NoLink);
    QCOMPARE(result.message, QStringLiteral("Not connected to the STARS server."));
    QCOMPARE(guard.checkManual(Gas::He, 10).rule, GuardResult::NoLink);
    QCOMPARE(guard.checkSafeState().rule, GuardResult::NoLink);

    guard.setLinkUp(true);
    reportClosed(guard);
    QVERIFY(guard.checkStart(table, 1).ok());
    QVERIFY(guard.checkSafeState().ok());

    // Taking the O2/He controller offline refuses a start even for a table that opens only He, and
    // the message carries the reason string.
    guard.setOnline(Gas::O2, false, QStringLiteral("Er: O2_8500 is down."));
    result = guard.checkStart(table, 1);
    QCOMPARE(result.rule, GuardResult::ControllerDown);
    QVERIFY2(result.message.contains(QStringLiteral("The O2/He controller (O2_8500) is down: Er: O2_8500 is down.")),
             qPrintable(result.message));
    // A value typed for another line does not need O2/He's controller; one for O2/He does.
    QVERIFY(guard.checkManual(Gas::He, 10).ok());
    // Even sending 0 to a line whose controller is down is refused.
    QCOMPARE(guard.checkManual(Gas::O2, 0).rule, GuardResult::ControllerDown);
    // Closing lines needs no controller to be there.
    QVERIFY(guard.checkSafeState().ok());

    guard.setOnline(Gas::O2, true);
    QVERIFY(guard.checkStart(table, 1).ok());
}

// Full scale is an upper limit per line that counts only when positive; 0, a negative number and
// NaN all mean no limit.
void tst_SafetyGuard::fullScale_data()
{
    QTest::addColumn<double>("limit");
    QTest::addColumn<QString>("flow");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("below") << 100.0 << "99.5" << true;
    QTest::newRow("at") << 100.0 << "100" << true;
    QTest::newRow("above") << 100.0 << "100.01" << false;
    QTest::newRow("no limit: 0") << 0.0 << "5000" << true;
    QTest::newRow("no limit: negative") << -1.0 << "5000" << true;
    QTest::newRow("no limit: NaN") << qQNaN() << "5000" << true;
}

// Applies the same limit to a table and to a typed value, so both paths must agree.
void tst_SafetyGuard::fullScale()
{
    QFETCH(double, limit);
    QFETCH(QString, flow);
    QFETCH(bool, allowed);

    SafetyGuard guard = linkedGuard();
    guard.setFullScale(Gas::CO, limit);
    // CO/He sits in row 2 behind a purge row, which is why a refusal must point at row 2 and the
    // CO/He column.
    const GuardResult atStart = guard.checkStart(plan({"1,0:10,0,0,0,0,0,100", "1,0:10,0,0," + flow + ",0,0,100"}), 1);
    QVERIFY2(atStart.ok() == allowed, qPrintable(atStart.message));
    const GuardResult typed = guard.checkManual(Gas::CO, flow.toDouble());
    QVERIFY2(typed.ok() == allowed, qPrintable(typed.message));
    if (!allowed) {
        QCOMPARE(atStart.rule, GuardResult::FullScale);
        QCOMPARE(atStart.row, 2);
        QCOMPARE(atStart.column, GuardResult::flowColumn(Gas::CO));
        // The message reuses the numbers as typed and as set: 100.01 above a limit of 100.
        QCOMPARE(atStart.message, QStringLiteral("Row 2: the CO/He flow of 100.01 sccm is above the line's full "
                                                 "scale of 100 sccm. Lower it to 100 or less."));
        QCOMPARE(typed.rule, GuardResult::FullScale);
        QVERIFY(typed.message.contains(QStringLiteral("CO/He")));
    }
}

// Each case sets a live line, then checks a typed value for a gas against it.
void tst_SafetyGuard::manual_data()
{
    QTest::addColumn<Gas>("gas");
    QTest::addColumn<double>("value");
    QTest::addColumn<Gas>("live");
    QTest::addColumn<double>("sv");
    QTest::addColumn<double>("pv");
    QTest::addColumn<GuardResult::Rule>("rule");

    const double nan = qQNaN();
    QTest::newRow("O2 while H2 set") << Gas::O2 << 5.0 << Gas::H2 << 10.0 << 10.0 << GuardResult::LiveState;
    QTest::newRow("O2 while H2 reads 0.1") << Gas::O2 << 5.0 << Gas::H2 << 0.0 << 0.1 << GuardResult::LiveState;
    // A reading of 0.05 with a setting of 0 counts as closed, so O2/He may open.
    QTest::newRow("O2 while H2 closed") << Gas::O2 << 5.0 << Gas::H2 << 0.0 << 0.05 << GuardResult::Allowed;
    // Typing 0 closes a line and is allowed whatever the other line does.
    QTest::newRow("O2 to 0 while H2 set") << Gas::O2 << 0.0 << Gas::H2 << 10.0 << 10.0 << GuardResult::Allowed;
    // Any value above 0 opens H2, so even 0.01 is refused while O2/He has a setting of 20.
    QTest::newRow("H2 while O2 set") << Gas::H2 << 0.01 << Gas::O2 << 20.0 << nan << GuardResult::LiveState;
    QTest::newRow("H2 while O2 unknown") << Gas::H2 << 10.0 << Gas::O2 << nan << nan << GuardResult::LiveState;
    QTest::newRow("O2 while H2 unknown, to 0") << Gas::O2 << 0.0 << Gas::H2 << nan << nan << GuardResult::Allowed;
    // An unknown H2 blocks only O2/He; NO is not paired with it.
    QTest::newRow("NO while H2 unknown") << Gas::NO << 5.0 << Gas::H2 << nan << nan << GuardResult::Allowed;
    // With no full scale set, a fixed ceiling of 10000 still applies and is reported as FullScale;
    // 10000 itself passes.
    QTest::newRow("above the ceiling, no full scale") << Gas::He << 10000.5 << Gas::He << 0.0 << 0.0 << GuardResult::FullScale;
    QTest::newRow("at the ceiling") << Gas::He << 10000.0 << Gas::He << 0.0 << 0.0 << GuardResult::Allowed;
    QTest::newRow("He while H2 set") << Gas::He << 50.0 << Gas::H2 << 10.0 << 10.0 << GuardResult::Allowed;
    // Negative, NaN and infinite values are refused as Entry before any live state is looked at,
    // since the live line here is all NaN He.
    QTest::newRow("negative") << Gas::NO << -3.0 << Gas::He << nan << nan << GuardResult::Entry;
    QTest::newRow("NaN") << Gas::NO << nan << Gas::He << nan << nan << GuardResult::Entry;
    QTest::newRow("infinite") << Gas::NO << qInf() << Gas::He << nan << nan << GuardResult::Entry;
}

// For a LiveState refusal the message must start with the typed gas, then the live gas that blocks
// it.
void tst_SafetyGuard::manual()
{
    QFETCH(Gas, gas);
    QFETCH(double, value);
    QFETCH(Gas, live);
    QFETCH(double, sv);
    QFETCH(double, pv);
    QFETCH(GuardResult::Rule, rule);

    SafetyGuard guard = linkedGuard();
    guard.setSettingValue(live, sv);
    guard.setPresentValue(live, pv);
    const GuardResult result = guard.checkManual(gas, value);
    QVERIFY2(result.rule == rule, qPrintable(result.message));
    if (rule == GuardResult::LiveState)
        QVERIFY2(result.message.startsWith(QStringLiteral("%1 cannot be opened: %2 ").arg(gasLabel(gas), gasLabel(live))),
                 qPrintable(result.message));
}

// As a row starts its values are checked again, with whatever changed since Execute.
void tst_SafetyGuard::rowStart()
{
    // One step, row 4 with one minute of H2 and He, is checked again after each change; every
    // change is undone before the next, so each check meets only one rule.
    SafetyGuard guard = linkedGuard();
    RunStep step {4, 60000, {10, 0, 0, 0, 0, 90}};
    QVERIFY(guard.checkStep(step).ok());

    guard.setSettingValue(Gas::O2, 3); // typed by hand during the run
    // An O2/He setting made during the run refuses the H2 step, and the refusal keeps the step's
    // row number.
    GuardResult result = guard.checkStep(step);
    QCOMPARE(result.rule, GuardResult::LiveState);
    QCOMPARE(result.row, 4);
    guard.setSettingValue(Gas::O2, 0);

    guard.setFullScale(Gas::H2, 5); // lowered during the run
    // A full scale of 5 is below the step's H2 flow of 10; setting it back to 0 removes the limit.
    QCOMPARE(guard.checkStep(step).rule, GuardResult::FullScale);
    guard.setFullScale(Gas::H2, 0);

    // A controller down for NO, a gas this step does not open, still refuses the step.
    guard.setOnline(Gas::NO, false, QStringLiteral("NO_8500 is disconnected."));
    result = guard.checkStep(step);
    QCOMPARE(result.rule, GuardResult::ControllerDown);
    QCOMPARE(result.row, 4);
    guard.setOnline(Gas::NO, true);

    RunStep both = step;
    both.flows[gasIndex(Gas::O2)] = 1;
    // A step carries its own flows, so the interlock and entry rules are checked on them again,
    // not only on the table.
    QCOMPARE(guard.checkStep(both).rule, GuardResult::Interlock);
    RunStep negative = step;
    negative.flows[gasIndex(Gas::He)] = -1;
    QCOMPARE(guard.checkStep(negative).rule, GuardResult::Entry);

    // Losing the link refuses a step just as it refuses a start.
    guard.setLinkUp(false);
    QCOMPARE(guard.checkStep(step).rule, GuardResult::NoLink);
}

// A line counts as closed only while it reports so: not before its first values, not after an error
// reply in place of a value, not once its values are older than the staleness limit.
void tst_SafetyGuard::unknownIsNotClosed()
{
    // The fake clock starts at a fixed wall time with a reference count of 0; now is that count in
    // ms and is moved by hand below.
    FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(14, 2, 0)), 0);
    qint64 &now = clock.now;
    SafetyGuard guard;
    guard.setClock(&clock);
    // forgetAllValues runs after setClock so that the "not reported since" time is read from the
    // fake clock.
    guard.forgetAllValues(); // as at start-up, on the test's clock
    guard.setLinkUp(true);
    const QVector<PlanRow> h2Run = plan({"1,0:30,10,0,0,0,0,90"});

    // Before any value arrives, a line is Unknown, and a run that opens it is refused with the
    // Unknown rule and a message saying since when.
    QCOMPARE(guard.flow(Gas::O2), LineFlow::Unknown);
    GuardResult result = guard.checkStart(h2Run, 1);
    QCOMPARE(result.rule, GuardResult::Unknown);
    QCOMPARE(result.message, QStringLiteral("Row 1 opens H2, whose state is unknown: H2 has not reported a value "
                                            "since 14:02:00. Wait until it reports again."));
    reportClosed(guard);
    QVERIFY(guard.checkStart(h2Run, 1).ok());

    // An error reply in place of a present value makes O2/He Unknown, and H2 is then refused as
    // LiveState, because the other line may still flow.
    guard.setPresentValueUnreadable(Gas::O2, QStringLiteral("Er: Busy."));
    QCOMPARE(guard.flow(Gas::O2), LineFlow::Unknown);
    result = guard.checkManual(Gas::H2, 5);
    QCOMPARE(result.rule, GuardResult::LiveState);
    QCOMPARE(result.message, QStringLiteral("H2 cannot be opened: O2/He may still flow: O2/He answered \"Er: Busy.\" "
                                            "instead of its present value. Set O2/He to 0 first and wait until it "
                                            "reads below 0.1 sccm."));
    QVERIFY(guard.checkManual(Gas::O2, 0).ok()); // closing is always allowed
    // A step that opens H2 meets the same unknown O2/He and is refused the same way.
    QCOMPARE(guard.checkStep({1, 60000, {10, 0, 0, 0, 0, 90}}).rule, GuardResult::LiveState);
    guard.setPresentValue(Gas::O2, 0);
    QCOMPARE(guard.flow(Gas::O2), LineFlow::Closed);

    // Old values, while the link is up.
    now += SafetyGuard::StaleMs;
    // Values exactly StaleMs old still count; one more ms makes them stale.
    QCOMPARE(guard.flow(Gas::O2), LineFlow::Closed);
    now += 1;
    QCOMPARE(guard.flow(Gas::O2), LineFlow::Unknown);
    QVERIFY2(guard.unknownText(Gas::O2).startsWith(QStringLiteral("O2/He has not reported a value since 14:02:00, more")),
             qPrintable(guard.unknownText(Gas::O2)));
    QCOMPARE(guard.checkManual(Gas::H2, 5).rule, GuardResult::LiveState);
    // A fresh setting value of 0 brings the line back to Closed although its present value is
    // still old.
    guard.setSettingValue(Gas::O2, 0);
    QCOMPARE(guard.flow(Gas::O2), LineFlow::Closed);

    // A value seen flowing flows, whatever else is unknown; a 0 sent is not closed until confirmed.
    guard.noteSent(Gas::O2, 5);
    // A nonzero value just sent counts as flowing at once, before any reply.
    QCOMPARE(guard.flow(Gas::O2), LineFlow::Flowing);
    guard.setConfirmed(Gas::O2, 5);
    guard.setSettingValue(Gas::O2, 5);
    guard.noteSent(Gas::O2, 0);
    // A 0 sent but not yet confirmed leaves the line Flowing, since the controller may still hold
    // 5.
    QCOMPARE(guard.flow(Gas::O2), LineFlow::Flowing);
    guard.dropSent(Gas::O2); // refused: the controller still holds 5
    QCOMPARE(guard.flow(Gas::O2), LineFlow::Flowing);

    // A new link forgets everything.
    guard.forgetAllValues();
    // After forgetAllValues every line is Unknown again, He included.
    QCOMPARE(guard.flow(Gas::He), LineFlow::Unknown);
    QVERIFY(guard.unknownText(Gas::He).startsWith(QStringLiteral("He has not reported a value since")));
}

// The purge minute counts from when the 0 that closed the other gas left, once confirmed, and holds
// for a typed value, a first row, a row as it starts and a skip alike.
void tst_SafetyGuard::purgeOnEveryPath()
{
    // Same fixed clock as above; here now tracks when the 0 was sent and how far the purge has
    // run.
    FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(14, 2, 0)), 0);
    qint64 &now = clock.now;
    SafetyGuard guard;
    guard.setClock(&clock);
    guard.setLinkUp(true);
    reportClosed(guard);
    // Never opened and closed: closed long ago.
    QVERIFY(guard.checkManual(Gas::H2, 5).ok());

    guard.noteSent(Gas::O2, 5);
    guard.setConfirmed(Gas::O2, 5);
    guard.setSettingValue(Gas::O2, 5);
    now += 10000;
    guard.noteSent(Gas::O2, 0); // at 14:02:10
    now += 400;
    guard.setConfirmed(Gas::O2, 0);
    guard.setSettingValue(Gas::O2, 0);
    guard.setPresentValue(Gas::O2, 0);
    // closedAt is taken from when the 0 was sent (10000 ms), not from its confirmation at 10400
    // ms, and only once that 0 is confirmed.
    QCOMPARE(guard.line(Gas::O2).closedAt, 10000);

    const QString why = QStringLiteral("O2/He was closed at 14:02:10, and the purge lasts at least a minute. "
                                       "H2 may open from 14:03:10 on.");
    GuardResult result = guard.checkManual(Gas::H2, 5);
    QCOMPARE(result.rule, GuardResult::Purge);
    QCOMPARE(result.message, QStringLiteral("H2 cannot be opened yet: ") + why);
    result = guard.checkStart(plan({"1,0:30,10,0,0,0,0,90"}), 1);
    QCOMPARE(result.rule, GuardResult::Purge);
    QCOMPARE(result.message, QStringLiteral("Row 1 cannot open H2 yet: ") + why);
    QCOMPARE(guard.checkStep({2, 60000, {10, 0, 0, 0, 0, 90}}).rule, GuardResult::Purge);
    // checkPurge takes a gas and a row number and reports that row in its result.
    QCOMPARE(guard.checkPurge(Gas::H2, 3).row, 3);
    QVERIFY(guard.checkManual(Gas::He, 5).ok());
    QVERIFY(guard.checkManual(Gas::H2, 0).ok());

    // One ms before closedAt + PurgeMs H2 is still refused; at exactly closedAt + PurgeMs it may
    // open.
    now = 10000 + SafetyGuard::PurgeMs - 1;
    QCOMPARE(guard.checkManual(Gas::H2, 5).rule, GuardResult::Purge);
    now += 1; // a purge row of one minute that began with the 0 is enough
    QVERIFY(guard.checkManual(Gas::H2, 5).ok());
    reportClosed(guard); // fresh values, or the row would meet lines grown stale
    QVERIFY(guard.checkStep({3, 60000, {10, 0, 0, 0, 0, 90}}).ok());

    // A 0 sent again to a closed line does not start the minute again.
    guard.noteSent(Gas::O2, 0);
    // Sending and confirming 0 on a line already closed keeps the old closedAt, so the purge
    // minute does not restart.
    guard.setConfirmed(Gas::O2, 0);
    QCOMPARE(guard.line(Gas::O2).closedAt, 10000);
    // A 0 that was refused closes nothing.
    guard.noteSent(Gas::H2, 5);
    guard.noteSent(Gas::H2, 0);
    guard.dropSent(Gas::H2);
    QCOMPARE(guard.line(Gas::H2).closedAt, LineState::Never);
}

// Runs the tests without a GUI application; the moc include below is needed because a class with
// Q_OBJECT is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_SafetyGuard)
#include "tst_safetyguard.moc"
